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
  // Half blocks, quadrants, sextants.
  for (const auto& [across, down] : {std::pair{1, 2}, std::pair{2, 2}, std::pair{2, 3}}) {
    SCOPED_TRACE(testing::Message() << across << "x" << down << " pixels a cell");
    const Frame f = sample_frame(rgba, layout, down, across);
    int bright_cells = 0;
    for (const Cell& c : f.cells) {
      ASSERT_TRUE(palette.count(c.upper) && palette.count(c.lower)) << "a colour of no pixel";
      if (std::max(luma(c.upper), luma(c.lower)) >= 170) ++bright_cells;
    }
    EXPECT_GE(bright_cells, 36) << "dozens of bright star cells";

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

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalPicture,
                         testing::Values(std::pair{80, 24}, std::pair{120, 40}),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" +
                                  std::to_string(info.param.second);
                         });

}  // namespace
