// The page's own title picture, checked or made as soon as it is chosen:
// a picture file converted by the converter's own code, a data file read
// the way the intro will read it.  Both work on the page's file system; the
// screen the intro draws on is left as it was.
#include <emscripten.h>

#include <string>

#include "services/screen/screen.h"
#include "tools/titel-convert/convert_file.h"
#include "tools/titel-convert/titel_file.h"

namespace {
std::string message;  // what the last call found, for page_message
}  // namespace

extern "C" {

// What the last call below found: the notes of a conversion, or why it failed.
EMSCRIPTEN_KEEPALIVE const char* page_message() {
  return message.c_str();
}

// Converts the picture file `in` into the data file `out`: flags bit 0
// --fit, bit 1 --center, bits 2-3 the dither (0 none, 1 diffusion, 2
// ordered).  0 on success, 1 when `in` is not a picture that converts.
EMSCRIPTEN_KEEPALIVE int page_convert_picture(const char* in, const char* out, int flags) {
  title::ConvertOptions options;
  options.fit = (flags & 1) != 0;
  options.center = (flags & 2) != 0;
  options.dither = static_cast<title::Dither>((flags >> 2) & 3);
  title::ConvertedFile converted;
  message = title::convert_picture_file(in, options, nullptr, converted);
  if (!message.empty()) return 1;
  std::FILE* f = std::fopen(out, "wb");
  if (f == nullptr) {
    message = std::string(out) + ": cannot be written";
    return 1;
  }
  std::fwrite(converted.text.data(), 1, converted.text.size(), f);
  std::fclose(f);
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
