// The CRT look, judged from its pictures as a viewer would: the 200 lines
// and the gaps between them, the width of bright and dim lines, the grille,
// brightness in linear light, and the rows drawn again after a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/look/crt_look.h"
#include "services/screen/screen.h"

namespace {

using platform::CrtLook;

screen::Screen filled(std::uint8_t colour) {
  screen::Screen s;
  s.palette = screen::mode_palette;
  s.pixels.fill(colour);
  return s;
}

double linear(std::uint32_t pixel, int channel) {  // 0 red, 1 green, 2 blue
  const double c = ((pixel >> (16 - 8 * channel)) & 0xFF) / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The channel's values down column x.
std::vector<double> column(const std::vector<std::uint32_t>& picture, int width, int height, int x,
                           int channel) {
  std::vector<double> out;
  for (int y = 0; y < height; ++y)
    out.push_back(linear(picture[static_cast<std::size_t>(y) * width + x], channel));
  return out;
}

// The bright bands down a column: runs above `level`, each as first and last row.
std::vector<std::pair<int, int>> bands(const std::vector<double>& values, double level) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < static_cast<int>(values.size()); ++y) {
    if (values[y] <= level) continue;
    if (out.empty() || out.back().second != y - 1) out.push_back({y, y});
    out.back().second = y;
  }
  return out;
}

TEST(CrtLook, TwoHundredLinesWithDarkGapsAtTheWindowAndVideoSizes) {
  for (const auto& [width, height] : {std::pair{1440, 1080}, {1280, 960}, {1920, 1440}}) {
    SCOPED_TRACE(width);
    CrtLook look;
    const std::vector<std::uint32_t>& picture = look.render(filled(15), width, height);
    ASSERT_EQ(picture.size(), static_cast<std::size_t>(width) * height);
    // Down a green stripe of the grille, in the middle of the picture.
    const int x = width / 2 - (width / 2) % 3 + 1;
    const std::vector<double> g = column(picture, width, height, x, 1);
    const double peak = *std::max_element(g.begin(), g.end());
    // White lines are at their widest, yet every gap is clearly darker.
    EXPECT_EQ(bands(g, 0.75 * peak).size(), 200U);
    for (int line = 0; line + 1 < 200; ++line) {
      const int top = (line * height + height / 2) / 200,
                bottom = ((line + 1) * height + height / 2) / 200;
      const double gap = *std::min_element(g.begin() + top, g.begin() + bottom);
      ASSERT_LT(gap, 0.75 * peak) << "between lines " << line << " and " << line + 1;
    }
  }
}

TEST(CrtLook, BrighterLinesAreWider) {
  // Line 60 light grey (AA), line 140 white (FF), the rest black.
  screen::Screen s = filled(0);
  std::fill_n(s.pixels.begin() + 60 * 320, 320, std::uint8_t{7});
  std::fill_n(s.pixels.begin() + 140 * 320, 320, std::uint8_t{15});
  CrtLook look;
  const std::vector<std::uint32_t>& picture = look.render(s, 1440, 1080);
  const std::vector<double> r = column(picture, 1440, 1080, 720, 0);  // a red stripe
  // Each line's width: the light across it over its brightest row's, in rows.
  auto width_of = [&](int from, int to) {
    const double top = *std::max_element(r.begin() + from, r.begin() + to);
    double sum = 0;
    for (int y = from; y < to; ++y)
      sum += r[y];
    return sum / top;
  };
  const auto grey = width_of(60 * 1080 / 200 - 10, 61 * 1080 / 200 + 10);
  const auto white = width_of(140 * 1080 / 200 - 10, 141 * 1080 / 200 + 10);
  EXPECT_GT(white, 1.15 * grey) << "white " << white << " rows, grey " << grey;
}

TEST(CrtLook, TheGrilleStripesAtTheOutputsResolution) {
  CrtLook look;
  const std::vector<std::uint32_t>& picture = look.render(filled(15), 1440, 1080);
  const int y = 100 * 1080 / 200 + 2;  // the middle of line 100
  for (int x = 600; x < 630; ++x) {
    const std::uint32_t p = picture[static_cast<std::size_t>(y) * 1440 + x];
    const int channel = x % 3;  // the stripe's own colour is the brightest
    for (int other = 0; other < 3; ++other) {
      if (other != channel) {
        EXPECT_GT(linear(p, channel), 1.5 * linear(p, other)) << "x " << x << " channel " << other;
      }
    }
  }
  // Too small a picture for stripes: a white line is white across.
  CrtLook small;
  const std::vector<std::uint32_t>& tiny = small.render(filled(15), 480, 360);
  const std::uint32_t centre = tiny[static_cast<std::size_t>(100 * 360 / 200 + 1) * 480 + 240];
  EXPECT_NEAR(linear(centre, 0), linear(centre, 1), 0.01);
  EXPECT_NEAR(linear(centre, 1), linear(centre, 2), 0.01);
}

TEST(CrtLook, BrightnessAddsUpInLinearLight) {
  // Dark grey (55) gives 0.091 of white's light and light grey (AA) 0.402:
  // a look that mixed encoded values would give half instead of 0.226.
  auto mean_light = [](std::uint8_t colour) {
    CrtLook look;
    const std::vector<std::uint32_t>& picture = look.render(filled(colour), 1440, 1080);
    double sum = 0;
    for (std::uint32_t p : picture)
      for (int channel = 0; channel < 3; ++channel)
        sum += linear(p, channel);
    return sum / static_cast<double>(picture.size());
  };
  const double ratio = mean_light(8) / mean_light(7);
  EXPECT_NEAR(ratio, 0.226, 0.03);
}

TEST(CrtLook, AChangedScreenGivesThePictureAFreshLookWouldDraw) {
  const screen::Screen before = [] {
    screen::Screen s = filled(1);
    for (std::size_t k = 0; k < s.pixels.size(); k += 7)
      s.pixels[k] = static_cast<std::uint8_t>(k % 16);
    return s;
  }();
  struct Case {
    const char* what;
    void (*change)(screen::Screen&);
  };
  const Case cases[] = {
      {"the top line", [](screen::Screen& s) { s.pixels[5] = 14; }},
      {"a middle line", [](screen::Screen& s) { s.pixels[100 * 320 + 160] = 15; }},
      {"the bottom line", [](screen::Screen& s) { s.pixels[199 * 320 + 319] = 12; }},
      {"the palette", [](screen::Screen& s) { s.palette[1] = 0x3F; }},
      {"nothing", [](screen::Screen&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screen::Screen after = before;
    c.change(after);
    CrtLook kept, fresh;
    kept.render(before, 1280, 960);
    const std::vector<std::uint32_t> again = kept.render(after, 1280, 960);
    EXPECT_EQ(again, fresh.render(after, 1280, 960));
    // A new size draws everything at that size.
    EXPECT_EQ(kept.render(after, 1440, 1080), CrtLook().render(after, 1440, 1080));
  }
}

TEST(CrtLook, LookNames) {
  EXPECT_EQ(platform::parse_look("sharp"), platform::Look::sharp);
  EXPECT_EQ(platform::parse_look("crt"), platform::Look::crt);
  EXPECT_EQ(platform::parse_look("CRT"), std::nullopt);
  EXPECT_EQ(platform::parse_look(""), std::nullopt);
  EXPECT_EQ(platform::look_name(platform::Look::crt), "crt");
}

}  // namespace
