#include "tools/titel-convert/decode.h"

// clang-format off
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "tools/titel-convert/picture.h"

namespace title {

std::string out_of_memory(int width, int height) {
  return "cannot be decoded: out of memory for its " + std::to_string(width) + "x" +
         std::to_string(height) + " pixels";
}

namespace {

bool too_large(long long w, long long h) {
  return w > kMaxImageSide || h > kMaxImageSide;
}

std::string size_refused(long long w, long long h) {
  return "says " + std::to_string(w) + "x" + std::to_string(h) + ", larger than the " +
         std::to_string(kMaxImageSide) + "x" + std::to_string(kMaxImageSide) +
         " this converter reads";
}

// Makes `image` w x h of transparent black; false when there is no memory.
bool allocate(png_io::RgbaImage& image, int w, int h) {
  try {
    image.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
  } catch (const std::bad_alloc&) {
    image.rgba = {};
    return false;
  }
  image.width = w;
  image.height = h;
  return true;
}

// ---- PNG (libpng) ----

bool memory_message(const std::string& message) {
  std::string lower = message;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("memory") != std::string::npos;
}

// A PNG held in memory, for libpng's reader.
struct MemoryReader {
  std::span<const std::uint8_t> file;
  std::size_t at = 0;
};

void png_read_memory(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (n > r->file.size() - r->at) png_error(png, "the file is cut short");
  std::memcpy(out, r->file.data() + r->at, n);
  r->at += n;
}

void png_fail(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}
void png_quiet(png_structp, png_const_charp) {}

// Any PNG as 8-bit RGBA: a palette and grey expanded, transparency as
// alpha, 16 bits taken to 8 (scaled, not as linear light: as browsers and
// most programs show such files, whatever their gAMA says).
std::string decode_png_rgba(std::span<const std::uint8_t> file, png_io::RgbaImage& image) {
  MemoryReader reader{file};
  std::string error;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, png_fail, png_quiet);
  if (png == nullptr) return "cannot be decoded: out of memory";
  png_infop info = png_create_info_struct(png);
  // Everything with a destructor is made before this point: the longjmp of
  // an error comes back here.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    const int w = info != nullptr ? static_cast<int>(png_get_image_width(png, info)) : 0;
    const int h = info != nullptr ? static_cast<int>(png_get_image_height(png, info)) : 0;
    png_destroy_read_struct(&png, &info, nullptr);
    image = {};
    if (memory_message(error)) return out_of_memory(w, h);
    return "cannot be decoded (" + (error.empty() ? std::string("broken") : error) + ")";
  }
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_set_read_fn(png, &reader, png_read_memory);
  png_read_info(png, info);
  const int w = static_cast<int>(png_get_image_width(png, info));
  const int h = static_cast<int>(png_get_image_height(png, info));
  const int type = png_get_color_type(png, info);
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_scale_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if ((type & PNG_COLOR_MASK_ALPHA) == 0) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(w) * 4)
    png_error(png, "unexpected row layout");
  if (!allocate(image, w, h)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return out_of_memory(w, h);
  }
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < h; ++y)
      png_read_row(png, image.rgba.data() + static_cast<std::size_t>(y) * w * 4, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return "";
}

// The palette and indices of an indexed PNG; false when it is none (or
// cannot be read so, which decode_png_rgba has then said already).
bool decode_png_indexed(std::span<const std::uint8_t> file, png_io::IndexedImage& image) {
  MemoryReader reader{file};
  std::string error;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, png_fail, png_quiet);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    image.width = image.height = 0;
    return false;
  }
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_set_read_fn(png, &reader, png_read_memory);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_packing(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int w = static_cast<int>(png_get_image_width(png, info));
  const int h = static_cast<int>(png_get_image_height(png, info));
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  // Only small pictures are read this way (the ones that keep their indices),
  // so these never fail for memory.
  image.palette.clear();
  for (int i = 0; i < count; ++i)
    image.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
  image.indices.assign(static_cast<std::size_t>(w) * h, 0);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < h; ++y)
      png_read_row(png, image.indices.data() + static_cast<std::size_t>(y) * w, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  image.width = w;
  image.height = h;
  return true;
}

// ---- JPEG (libjpeg-turbo) ----

// A progressive JPEG may have any number of scans, each going over the whole
// picture again; real ones have about ten.
constexpr int kMaxJpegScans = 500;

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int code;
};

[[noreturn]] void jpeg_fail(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegError*>(c->err);
  (*c->err->format_message)(c, e->message);
  e->code = c->err->msg_code;
  std::longjmp(e->jump, 1);
}
void jpeg_quiet(j_common_ptr, int) {}

void jpeg_progress(j_common_ptr c) {
  if (!c->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number <= kMaxJpegScans) return;
  auto* e = reinterpret_cast<JpegError*>(c->err);
  std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxJpegScans);
  e->code = -1;
  std::longjmp(e->jump, 1);
}

// Turns (or mirrors) `image` upright as EXIF orientation `o` says: the
// pixel seen at (x, y) is the stored one at (sx, sy).  2 mirrors left and
// right, 3 turns half round, 4 mirrors top and bottom; 5 mirrors about the
// main diagonal, 6 turns a quarter clockwise, 7 mirrors about the other
// diagonal, 8 turns a quarter anticlockwise.  False when there is no memory
// for the turned picture (`image` is kept).
bool orient(png_io::RgbaImage& image, int o) {
  if (o < 2 || o > 8) return true;
  const int sw = image.width, sh = image.height;
  const bool swap = orientation_swaps_sides(o);
  png_io::RgbaImage turned;
  if (!allocate(turned, swap ? sh : sw, swap ? sw : sh)) return false;
  for (int y = 0; y < turned.height; ++y)
    for (int x = 0; x < turned.width; ++x) {
      int sx = x, sy = y;
      switch (o) {
        case 2:
          sx = sw - 1 - x;
          break;
        case 3:
          sx = sw - 1 - x;
          sy = sh - 1 - y;
          break;
        case 4:
          sy = sh - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          sy = sh - 1 - x;
          break;
        case 7:
          sx = sw - 1 - y;
          sy = sh - 1 - x;
          break;
        default:
          sx = sw - 1 - y;
          sy = x;
          break;  // 8
      }
      std::memcpy(turned.rgba.data() + (static_cast<std::size_t>(y) * turned.width + x) * 4,
                  image.rgba.data() + (static_cast<std::size_t>(sy) * sw + sx) * 4, 4);
    }
  image = std::move(turned);
  return true;
}

std::string decode_jpeg(std::span<const std::uint8_t> file, png_io::RgbaImage& image) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  jpeg_progress_mgr progress{};
  progress.progress_monitor = jpeg_progress;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  // Nothing below this point has a destructor: the longjmp of an error
  // comes back here.
  if (setjmp(err.jump)) {
    const int w = static_cast<int>(cinfo.image_width), h = static_cast<int>(cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    image = {};
    if (err.code == JERR_OUT_OF_MEMORY) return out_of_memory(w, h);
    return std::string("cannot be decoded (") + err.message + ")";
  }
  jpeg_create_decompress(&cinfo);
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  const int w = static_cast<int>(cinfo.image_width), h = static_cast<int>(cinfo.image_height);
  if (too_large(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return size_refused(cinfo.image_width, cinfo.image_height);
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  if (!allocate(image, w, h)) {
    jpeg_destroy_decompress(&cinfo);
    return out_of_memory(w, h);
  }
  // Adobe's CMYK JPEGs hold the inks inverted, as 255 - ink.
  const bool inverted = cinfo.saw_Adobe_marker != 0;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image.rgba.data() + static_cast<std::size_t>(cinfo.output_scanline) * w * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (!cmyk) continue;
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      int k = p[3];
      int c[3] = {p[0], p[1], p[2]};
      if (!inverted) {
        k = 255 - k;
        for (int& v : c)
          v = 255 - v;
      }
      for (int i = 0; i < 3; ++i)
        p[i] = static_cast<std::uint8_t>(c[i] * k / 255);
      p[3] = 255;
    }
  }
  jpeg_destroy_decompress(&cinfo);
  // The same limit holds for the turned picture: it has the same sides.
  if (!orient(image, jpeg_orientation(file))) {
    image = {};
    return out_of_memory(w, h);
  }
  return "";
}

// ---- GIF (giflib) ----

int gif_read_memory(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), r->file.size() - r->at);
  std::memcpy(out, r->file.data() + r->at, k);
  r->at += k;
  return static_cast<int>(k);
}

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return std::string("cannot be decoded (") + (text ? text : "unknown error") + ")";
}

// The first frame of a GIF on its logical screen; what it leaves uncovered,
// and its transparent colour, is transparent.
std::string decode_gif(std::span<const std::uint8_t> file, png_io::RgbaImage& image) {
  MemoryReader reader{file};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, gif_read_memory, &error);
  if (gif == nullptr) return gif_error(error);
  struct Closer {
    GifFileType* gif;
    ~Closer() { DGifCloseFile(gif, nullptr); }
  } closer{gif};
  const int w = gif->SWidth, h = gif->SHeight;
  if (too_large(w, h)) return size_refused(w, h);
  if (w <= 0 || h <= 0)
    return "is empty (its screen is " + std::to_string(w) + "x" + std::to_string(h) + ")";
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gif_error(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) return "holds no picture";
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return gif_error(gif->Error);
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4)
        transparent = (ext[1] & 1) != 0 ? ext[4] : -1;
      while (ext != nullptr)
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return gif_error(gif->Error);
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return gif_error(gif->Error);
    const GifImageDesc& frame = gif->Image;
    if (too_large(frame.Width, frame.Height))
      return "has a first frame of " + std::to_string(frame.Width) + "x" +
             std::to_string(frame.Height) + ", larger than the " + std::to_string(kMaxImageSide) +
             "x" + std::to_string(kMaxImageSide) + " this converter reads";
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (map == nullptr) return "has no colour table";
    if (!allocate(image, w, h)) return out_of_memory(w, h);
    std::vector<GifPixelType> line(static_cast<std::size_t>(std::max(frame.Width, 1)));
    auto put_row = [&](int row) {
      const int y = frame.Top + row;
      if (y < 0 || y >= h) return;
      for (int x = 0; x < frame.Width; ++x) {
        const int sx = frame.Left + x;
        const int index = line[x];
        if (sx < 0 || sx >= w || index == transparent || index >= map->ColorCount) continue;
        std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * w + sx) * 4];
        p[0] = map->Colors[index].Red;
        p[1] = map->Colors[index].Green;
        p[2] = map->Colors[index].Blue;
        p[3] = 255;
      }
    };
    if (frame.Width > 0) {
      if (frame.Interlace) {
        constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
          for (int row = kStart[pass]; row < frame.Height; row += kStep[pass]) {
            if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR)
              return gif_error(gif->Error);
            put_row(row);
          }
      } else {
        for (int row = 0; row < frame.Height; ++row) {
          if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return gif_error(gif->Error);
          put_row(row);
        }
      }
    }
    return "";
  }
}

}  // namespace

std::string decode_picture(std::span<const std::uint8_t> file, FileKind kind,
                           png_io::RgbaImage& image, png_io::IndexedImage* indexed) {
  if (indexed != nullptr) indexed->width = indexed->height = 0;
  std::string error;
  switch (kind) {
    case FileKind::png:
      error = decode_png_rgba(file, image);
      if (error.empty() && indexed != nullptr && !decode_png_indexed(file, *indexed))
        indexed->width = indexed->height = 0;
      break;
    case FileKind::jpeg:
      error = decode_jpeg(file, image);
      break;
    case FileKind::gif:
      error = decode_gif(file, image);
      break;
    case FileKind::bmp:
      error = decode_bmp(file, image);
      break;
    default:
      error = "is not a picture this converter reads";
  }
  if (!error.empty()) image = {};
  return error;
}

}  // namespace title
