// The page's poster: the title picture of a data file as the intro shows it
// at its end, for the start screen (which dims it).
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "services/screen/screen.h"
#include "tools/titel-convert/picture.h"
#include "tools/titel-convert/titel_file.h"

namespace {

std::vector<std::uint8_t> poster;  // 320 x 200 x 4: R, G, B, A

}  // namespace

extern "C" {

// The picture of the data file `path` as canvas bytes (320 x 200, RGBA), or
// null when it shows none (the run would end in its failure message).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* page_poster(const char* path) {
  const screen::Screen kept = screen::the_screen();
  const title::ShownTitle shown = title::show_titel_file(path);
  screen::the_screen() = kept;
  if (shown.code != 0 || shown.screen.indices.size() != 320U * 200U) return nullptr;
  const std::array<screen::Rgb, 16> colours = title::title_colours();
  poster.resize(shown.screen.indices.size() * 4);
  for (std::size_t k = 0; k < shown.screen.indices.size(); ++k) {
    const screen::Rgb c = colours[shown.screen.indices[k] & 15];
    poster[4 * k] = c.r;
    poster[4 * k + 1] = c.g;
    poster[4 * k + 2] = c.b;
    poster[4 * k + 3] = 255;
  }
  return poster.data();
}

}  // extern "C"
