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

namespace {

namespace fs = std::filesystem;
using platform::term::Cell;
using platform::term::fit_layout;
using platform::term::Frame;
using platform::term::Layout;
using platform::term::luma;
using platform::term::sample_frame;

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
    host.on_advance([&](platform::Periods, platform::Periods, const screen::Screen& s) {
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

// The cell pixel of `layout` (two per cell) that screen pixel (x, y) falls in.
std::uint32_t shown_at(const Frame& f, const Layout& layout, int x, int y) {
  const int cx = x * layout.width / screen::kWidth;
  const int py = y * 2 * layout.height / screen::kHeight;
  const Cell& c = f.at(cx, py / 2);
  return py % 2 == 0 ? c.upper : c.lower;
}

class TerminalPicture : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(TerminalPicture, StarsOfTheFlightStayBrightCells) {
  const auto [columns, rows] = GetParam();
  const Layout layout = fit_layout(columns, rows);
  const screen::Screen& s = pictures().flight;
  const std::vector<std::uint32_t> rgba = rgba_of(s);
  const Frame f = sample_frame(rgba, layout);

  const auto colours = screen::palette_rgb(s.palette);
  std::set<std::uint32_t> palette;
  for (const screen::Rgb& c : colours)
    palette.insert(std::uint32_t(c.r) << 16 | c.g << 8 | c.b);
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
      if (luma(shown_at(f, layout, x, y)) >= 170) ++shown;
    }
  }
  ASSERT_GT(stars, 100);
  EXPECT_GE(shown * 100, stars * 98) << shown << " of " << stars << " bright stars shown";
}

// The banner's letters: each of the 18 character places of
// "MORVILAND-SOFTWARE" (8 screen pixels wide) shows its colour, and the
// cells between the text's rows stay dark, so the line reads as text.
TEST_P(TerminalPicture, BannerKeepsEveryLetter) {
  const auto [columns, rows] = GetParam();
  const Layout layout = fit_layout(columns, rows);
  const screen::Screen& s = pictures().banner;
  const std::vector<std::uint32_t> rgba = rgba_of(s);
  const Frame f = sample_frame(rgba, layout);

  // Where the banner's colour is on the screen.
  const std::uint32_t yellow = 0xFFFF55;
  int left = screen::kWidth, right = -1, top = screen::kHeight, bottom = -1;
  for (int y = 0; y < screen::kHeight; ++y)
    for (int x = 0; x < screen::kWidth; ++x)
      if ((rgba[y * screen::kWidth + x] & 0xFFFFFF) == yellow) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  ASSERT_GT(right - left, 100) << "no banner found";

  for (int letter = 0; letter < 18; ++letter) {
    if (letter == 9) continue;  // the hyphen: too thin to be sure of at every size
    bool seen = false;
    for (int y = top; y <= bottom; ++y)
      for (int x = left + 8 * letter; x < left + 8 * letter + 7 && x <= right; ++x)
        seen = seen || shown_at(f, layout, x, y) == yellow;
    EXPECT_TRUE(seen) << "letter " << letter;
  }
  // Across the whole screen, yellow appears only on the banner's rows.
  for (int y = 0; y < screen::kHeight; ++y) {
    if (y >= top - 6 && y <= bottom + 6) continue;
    for (int x = left; x <= right; ++x)
      ASSERT_NE(shown_at(f, layout, x, y), yellow) << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalPicture,
                         testing::Values(std::pair{80, 24}, std::pair{120, 40}),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" +
                                  std::to_string(info.param.second);
                         });

}  // namespace
