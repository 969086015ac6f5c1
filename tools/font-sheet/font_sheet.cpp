// font-sheet SHEET.png [SAMPLE.png]
//
// SHEET.png: all 256 glyphs of text::font8x8 in a 16 x 16 grid (code 16 * row
// + column), white on black, each font pixel 5 wide and 6 tall so that the
// picture shows the 4:3 display's tall pixels; thin grey gaps between cells.
// SAMPLE.png: the banner and the caption in their colours on black, plus
// lines of mixed text, at the same scale.
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "io/png_io.h"
#include "services/screen/screen.h"
#include "services/text/font.h"

namespace {

constexpr int kScaleX = 5;
constexpr int kScaleY = 6;
constexpr int kGap = 2;

enum Colour : std::uint8_t { black, white, grey, yellow, light_magenta, light_cyan };

png_io::IndexedImage make_image(int width, int height, Colour background) {
  png_io::IndexedImage image;
  image.width = width;
  image.height = height;
  image.indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                       background);
  image.palette = {{0, 0, 0},      {255, 255, 255}, {80, 80, 80},
                   {255, 255, 85}, {255, 85, 255},  {85, 255, 255}};
  return image;
}

// Draws character `code` with its cell's top left corner at (x, y) of the image.
void draw_glyph(png_io::IndexedImage& image, int x, int y, std::uint8_t code, Colour ink) {
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      const bool set = (text::font8x8[code][row] & (0x80u >> column)) != 0;
      for (int dy = 0; dy < kScaleY; ++dy) {
        for (int dx = 0; dx < kScaleX; ++dx) {
          const int px = x + column * kScaleX + dx;
          const int py = y + row * kScaleY + dy;
          image.indices[static_cast<std::size_t>(py) * static_cast<std::size_t>(image.width) +
                        static_cast<std::size_t>(px)] = set ? ink : black;
        }
      }
    }
  }
}

png_io::IndexedImage sheet() {
  const int cell_w = 8 * kScaleX;
  const int cell_h = 8 * kScaleY;
  png_io::IndexedImage image = make_image(16 * cell_w + 17 * kGap, 16 * cell_h + 17 * kGap, grey);
  for (int code = 0; code < 256; ++code) {
    const int x = kGap + (code % 16) * (cell_w + kGap);
    const int y = kGap + (code / 16) * (cell_h + kGap);
    draw_glyph(image, x, y, static_cast<std::uint8_t>(code), white);
  }
  return image;
}

struct Line {
  int column;  // 1..40
  Colour ink;
  std::string_view text;  // code page 437 bytes
};

// A strip of the 40-column text screen.
png_io::IndexedImage sample() {
  static const Line lines[] = {
      {12, yellow, "MORVILAND-SOFTWARE"},
      {16, light_magenta,
       "PR\x8E"
       "SENTIERT"},
      {1, white, "The quick brown fox jumps over the lazy"},
      {1, white, "dog. 0123456789 !\"#$%&'()*+,-./:;<=>?@"},
      {1, light_cyan,
       "Gr\x81\xE1"
       "e: \x84\x94\x81 \x8E\x99\x9A \x82\x8A\x88\x87 \x85\xA0\xA4\xA5 \x9C\x9D\x9B"
       " \xE0\xE1\xE3\xE4\xEA\xEC"},
      {1, white,
       "\xC9\xCD\xCB\xCD\xBB \xDA\xC4\xC2\xC4\xBF \xD5\xCD\xD1\xCD\xB8 \xD6\xC4\xD2\xC4\xB7"
       " \xB0\xB1\xB2\xDB\xDC\xDD\xDE\xDF"},
      {1, white,
       "\xCC\xCD\xCE\xCD\xB9 \xC3\xC4\xC5\xC4\xB4 \xC6\xCD\xD8\xCD\xB5 \xC7\xC4\xD7\xC4\xB6"
       " \x01\x02\x03\x04\x05\x06\x0E\x0F\x18\x19\x1A\x1B"},
      {1, white,
       "\xC8\xCD\xCA\xCD\xBC \xC0\xC4\xC1\xC4\xD9 \xD4\xCD\xCF\xCD\xBE \xD3\xC4\xD0\xC4\xBD"
       " \xF4\xAB\xAC\xFB\xFD\xF1\xF2\xF3\xF6\xF7\xF8"},
      {1, white, "                        \xF5"},
  };
  // The first lines have an empty text row after each; the box lines from
  // line kStacked on are printed on consecutive rows so that their joins show.
  constexpr int kStacked = 5;
  const int count = static_cast<int>(std::size(lines));
  const int rows = 2 * kStacked + 1 + (count - kStacked) + 1;
  png_io::IndexedImage image = make_image(screen::kWidth * kScaleX, rows * 8 * kScaleY, black);
  for (int i = 0; i < count; ++i) {
    const int text_row = i >= kStacked ? 2 * kStacked + 1 + (i - kStacked) : 2 * i + 1;
    for (std::size_t k = 0; k < lines[i].text.size(); ++k) {
      const int column = lines[i].column - 1 + static_cast<int>(k);
      if (column >= 40) break;
      draw_glyph(image, column * 8 * kScaleX, text_row * 8 * kScaleY,
                 static_cast<std::uint8_t>(lines[i].text[k]), lines[i].ink);
    }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: font-sheet SHEET.png [SAMPLE.png]\n";
    return 2;
  }
  std::string error = png_io::write_indexed(argv[1], sheet());
  if (error.empty() && argc == 3) error = png_io::write_indexed(argv[2], sample());
  if (!error.empty()) {
    std::cerr << "font-sheet: " << error << "\n";
    return 1;
  }
  return 0;
}
