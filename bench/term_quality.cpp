// How closely the terminal's character cells show a picture, against another
// viewer's cells: the mean CIE76 difference of each half cell against the
// picture's average over its area, in linear light (tests/terminal_quality.h).
//
//   term_quality PICTURE.png COLSxROWS [CELLS.ansi]
//
// PICTURE is a 320 x 200 screen (the recorder's --at or --scenes PNG); the
// player's half blocks in full colour are fitted into COLSxROWS as in a
// terminal of that size.  CELLS is another program's output of half blocks
// at the size of the player's picture (printed first), for instance
// `chafa --format symbols --symbols vhalf --colors full --stretch --size WxH`.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/png_io.h"
#include "platform/terminal/term_caps.h"
#include "platform/terminal/term_render.h"
#include "tests/terminal_quality.h"

namespace {

// The half-cell colours of 24-bit SGR output with the characters ▀ ▄ █ and
// space; false when it is not that or not `width` x `height` cells.
bool parse_cells(const std::string& text, int width, int height, std::vector<std::uint32_t>& out) {
  out.assign(static_cast<std::size_t>(width) * height * 2, 0);
  std::uint32_t fg = 0xFFFFFF, bg = 0;
  int x = 0, y = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E))
        ++end;
      if (end >= text.size()) return false;
      if (text[end] == 'm') {
        std::vector<int> p;
        std::stringstream params(text.substr(i + 2, end - i - 2));
        for (std::string n; std::getline(params, n, ';');)
          p.push_back(n.empty() ? 0 : std::stoi(n));
        for (std::size_t k = 0; k < p.size(); ++k) {
          if (p[k] == 0) {
            fg = 0xFFFFFF;
            bg = 0;
          } else if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() && p[k + 1] == 2) {
            (p[k] == 38 ? fg : bg) =
                static_cast<std::uint32_t>(p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4]);
            k += 4;
          }
        }
      }
      i = end + 1;
      continue;
    }
    if (text[i] == '\n') {
      ++y;
      x = 0;
      ++i;
      continue;
    }
    std::uint32_t upper = bg, lower = bg;
    if (text.compare(i, 3, "\u2580") == 0) {
      upper = fg;
      i += 3;
    } else if (text.compare(i, 3, "\u2584") == 0) {
      lower = fg;
      i += 3;
    } else if (text.compare(i, 3, "\u2588") == 0) {
      upper = lower = fg;
      i += 3;
    } else if (text[i] == ' ') {
      ++i;
    } else {
      return false;
    }
    if (x >= width || y >= height) return false;
    out[static_cast<std::size_t>(2 * y) * width + x] = upper;
    out[static_cast<std::size_t>(2 * y + 1) * width + x] = lower;
    ++x;
  }
  return y == height || (y == height - 1 && x == width);
}

}  // namespace

int main(int argc, char** argv) {
  int columns = 0, rows = 0;
  if (argc < 3 || !platform::term::parse_size(argv[2], columns, rows)) {
    std::fprintf(stderr, "usage: term_quality PICTURE.png COLSxROWS [CELLS.ansi]\n");
    return 2;
  }
  png_io::RgbaImage image;
  if (const std::string error = png_io::read_rgba(argv[1], image); !error.empty()) {
    std::fprintf(stderr, "term_quality: %s\n", error.c_str());
    return 1;
  }
  if (image.width != 320 || image.height != 200) {
    std::fprintf(stderr, "term_quality: the picture is not 320 x 200\n");
    return 1;
  }
  std::vector<std::uint32_t> picture(320 * 200);
  for (std::size_t k = 0; k < picture.size(); ++k)
    picture[k] =
        0xFF000000u | image.rgba[4 * k] << 16 | image.rgba[4 * k + 1] << 8 | image.rgba[4 * k + 2];
  const platform::term::Layout layout = platform::term::fit_layout(columns, rows);
  const platform::term::Frame frame = platform::term::sample_frame(picture, layout);
  std::vector<std::uint32_t> ours(static_cast<std::size_t>(layout.width) * layout.height * 2);
  for (int y = 0; y < layout.height; ++y) {
    for (int x = 0; x < layout.width; ++x) {
      const platform::term::Cell& c = frame.at(x, y);
      ours[static_cast<std::size_t>(2 * y) * layout.width + x] = c.glyph ? c.lower : c.upper;
      ours[static_cast<std::size_t>(2 * y + 1) * layout.width + x] = c.lower;
    }
  }
  for (std::uint32_t& p : picture)
    p &= 0xFFFFFF;
  // TERM_QUALITY_PNG=FILE: the half cells as a picture, 8 x 8 pixels each
  // (characters of text as their background).
  if (const char* path = std::getenv("TERM_QUALITY_PNG")) {
    const int w = layout.width * 8, h = layout.height * 16;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint32_t c = ours[static_cast<std::size_t>(y / 8) * layout.width + x / 8];
        std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
        p[0] = static_cast<std::uint8_t>(c >> 16);
        p[1] = static_cast<std::uint8_t>(c >> 8);
        p[2] = static_cast<std::uint8_t>(c);
      }
    png_io::write_rgb(path, w, h, rgb);
  }
  std::printf("picture %dx%d cells\nours   %.2f\n", layout.width, layout.height,
              quality::mean_delta_e(picture, 320, 200, ours, layout.width, 2 * layout.height));
  if (argc > 3) {
    std::ifstream in(argv[3], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::uint32_t> theirs;
    if (!parse_cells(text.str(), layout.width, layout.height, theirs)) {
      std::fprintf(stderr, "term_quality: %s is not %dx%d half blocks\n", argv[3], layout.width,
                   layout.height);
      return 1;
    }
    std::printf("theirs %.2f\n",
                quality::mean_delta_e(picture, 320, 200, theirs, layout.width, 2 * layout.height));
  }
  return 0;
}
