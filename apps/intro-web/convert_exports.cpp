// The page's own title picture, checked or made as soon as it is chosen: a
// picture is decoded by the browser (createImageBitmap) and its pixels
// converted by the converter's own code, after the converter's own checks
// of its header; a data file is read the way the intro will read it.  The
// screen the intro draws on is left as it was.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "services/screen/screen.h"
#include "tools/titel-convert/convert_file.h"
#include "tools/titel-convert/titel_file.h"

namespace {
std::string message;       // what the last call found, for page_message
png_io::RgbaImage pixels;  // the picture being converted, filled by the page
title::ConvertOptions options_of(int flags) {
  title::ConvertOptions options;
  options.fit = (flags & 1) != 0;
  options.center = (flags & 2) != 0;
  options.dither = static_cast<title::Dither>((flags >> 2) & 3);
  return options;
}
}  // namespace

extern "C" {

// What the last call below found: the notes of a conversion, or why it failed.
EMSCRIPTEN_KEEPALIVE const char* page_message() {
  return message.c_str();
}

// Checks the picture file `path` as titel-convert does before it decodes:
// its format, and a size of at most 8192x8192 (and 320x200 unless flags bit
// 0, --fit).  The width times 65536 plus the height when it may be decoded,
// else 0 (the message says why).
EMSCRIPTEN_KEEPALIVE int page_picture_header(const char* path, int flags) {
  std::vector<std::uint8_t> file;
  bool whole = false;
  title::PictureHeader header;
  message = title::read_regular_file(path, title::kMaxPictureFileBytes, file, whole);
  if (message.empty()) message = title::check_picture_header(file, options_of(flags), header);
  return message.empty() ? header.width << 16 | header.height : 0;
}

// Room for the decoded picture, `width` x `height` RGBA pixels, which the
// page fills; 0 when there is no memory for it (the message says so).
EMSCRIPTEN_KEEPALIVE std::uint8_t* page_picture_pixels(int width, int height) {
  pixels = {};
  try {
    pixels.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
  } catch (const std::bad_alloc&) {
    message = "cannot be decoded: out of memory for its " + std::to_string(width) + "x" +
              std::to_string(height) + " pixels";
    return nullptr;
  }
  pixels.width = width;
  pixels.height = height;
  message.clear();
  return pixels.rgba.data();
}

// Converts the pixels given to page_picture_pixels into the data file
// `out`: flags bit 0 --fit, bit 1 --center, bits 2-3 the dither (0 none, 1
// diffusion, 2 ordered).  0 on success, 1 when they do not convert.  The
// pixels are let go either way.
EMSCRIPTEN_KEEPALIVE int page_convert_pixels(const char* out, int flags) {
  title::ConvertedFile converted;
  message = title::convert_pixels("", pixels, nullptr, options_of(flags), converted);
  pixels = {};
  if (!message.empty()) return 1;
  std::FILE* f = std::fopen(out, "wb");
  if (f == nullptr) {
    message = std::string(out) + ": cannot be written";
    return 1;
  }
  const bool written =
      std::fwrite(converted.text.data(), 1, converted.text.size(), f) == converted.text.size();
  if (std::fclose(f) != 0 || !written) {
    message = std::string(out) + ": cannot be written";
    return 1;
  }
  for (const std::string& note : converted.notes)
    message += (message.empty() ? "" : "\n") + note;
  return 0;
}

// Reads the data file `path` as the intro will: 0 when it shows a picture,
// else the failure code the intro will stop with (the message says why).
EMSCRIPTEN_KEEPALIVE int page_check_titel(const char* path) {
  const screen::Screen kept = screen::the_screen();
  const title::ShownTitle shown = title::show_titel_file(path);
  screen::the_screen() = kept;
  message =
      shown.code != 0 ? "Error " + std::to_string(shown.code) + ": " + shown.problem : shown.note;
  return shown.code;
}

}  // extern "C"
