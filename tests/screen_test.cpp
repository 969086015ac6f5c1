// The screen record: colours, palettes, modes, set_colour, plot_pixel and
// the RGBA rendering the presenters use.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "screen_fixture.h"
#include "services/screen/screen.h"

namespace {

using core::Wide;
using screen::Rgb;
using screen_test::art;
using screen_test::art_at;
using screen_test::failure_code;
using screen_test::ScreenTest;

// Bits 0, 1 and 2 give blue, green and red at 0xAA, and bit 4 adds 0x55 to every channel. Code
// 0x06 is the exception, with its green lowered to 0x55; with bit 4 set, 0x16 is plain yellow. As
// an example of ignored bits, 0x3E without bits 3 and 5 is 0x16.
TEST(ColourCode, ShowsTheTableColours) {
  struct Case {
    std::uint8_t code;
    Rgb shown;
  };
  const Case cases[] = {
      {0x00, {0x00, 0x00, 0x00}},
      {0x01, {0x00, 0x00, 0xAA}},
      {0x02, {0x00, 0xAA, 0x00}},
      {0x03, {0x00, 0xAA, 0xAA}},
      {0x04, {0xAA, 0x00, 0x00}},
      {0x05, {0xAA, 0x00, 0xAA}},
      {0x06, {0xAA, 0x55, 0x00}},
      {0x07, {0xAA, 0xAA, 0xAA}},
      {0x10, {0x55, 0x55, 0x55}},
      {0x11, {0x55, 0x55, 0xFF}},
      {0x12, {0x55, 0xFF, 0x55}},
      {0x13, {0x55, 0xFF, 0xFF}},
      {0x14, {0xFF, 0x55, 0x55}},
      {0x15, {0xFF, 0x55, 0xFF}},
      {0x16, {0xFF, 0xFF, 0x55}},
      {0x17, {0xFF, 0xFF, 0xFF}},
      // Bits 3 and 5 change nothing, the brown exception included.
      {0x08, {0x00, 0x00, 0x00}},
      {0x0E, {0xAA, 0x55, 0x00}},
      {0x26, {0xAA, 0x55, 0x00}},
      {0x0F, {0xAA, 0xAA, 0xAA}},
      {0x38, {0x55, 0x55, 0x55}},
      {0x3E, {0xFF, 0xFF, 0x55}},
      {0x3F, {0xFF, 0xFF, 0xFF}},
      {0x2C, {0xAA, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    // The code is widened to int because a std::uint8_t would be streamed as a character.
    EXPECT_EQ(screen::code_rgb(c.code), c.shown) << "code 0x" << std::hex << int{c.code};
  }
}

TEST(Palettes, HoldTheirCodesAndDifferOnlyAtIndexSix) {
  const screen::Palette mode = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
  EXPECT_EQ(screen::mode_palette, mode);
  // The palettes are compared as shown colours, not as codes, so two codes that differ only in
  // ignored bits count as equal.
  const auto from_mode = screen::palette_rgb(screen::mode_palette);
  const auto from_default = screen::palette_rgb(screen::default_palette);
  for (int i = 0; i < 16; ++i) {
    if (i == 6) continue;
    EXPECT_EQ(from_mode[i], from_default[i]) << "index " << i;
  }
  EXPECT_EQ(from_mode[6], (Rgb{0xAA, 0x55, 0x00}));
  EXPECT_EQ(from_default[6], (Rgb{0xFF, 0x55, 0x55}));
}

TEST(CircleAspect, IsTheBinary32JustBelowFiveSixths) {
  EXPECT_EQ(screen::circle_aspect, 0.833333313465118408203125f);
  // The comparison is made in double: 5/6 rounded to binary32 is this very value, so in float the
  // two would be equal.
  EXPECT_LT(static_cast<double>(screen::circle_aspect), 5.0 / 6.0);
}

// Pixels are laid out row by row, so (5,199) is at 199 * 320 + 5. By default each value holds
// opaque alpha in its top byte, followed by red, green and blue: brown AA5500 becomes 0xFFAA5500.
TEST_F(ScreenTest, RenderRgbaGoesThroughTheCurrentPalette) {
  screen::Screen& s = screen::the_screen();
  s.set(0, 0, 6);
  s.set(319, 0, 15);
  s.set(5, 199, 9);
  std::vector<std::uint32_t> out(screen::kWidth * screen::kHeight, 0);
  screen::render_rgba(s, out);
  EXPECT_EQ(out[0], 0xFFAA5500u);
  EXPECT_EQ(out[319], 0xFFFFFFFFu);
  EXPECT_EQ(out[1], 0xFF000000u);
  EXPECT_EQ(out[199 * 320 + 5], 0xFF5555FFu);

  // The second argument is a colour code, not an index: 15 has bit 3 set, which is ignored, so it
  // shows as code 7. No pixel changes here; the next rendering differs only through the palette.
  screen::set_colour(0, 15);  // index 0 light grey, index 6 light red
  screen::render_rgba(s, out);
  EXPECT_EQ(out[0], 0xFFFF5555u);
  EXPECT_EQ(out[1], 0xFFAAAAAAu);
  EXPECT_EQ(out[199 * 320 + 319], 0xFFAAAAAAu);
}

TEST_F(ScreenTest, RenderRgbaLaysOutCanvasBytes) {
  screen::Screen& s = screen::the_screen();
  s.set(0, 0, 6);  // AA5500
  s.set(1, 0, 9);  // 5555FF
  s.set(2, 0, 9);  // an odd run, past the two-pixel lookups
  std::vector<std::uint32_t> out(screen::kWidth * screen::kHeight, 0);
  screen::render_rgba(s, out, screen::PixelOrder::rgba_bytes);
  std::uint8_t bytes[16];
  // Comparing bytes in memory, not 32-bit values, pins the order red, green, blue, alpha whatever
  // the byte order of the machine.
  std::memcpy(bytes, out.data(), sizeof bytes);
  const std::uint8_t want[16] = {0xAA, 0x55, 0x00, 0xFF, 0x55, 0x55, 0xFF, 0xFF,
                                 0x55, 0x55, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 16),
            std::vector<std::uint8_t>(want, want + 16));
}

TEST_F(ScreenTest, RenderRgbaWritesNoMoreThanTheSpanHolds) {
  screen::the_screen().set(10, 0, 15);
  // The 7s mark elements that were not written. The span covers 11 of the 20, an odd count, so the
  // last pixel has no partner and must still be rendered without touching out[11].
  std::vector<std::uint32_t> out(20, 7);
  screen::render_rgba(screen::the_screen(), std::span(out).first(11));
  EXPECT_EQ(out[9], 0xFF000000u);
  EXPECT_EQ(out[10], 0xFFFFFFFFu);
  EXPECT_EQ(out[11], 7u);
}

TEST(ScreenMode, DrawingNeedsModeSeven) {
  const std::function<void()> ops[] = {
      [] { screen::plot_pixel(1, 1, 15); },
      [] { screen::draw_line(1, 1, 5, 5, 15); },
      [] { screen::draw_circle(100, 100, 5, 15); },
      [] { screen::paint_region(100, 100, 15, 15); },
      // Off-screen arguments fail as well: the mode is checked first.
      [] { screen::plot_pixel(-10, -10, 15); },
  };
  for (const auto& op : ops) {
    // Leaves mode 7 before each operation, so no earlier step can make it succeed.
    screen::reset_screen();
    EXPECT_EQ(failure_code(op), 5);
  }
  screen::reset_screen();
  EXPECT_EQ(failure_code([] { screen::set_screen_mode(6); }), 5);
  // The low 16 bits of this value are 7, so the failure shows that the mode number is not cut to
  // 16 bits before it is checked.
  EXPECT_EQ(failure_code([] { screen::set_screen_mode(7 + 65536); }), 5);
  EXPECT_FALSE(screen::the_screen().mode_active);
  EXPECT_EQ(failure_code([] { screen::set_screen_mode(7); }), -1);
  // The same call that failed above now succeeds, which ties the failure to the mode and not to
  // the arguments.
  EXPECT_EQ(failure_code(ops[0]), -1);
}

TEST(ScreenMode, FirstEntryClearsAndLoadsTheModePalette) {
  screen::reset_screen();
  screen::Screen& s = screen::the_screen();
  EXPECT_EQ(s.palette, screen::default_palette);
  // Everything the first entry resets is given another value beforehand; otherwise the checks
  // below would pass even if nothing were reset.
  s.pixels.fill(3);
  s.text_cursor = {7, 9};
  s.foreground_colour = 2;
  int entered = 0;
  // The closure refers to the local counter, so it must not stay installed after the test; the
  // later reset_screen call removes it.
  screen::set_mode_entered_hook([&] {
    ++entered;
    EXPECT_EQ(screen::the_screen().pixels[0], 0);  // called after the clear
  });
  screen::set_screen_mode(7);
  EXPECT_TRUE(s.mode_active);
  EXPECT_EQ(screen_test::count_index(0), 320 * 200);
  EXPECT_EQ(s.palette, screen::mode_palette);
  EXPECT_EQ(s.text_cursor.row, 1);
  EXPECT_EQ(s.text_cursor.column, 1);
  EXPECT_EQ(s.foreground_colour, 15);
  EXPECT_EQ(entered, 1);

  // The second entry only resets the foreground.
  s.set(10, 10, 4);
  // Sets the foreground to 0 and loads the default palette, so both the reset to 15 and an
  // unwanted reload of the mode palette would be visible after the second entry.
  screen::set_colour(0, 0);
  const screen::Palette loaded = s.palette;
  s.text_cursor = {13, 1};
  screen::set_screen_mode(7);
  EXPECT_EQ(s.at(10, 10), 4);
  EXPECT_EQ(s.palette, loaded);
  EXPECT_EQ(screen::code_rgb(s.palette[6]), (Rgb{0xFF, 0x55, 0x55}));
  EXPECT_EQ(s.text_cursor.row, 13);
  EXPECT_EQ(s.foreground_colour, 15);
  EXPECT_EQ(entered, 1);

  // reset_screen drops the hook: a later entry calls nothing.
  screen::reset_screen();
  screen::set_screen_mode(7);
  EXPECT_EQ(entered, 1);
  // This is a plain TEST without the fixture's TearDown, so it has to leave the shared screen
  // reset itself.
  screen::reset_screen();
}

TEST_F(ScreenTest, ClearScreenKeepsPaletteAndForeground) {
  screen::Screen& s = screen::the_screen();
  // Foreground 13 and background code 1 both differ from the values set on entering the mode, so a
  // clear that reset them would be caught.
  screen::set_colour(13, 1);
  s.pixels.fill(9);
  s.text_cursor = {20, 30};
  screen::clear_screen();
  EXPECT_EQ(screen_test::count_index(0), 320 * 200);
  EXPECT_EQ(s.text_cursor.row, 1);
  EXPECT_EQ(s.text_cursor.column, 1);
  EXPECT_EQ(s.foreground_colour, 13);
  EXPECT_EQ(s.palette[0], 1);
}

// The foreground keeps its low four bits and the background its low six: 0x1234 gives 4, -1 gives
// 15 as a foreground and 63 as a background, and 64 + 15 gives 15.
TEST_F(ScreenTest, SetColourReducesItsValues) {
  screen::Screen& s = screen::the_screen();
  struct Case {
    int foreground;
    int expected;
  };
  for (const Case& c : {Case{16, 0}, Case{-1, 15}, Case{14, 14}, Case{0x1234, 4}}) {
    screen::set_colour(c.foreground);
    EXPECT_EQ(s.foreground_colour, c.expected) << c.foreground;
    EXPECT_EQ(s.palette, screen::mode_palette) << "foreground only leaves the palette";
  }

  // Passing a background replaces the whole palette with the default one and then sets entry 0, so
  // index 6 changes too.
  screen::set_colour(3, 64 + 15);
  screen::Palette expected = screen::default_palette;
  expected[0] = 15;
  EXPECT_EQ(s.palette, expected);
  EXPECT_EQ(s.foreground_colour, 3);
  EXPECT_EQ(screen::palette_rgb(s.palette)[0], (Rgb{0xAA, 0xAA, 0xAA}));
  screen::set_colour(0, 0);
  EXPECT_EQ(screen::palette_rgb(s.palette)[0], (Rgb{0, 0, 0}));
  screen::set_colour(0, -1);
  EXPECT_EQ(s.palette[0], 63);
}

TEST_F(ScreenTest, PlotPixelRoundsHalfToEven) {
  struct Case {
    Wide x, y;
    int ex, ey;  // ex < 0: nothing is set
  };
  // Ties go to the even neighbour: 318.5 becomes 318 and is drawn, 319.5 becomes 320 and is
  // dropped, and 100.5 and 101.5 become 100 and 102. At the low edge -0.5 becomes 0, while -0.51
  // becomes -1 and is off the screen.
  const Case cases[] = {
      {319.5, 10, -1, 0}, {318.5, 10, 318, 10}, {-0.5, 10, 0, 10},     {100.5, 101.5, 100, 102},
      {-2.5, 10, -1, 0},  {10, 199.5, -1, 0},   {10, 199.49, 10, 199}, {0.4999f, -0.5, 0, 0},
      {-0.51, 10, -1, 0}, {1.5, 2.5, 2, 2},
  };
  for (const Case& c : cases) {
    screen::clear_screen();
    screen::plot_pixel(c.x, c.y, 15);
    const int n = 320 * 200 - screen_test::count_index(0);
    if (c.ex < 0) {
      EXPECT_EQ(n, 0) << c.x << "," << c.y;
    } else {
      EXPECT_EQ(n, 1) << c.x << "," << c.y;
      EXPECT_EQ(screen::the_screen().at(c.ex, c.ey), 15) << c.x << "," << c.y;
    }
  }
}

// Colours keep their low four bits, so 19 is 3 and -1 is 15. The pixel at x = 5 is plotted as 9
// and then 2; combining the two with OR or XOR would show b, so the 2 proves replacement.
TEST_F(ScreenTest, PlotPixelReducesTheColourAndReplaces) {
  screen::plot_pixel(3, 0, 16 + 3);
  screen::plot_pixel(4, 0, -1);
  screen::plot_pixel(5, 0, 9);
  screen::plot_pixel(5, 0, 2);
  EXPECT_EQ(art_at(2, 0, 5, 1), art({".3f2."}));
}

TEST_F(ScreenTest, PlotPixelIgnoresValuesOffTheSixteenBitRange) {
  const Wide inf = std::numeric_limits<Wide>::infinity();
  const Wide nan = std::numeric_limits<Wide>::quiet_NaN();
  // 65536 + 10 would wrap to 10 if cut to 16 bits, and would then set the visible pixel (10,10).
  // 32767.5 and -32768.6 round to just beyond the range, while 5000 fits in 16 bits but lies off
  // the screen.
  const Wide values[] = {nan, inf, -inf, 32767.5, -32768.6, 1e30, -1e30, 65536 + 10, 5000};
  // Each value is tried as x, as y and as both, so a check missing on one axis shows. Nothing is
  // cleared in between, and the single count at the end covers every call.
  for (Wide v : values) {
    screen::plot_pixel(v, 10, 15);
    screen::plot_pixel(10, v, 15);
    screen::plot_pixel(v, v, 15);
  }
  EXPECT_EQ(screen_test::count_index(0), 320 * 200);
}

}  // namespace
