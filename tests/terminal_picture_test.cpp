// The intro's own pictures in terminal cells: at the sizes terminals have,
// the stars stay bright cells and the banner stays readable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "intro/program.h"
#include "platform/terminal/term_render.h"
#include "platform/virtual/virtual_host.h"
#include "services/screen/screen.h"
#include "services/text/font.h"
#include "tests/terminal_quality.h"

namespace {

namespace fs = std::filesystem;
using platform::term::Cell;
using platform::term::find_text;
using platform::term::fit_layout;
using platform::term::Frame;
using platform::term::Layout;
using platform::term::luma;
using platform::term::sample_frame;
using platform::term::TextGlyph;

struct Pictures {
  screen::Screen flight;  // a quarter of a second into the flight
  screen::Screen banner;  // the banner typed
  screen::Screen title;   // the title picture at the end
};

// One virtual run of the intro, from assets/.
const Pictures& pictures() {
  static const Pictures p = [] {
    Pictures out;
    const fs::path old = fs::current_path();
    fs::current_path(fs::path(PROJECT_DIR) / "assets");
    platform::VirtualHost host(false);
    int refreshes_in_flight = -1;
    host.on_step([&](std::string_view step, const screen::Screen& s) {
      if (step == "set_screen_mode") refreshes_in_flight = 0;
      if (step == "type_banner") out.banner = s;
    });
    host.on_advance([&](core::Periods, core::Periods, const screen::Screen& s) {
      if (refreshes_in_flight >= 0 && ++refreshes_in_flight == 18) out.flight = s;
      out.title = s;  // the last one stays
    });
    intro::run(host);
    fs::current_path(old);
    return out;
  }();
  return p;
}

std::vector<std::uint32_t> rgba_of(const screen::Screen& s) {
  std::vector<std::uint32_t> rgba(screen::kWidth * screen::kHeight);
  screen::render_rgba(s, rgba);
  return rgba;
}

// The colour of the cell pixel of `layout` (`columns` x `rows` per cell)
// that screen pixel (x, y) falls in.
std::uint32_t shown_at(const Frame& f, const Layout& layout, int columns, int rows, int x, int y) {
  const int px = x * columns * layout.width / screen::kWidth;
  const int py = y * rows * layout.height / screen::kHeight;
  const Cell& c = f.at(px / columns, py / rows);
  if (columns == 1) return py % 2 == 0 ? c.upper : c.lower;
  return c.mask >> ((py % rows) * 2 + px % 2) & 1 ? c.upper : c.lower;
}

class TerminalPicture : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(TerminalPicture, StarsOfTheFlightStayBrightCells) {
  const auto [columns, rows] = GetParam();
  const Layout layout = fit_layout(columns, rows);
  const screen::Screen& s = pictures().flight;
  const std::vector<std::uint32_t> rgba = rgba_of(s);

  const auto colours = screen::palette_rgb(s.palette);
  std::set<std::uint32_t> palette;
  for (const screen::Rgb& c : colours)
    palette.insert(std::uint32_t(c.r) << 16 | c.g << 8 | c.b);
  // Half blocks, quadrants, sextants; blends, or the screen's colours alone.
  for (const auto& [across, down] : {std::pair{1, 2}, std::pair{2, 2}, std::pair{2, 3}}) {
    for (const bool blend : {true, false}) {
      SCOPED_TRACE(testing::Message() << across << "x" << down << " pixels a cell"
                                      << (blend ? ", blends" : ", the screen's colours"));
      const Frame f = sample_frame(rgba, layout, down, across, blend);
      int star_cells = 0, brightest = 0;
      for (const Cell& c : f.cells) {
        if (!blend) {
          ASSERT_TRUE(palette.count(c.upper) && palette.count(c.lower)) << "a colour of no pixel";
        }
        const int bright = std::max(luma(c.upper), luma(c.lower));
        brightest = std::max(brightest, bright);
        if (bright >= 85) ++star_cells;
      }
      EXPECT_GE(brightest, 170);
      EXPECT_GE(star_cells, 40) << "dozens of star cells";

      // Every bright star shows as a bright cell pixel where it is.
      int stars = 0, shown = 0;
      for (int y = 0; y < screen::kHeight; ++y) {
        for (int x = 0; x < screen::kWidth; ++x) {
          if (luma(rgba[y * screen::kWidth + x] & 0xFFFFFF) < 170) continue;
          ++stars;
          if (luma(shown_at(f, layout, across, down, x, y)) >= 170) ++shown;
        }
      }
      ASSERT_GT(stars, 100);
      EXPECT_GE(shown * 100, stars * 98) << shown << " of " << stars << " bright stars shown";
    }
  }
}

// Cells this small cannot draw the font's 8 x 8 glyphs: the banner is
// written as characters, in its colour, and nothing else of it is left.
TEST_P(TerminalPicture, BannerReadsAsText) {
  const auto [columns, rows] = GetParam();
  const Layout layout = fit_layout(columns, rows);
  const Frame f = sample_frame(rgba_of(pictures().banner), layout);
  const std::uint32_t yellow = 0xFFFF55;
  std::string text;
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      const Cell& c = f.at(x, y);
      if (c.glyph != 0) {
        text += static_cast<char>(c.glyph);
        EXPECT_EQ(c.upper, yellow);
        EXPECT_EQ(c.lower, 0u);
      } else {
        EXPECT_TRUE(c.upper != yellow && c.lower != yellow)
            << "a bit of a letter at " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(text, "MORVILAND-SOFTWARE");

  // Where cells are large enough the glyphs are drawn as pixels.
  const Frame large = sample_frame(rgba_of(pictures().banner), fit_layout(320, 120));
  for (const Cell& c : large.cells)
    ASSERT_EQ(c.glyph, 0);
}

TEST(TerminalText, FindsTheFontsGlyphsInTheirColours) {
  // "Hi!" in light red on blue from text row 3, column 5, stars on a free
  // pixel of the "i" and on a set one of the "H", a square of light red that is no glyph, and
  // an "x" whose lower half is cut off.
  std::vector<std::uint32_t> rgba(320 * 200, 0xFF0000AA);
  const auto draw = [&](int column, int row, std::uint8_t c, int rows = 8) {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < 8; ++x)
        if (text::font8x8[c][y] & (0x80 >> x))
          rgba[(8 * row + y) * 320 + 8 * column + x] = 0xFFFF5555;
  };
  draw(5, 3, 'H');
  draw(6, 3, 'i');
  draw(7, 3, '!');
  draw(20, 10, 'x', 4);
  int free_x = 0, free_y = 0;
  while (text::font8x8[static_cast<unsigned char>('i')][free_y] & (0x80 >> free_x))
    ++free_x;
  rgba[(24 + free_y) * 320 + 48 + free_x] = 0xFFFFFFFF;
  // And one on a set pixel of the "H": a letter a star passes over.
  rgba[(24 + 3) * 320 + 40 + 1] = 0xFFAAAAAA;
  for (int y = 0; y < 8; ++y)
    for (int x = 2; x < 6; ++x)
      rgba[(8 * 12 + y) * 320 + 8 * 30 + x] = 0xFFFF5555;

  const std::vector<TextGlyph> found = find_text(rgba);
  ASSERT_EQ(found.size(), 3u);
  const char expected[] = "Hi!";
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(found[k].character, expected[k]);
    EXPECT_EQ(found[k].column, 5 + k);
    EXPECT_EQ(found[k].row, 3);
    EXPECT_EQ(found[k].colour, 0xFF5555u);
    EXPECT_EQ(found[k].background, 0x0000AAu);
  }
}

// The half blocks' colours, row by row of cell pixels (a character of text
// as its background).
std::vector<std::uint32_t> half_cells(const Frame& f) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(f.width) * f.height * 2);
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const Cell& c = f.at(x, y);
      out[static_cast<std::size_t>(2 * y) * f.width + x] = c.glyph ? c.lower : c.upper;
      out[static_cast<std::size_t>(2 * y + 1) * f.width + x] = c.lower;
    }
  return out;
}

std::vector<std::uint32_t> rgb_of(const std::vector<std::uint32_t>& rgba) {
  std::vector<std::uint32_t> rgb(rgba);
  for (std::uint32_t& p : rgb)
    p &= 0xFFFFFF;
  return rgb;
}

// A busy picture of the title scene's colours: every pair of them dithered
// (an 8 x 8 Bayer pattern) from one to the other across its block, and a
// grid of one-pixel lines.
std::vector<std::uint32_t> dithered_picture() {
  static constexpr std::uint32_t kColours[16] = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xFF5555, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  static constexpr int kBayer[8][8] = {
      {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
      {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
      {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
      {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  std::vector<std::uint32_t> rgb(320 * 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int block = x / 80 + 4 * (y / 50);
      const bool second = kBayer[y % 8][x % 8] < (x % 80) * 64 / 80;
      rgb[y * 320 + x] = kColours[second ? (block + 5) % 16 : block];
      if (x % 40 == 17 || y % 25 == 11) rgb[y * 320 + x] = 0xFF55FF;
    }
  }
  return rgb;
}

// Held title, half blocks, 24-bit colour: each half cell against the
// picture's average over its area.  Another viewer's half blocks in 24-bit
// colour (with the picture stretched to the same cells) come to 15.4 (80 x
// 24) and 11.5 (120 x 40) on the title picture and 16.0 and 15.6 on the
// dithered one; the ceilings are well under those.
TEST_P(TerminalPicture, HalfBlocksShowThePicturesColours) {
  const auto [columns, rows] = GetParam();
  const Layout layout = fit_layout(columns, rows);
  struct Case {
    const char* name;
    std::vector<std::uint32_t> rgb;
    double ceiling;
  };
  const Case cases[] = {{"the title picture", rgb_of(rgba_of(pictures().title)), 6.0},
                        {"a dithered picture", dithered_picture(), 4.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> rgba(c.rgb);
    for (std::uint32_t& p : rgba)
      p |= 0xFF000000;
    const Frame f = sample_frame(rgba, layout);
    const double error =
        quality::mean_delta_e(c.rgb, 320, 200, half_cells(f), layout.width, 2 * layout.height);
    EXPECT_LE(error, c.ceiling);
    RecordProperty(c.name, std::to_string(error));
  }
}

// The title's grid of thin magenta lines on black keeps its colour wherever
// a line covers a fair part (a third) of a cell pixel, at every size: a magenta
// hue (red and blue well above green), not the black around it.
TEST(TerminalPictureLines, ThinMagentaLinesKeepTheirColour) {
  const std::vector<std::uint32_t> rgba = rgba_of(pictures().title);
  const std::uint32_t magenta[] = {0xFF55FF, 0xAA00AA};
  for (const auto& [columns, rows] : {std::pair{80, 24}, std::pair{120, 40}, std::pair{200, 60}}) {
    SCOPED_TRACE(testing::Message() << columns << "x" << rows);
    const Layout layout = fit_layout(columns, rows);
    const Frame f = sample_frame(rgba, layout);
    const std::vector<std::uint32_t> shown = half_cells(f);
    const int across = layout.width, down = 2 * layout.height;
    int lines = 0, kept = 0;
    for (int py = 0; py < down; ++py) {
      for (int px = 0; px < across; ++px) {
        // The share of magenta in the cell pixel's area.
        const double x0 = px * 320.0 / across, x1 = (px + 1) * 320.0 / across;
        const double y0 = py * 200.0 / down, y1 = (py + 1) * 200.0 / down;
        double in = 0, all = 0;
        bool other = false;  // a colour besides the lines and the black
        for (int y = static_cast<int>(y0); y < y1 && y < 200; ++y)
          for (int x = static_cast<int>(x0); x < x1 && x < 320; ++x) {
            const double w = (std::min<double>(x + 1, x1) - std::max<double>(x, x0)) *
                             (std::min<double>(y + 1, y1) - std::max<double>(y, y0));
            const std::uint32_t p = rgba[y * 320 + x] & 0xFFFFFF;
            all += w;
            if (p == magenta[0] || p == magenta[1]) {
              in += w;
            } else if (p != 0) {
              other = true;
            }
          }
        if (other || 3 * in < all) continue;
        ++lines;
        const std::uint32_t c = shown[static_cast<std::size_t>(py) * across + px];
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        if (r >= g + 40 && b >= g + 40) ++kept;
      }
    }
    ASSERT_GT(lines, 50);
    EXPECT_GE(kept * 100, lines * 98) << kept << " of " << lines << " cell pixels of lines";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalPicture,
                         testing::Values(std::pair{80, 24}, std::pair{120, 40}),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" +
                                  std::to_string(info.param.second);
                         });

}  // namespace
