/*
 * Turns pictures into PNG files and back through two libpng interfaces. The writers check their
 * buffer sizes and share write_rows, which sends rows through a Sink into an AtomicFile and
 * commits it last. read_rgba and decode_rgba use libpng's simplified png_image calls and end in
 * finish_rgba, which converts to RGBA. read_indexed uses the row interface instead, because it
 * must keep the palette indices. In the row interface an error comes back by longjmp to the setjmp
 * of the function that made the png struct, which frees it and returns the text.
 */
#include "io/png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "io/atomic_file.h"

namespace png_io {
namespace {

struct File {
  std::FILE* f;
  ~File() {
    if (f) std::fclose(f);
  }
};

// Keeps libpng's error text and returns from the failing call by longjmp.
void on_error(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  *text = message;
  png_longjmp(png, 1);
}
// Warnings are dropped; without a handler libpng would print them to standard error.
void on_warning(png_structp, png_const_charp) {}

// libpng's output through stdio, keeping why a write failed (a full disk)
// where libpng itself would only say "Write Error".
struct Sink {
  std::FILE* stream;
  int error = 0;  // errno of the first failed write
};
void sink_write(png_structp png, png_bytep data, png_size_t size) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, size, sink->stream) == size) return;
  // EIO stands in when errno is 0, because write_rows takes a nonzero error to mean that the
  // stream failed.
  sink->error = errno != 0 ? errno : EIO;
  png_error(png, "cannot write");
}
void sink_flush(png_structp png) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (std::fflush(sink->stream) == 0) return;
  sink->error = errno != 0 ? errno : EIO;
  png_error(png, "cannot write");
}

// `data` must hold width * height * bytes_per_pixel bytes, which the callers check; `palette` is
// null for RGB.
std::string write_rows(const std::string& path, int width, int height, int colour_type,
                       const std::vector<Rgb>* palette, const std::uint8_t* data,
                       int bytes_per_pixel) {
  output::AtomicFile file;
  if (std::string err = file.open(path); !err.empty()) return err;
  // Everything with a destructor is made before setjmp: the longjmp of an
  // error (a full disk) must not jump over one.
  std::string error;
  Sink sink{file.stream()};
  std::vector<png_color> colours;
  if (palette) {
    for (const Rgb& c : *palette)
      colours.push_back(png_color{c.r, c.g, c.b});
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
  if (!png) return "out of memory";
  png_infop info = png_create_info_struct(png);
  // setjmp gives 0 at first and nonzero when a later libpng call fails, so this block serves every
  // error below as well as a null `info`. The stream's errno is preferred to libpng's text because
  // it names the cause.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (sink.error != 0) return "cannot write " + path + ": " + std::strerror(sink.error);
    return error.empty() ? "cannot write " + path : error;
  }
  png_set_write_fn(png, &sink, sink_write, sink_flush);
  png_set_IHDR(png, info, width, height, 8, colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    // The cast makes the offset size_t arithmetic, not int. For RGB 320 wide, row 10 starts at 10
    // * 320 * 3 = 9600.
    png_write_row(png, data + static_cast<std::size_t>(y) * width * bytes_per_pixel);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file.commit();
}

// Reads the picture `img` has begun on into `image` as 8-bit RGBA; libpng's
// message when that fails.
std::optional<std::string> finish_rgba(png_image& img, RgbaImage& image) {
  // The format comes before PNG_IMAGE_SIZE, which depends on it: 320 x 200 in RGBA gives 256000
  // bytes. The row stride of 0 below means rows packed without gaps.
  img.format = PNG_FORMAT_RGBA;
  image.width = static_cast<int>(img.width);
  image.height = static_cast<int>(img.height);
  image.rgba.assign(PNG_IMAGE_SIZE(img), 0);
  if (!png_image_finish_read(&img, nullptr, image.rgba.data(), 0, nullptr)) {
    std::string error = img.message;
    png_image_free(&img);
    return error;
  }
  return std::nullopt;
}

}  // namespace

std::string write_indexed(const std::string& path, const IndexedImage& image) {
  // An index is one byte, so it can reach no more than 256 entries.
  if (image.palette.empty() || image.palette.size() > 256) return "bad palette size";
  if (image.indices.size() != static_cast<std::size_t>(image.width) * image.height)
    return "bad image size";
  return write_rows(path, image.width, image.height, PNG_COLOR_TYPE_PALETTE, &image.palette,
                    image.indices.data(), 1);
}

std::string write_rgb(const std::string& path, int width, int height,
                      const std::vector<std::uint8_t>& rgb) {
  if (rgb.size() != static_cast<std::size_t>(width) * height * 3) return "bad image size";
  return write_rows(path, width, height, PNG_COLOR_TYPE_RGB, nullptr, rgb.data(), 3);
}

std::string read_rgba(const std::string& path, RgbaImage& image) {
  png_image img{};
  // libpng refuses a png_image whose version is not set, and the other fields must start at zero.
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    std::string error = img.message;
    return path + ": " + error;
  }
  if (const std::optional<std::string> error = finish_rgba(img, image)) return path + ": " + *error;
  return "";
}

std::string decode_rgba(const void* data, std::size_t size, RgbaImage& image) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data, size)) return img.message;
  // No error becomes "", the success value.
  return finish_rgba(img, image).value_or("");
}

std::string read_indexed(const std::string& path, IndexedImage& image) {
  // Made before setjmp, so that the longjmp skips no destructor and the file is closed on each
  // return.
  File file{std::fopen(path.c_str(), "rb")};
  if (!file.f) return "cannot open " + path;
  std::string error;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
  if (!png) return "out of memory";
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return path + ": " + (error.empty() ? "cannot read" : error);
  }
  png_init_io(png, file.f);
  png_read_info(png, info);
  // Tested before `image` is touched, so another kind of PNG leaves it as it was.
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
    png_destroy_read_struct(&png, &info, nullptr);
    return path + ": not an indexed PNG";
  }
  png_set_packing(png);  // 1, 2 and 4-bit indices become one byte each
  // An interlaced file is read pass by pass, each pass over every row.
  const int passes = png_set_interlace_handling(png);
  // Applies the packing and interlace settings, so it must follow them and precede the first row.
  png_read_update_info(png, info);
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  png_colorp colours = nullptr;
  int count = 0;
  // `colours` points into libpng's own storage, so the entries are copied before the struct is
  // destroyed.
  png_get_PLTE(png, info, &colours, &count);
  image.palette.clear();
  for (int i = 0; i < count; ++i)
    image.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
  image.indices.assign(static_cast<std::size_t>(image.width) * image.height, 0);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < image.height; ++y) {
      // Each pass adds its pixels to the same rows, so the buffer must be kept between passes. An
      // interlaced file has 7 passes, which makes 1400 calls for 200 rows.
      png_read_row(png, image.indices.data() + static_cast<std::size_t>(y) * image.width, nullptr);
    }
  }
  // Reads on to the end chunk, so a file cut short after its pixels is still an error.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return "";
}

}  // namespace png_io
