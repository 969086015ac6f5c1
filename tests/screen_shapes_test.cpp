// Lines and circle outlines: exact pixel sets, clipping, off-screen values.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "screen_fixture.h"
#include "services/screen/screen.h"

namespace {

using core::Wide;
using screen_test::art;
using screen_test::art_at;
using screen_test::count_index;
using screen_test::ScreenTest;
using screen_test::set_outside;
using Pixels = decltype(screen::Screen::pixels);

// Counts every pixel whose index is not 0 by subtracting the zeros from the 64000 pixels. A pixel
// drawn in colour 0 therefore does not count as set.
int set_pixels() {
  return 320 * 200 - count_index(0);
}

// The coordinates in the table are relative to (40, 30). An exact tie steps away from the starting
// endpoint: from (0,0) to (4,1) the line is at y = 0.5 when x = 2, and that pixel already belongs
// to the second row, which gives "cc" and then "ccc".
TEST_F(ScreenTest, SmallLinesSetExactlyTheirPixels) {
  struct Case {
    int x1, y1, x2, y2;
    std::string picture;  // the 7 x 4 area at (40, 30)
  };
  const Case cases[] = {
      {0, 0, 5, 2, art({"cc.....", "..cc...", "....cc.", "......."})},
      // Traced from the endpoint with the smaller x whichever comes first.
      {2, 1, 0, 0, art({"c......", ".cc....", ".......", "......."})},
      {0, 0, 2, 1, art({"c......", ".cc....", ".......", "......."})},
      {0, 0, 4, 1, art({"cc.....", "..ccc..", ".......", "......."})},
      {0, 0, 1, 2, art({"c......", ".c.....", ".c.....", "......."})},
      {1, 2, 0, 0, art({"c......", ".c.....", ".c.....", "......."})},
      {0, 2, 1, 0, art({".c.....", ".c.....", "c......", "......."})},
      {0, 3, 6, 0, art({".....cc", "...cc..", ".cc....", "c......"})},
      {0, 0, 3, 3, art({"c......", ".c.....", "..c....", "...c..."})},
      {4, 1, 0, 1, art({".......", "ccccc..", ".......", "......."})},
      {6, 3, 6, 0, art({"......c", "......c", "......c", "......c"})},
      {2, 2, 2, 2, art({".......", ".......", "..c....", "......."})},
  };
  for (const Case& c : cases) {
    screen::clear_screen();
    screen::draw_line(40 + c.x1, 30 + c.y1, 40 + c.x2, 30 + c.y2, 12);
    EXPECT_EQ(art_at(40, 30, 7, 4), c.picture)
        << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
    // The picture covers 28 pixels, so a stray pixel elsewhere on the screen would go unnoticed
    // without this count.
    EXPECT_EQ(set_outside(40, 30, 7, 4), 0);
  }
}

// Erasing works only if the second call clips and traces exactly like the first. The endpoints
// (10,200) and (320,190) lie one pixel outside the screen, so the clipping takes part in this too.
TEST_F(ScreenTest, LineInColourZeroErasesItsOwnPixels) {
  const int lines[][4] = {{0, 190, 92, 96}, {10, 200, 92, 96}, {320, 190, 228, 96}, {3, 7, 300, 8}};
  for (const auto& l : lines) {
    screen::the_screen().pixels.fill(0);
    screen::draw_line(l[0], l[1], l[2], l[3], 12);
    EXPECT_GT(set_pixels(), 0);
    // Colour 16 keeps its low four bits and so acts as colour 0.
    screen::draw_line(l[0], l[1], l[2], l[3], 16);
    EXPECT_EQ(set_pixels(), 0);
  }
}

// A clipped line must match, over the whole screen, the line drawn directly between the rounded
// clipped ends. For (10,200)-(92,96), moving up one row to y = 199 adds 82/104 = 0.79 to x, so
// 10.79 rounds to 11 and the trace starts at (11,199).
TEST_F(ScreenTest, ClippedLinesStartWhereTheClipRoundsTo) {
  struct Case {
    int x1, y1, x2, y2;
    int cx1, cy1, cx2, cy2;  // the segment after clipping
  };
  const Case cases[] = {
      {10, 200, 92, 96, 11, 199, 92, 96},
      {310, 200, 92, 96, 308, 199, 92, 96},
      {320, 190, 92, 96, 319, 190, 92, 96},
      {10, 200, 228, 96, 12, 199, 228, 96},
      {320, 190, 228, 96, 319, 189, 228, 96},
      {92, 96, 10, 200, 92, 96, 11, 199},  // the second endpoint clipped the same way
  };
  for (const Case& c : cases) {
    screen::clear_screen();
    screen::draw_line(c.x1, c.y1, c.x2, c.y2, 12);
    // This has to be a copy, because the next clear and draw overwrite the one shared screen.
    const Pixels clipped = screen::the_screen().pixels;
    screen::clear_screen();
    screen::draw_line(c.cx1, c.cy1, c.cx2, c.cy2, 12);
    EXPECT_TRUE(clipped == screen::the_screen().pixels)
        << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
  }
  // No clipping needed: drawn as given, both ends set.
  screen::clear_screen();
  screen::draw_line(0, 190, 92, 96, 12);
  EXPECT_EQ(screen::the_screen().at(0, 190), 12);
  EXPECT_EQ(screen::the_screen().at(92, 96), 12);
}

TEST_F(ScreenTest, LinesOffTheScreen) {
  const Wide nan = std::numeric_limits<Wide>::quiet_NaN();
  struct Case {
    Wide x1, y1, x2, y2;
    int pixels;  // how many are set
  };
  // The count follows from rounding and range: x = 319.5 rounds to 320 and is off the screen, and
  // the vertical line from y = -3 to 4 keeps rows 0 to 4, which is 5 pixels. The line to x = 1e6
  // draws nothing although it starts at (10,10), since that endpoint is outside the 16-bit range.
  const Case cases[] = {
      {-10, 5, -3, 50, 0},    {320, 0, 320, 199, 0},           {319.5, 0, 319.5, 100, 0},
      {-50, -1, 400, -20, 0}, {10, 250, 300, 200, 0},          {nan, 10, 20, 20, 0},
      {10, 10, 1e6, 20, 0},   {-5000, 100, 5000, 100, 320},    {5, -100, 5, 300, 200},
      {7, -3, 7, 4, 5},       {-5000, -5000, 5000, 5000, 200},
  };
  for (const Case& c : cases) {
    screen::clear_screen();
    screen::draw_line(c.x1, c.y1, c.x2, c.y2, 7);
    EXPECT_EQ(set_pixels(), c.pixels)
        << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
  }
  screen::clear_screen();
  // The table checked only that 200 pixels are set; drawing the diagonal again checks that they
  // are the pixels with x equal to y.
  screen::draw_line(-5000, -5000, 5000, 5000, 7);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(screen::the_screen().at(i, i), 7) << i;
}

// These lines touch the screen only at a corner; in binary32 their clipped
// end alternates between the two edges there and is taken as it rounds.
TEST_F(ScreenTest, LinesTouchingOnlyACornerSetTheCorner) {
  struct Case {
    int x1, y1, x2, y2;
    int cx, cy;
  };
  // In the first case y is -0.449 at x = 1. Tracing the unclipped line would round that onto row 0
  // and set a second pixel, so exactly one pixel is right only when clipping comes before tracing.
  const Case cases[] = {{176, -79, 0, 0, 0, 0},
                        {231, -25, 0, 0, 0, 0},
                        {147, 364, 0, 199, 0, 199},
                        {319, 199, 128, 293, 319, 199},
                        {319, 199, 361, -109, 319, 199}};
  for (const Case& c : cases) {
    screen::clear_screen();
    screen::draw_line(c.x1, c.y1, c.x2, c.y2, 7);
    EXPECT_EQ(set_pixels(), 1) << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
    EXPECT_EQ(screen::the_screen().at(c.cx, c.cy), 7);
  }
}

// Radii 0.4 and -0.5 both round to 0, and radius 0 gives the same four neighbours as radius 1. The
// centre stays unset.
TEST_F(ScreenTest, CirclesOfRadiusZeroAndOneAreFourPixels) {
  for (Wide r : {Wide{0}, Wide{1}, Wide{0.4}, Wide{-0.5}}) {
    screen::clear_screen();
    screen::draw_circle(100, 95, r, 9);
    EXPECT_EQ(art_at(99, 94, 3, 3), art({".9.", "9.9", ".9."})) << "r = " << r;
    EXPECT_EQ(set_outside(99, 94, 3, 3), 0);
  }
}

// The vertical radius is 3 times the aspect, just under 2.5, so it becomes 2 and the outline spans
// rows 48 to 52 but columns 47 to 53.
TEST_F(ScreenTest, CircleOfRadiusThree) {
  screen::draw_circle(50, 50, 3, 9);
  EXPECT_EQ(art_at(46, 47, 9, 7), art({".........",  //
                                       "...999...",  //
                                       "..9...9..",  //
                                       ".9.....9.",  //
                                       "..9...9..",  //
                                       "...999...",  //
                                       "........."}));
  EXPECT_EQ(set_outside(46, 47, 9, 7), 0);
}

TEST_F(ScreenTest, CircleRadiiFollowTheAspect) {
  struct Case {
    Wide r;
    int a, b;  // horizontal and vertical radius
  };
  // Several radii sit next to a rounding tie: 9 times the aspect is just under 7.5 and gives 7,
  // where an exact 7.5 rounded half to even would give 8. The same holds for 21, 33 and 45. The
  // fractional radii 2.5 and 3.5 round to the even 2 and 4.
  const Case cases[] = {{9, 9, 7},    {21, 21, 17}, {33, 33, 27}, {45, 45, 37},
                        {50, 50, 42}, {2.5, 2, 2},  {3.5, 4, 3}};
  const screen::Screen& s = screen::the_screen();
  for (const Case& c : cases) {
    screen::clear_screen();
    screen::draw_circle(160, 100, c.r, 9);
    // The starting values lie outside the screen, so an empty row or column yields a distance that
    // matches no case.
    int top = 200, right = -1;
    for (int y = 0; y < 200; ++y) {
      if (s.at(160, y) != 0) top = std::min(top, y);
    }
    for (int x = 0; x < 320; ++x) {
      if (s.at(x, 100) != 0) right = x;
    }
    EXPECT_EQ(100 - top, c.b) << "r = " << c.r;
    EXPECT_EQ(right - 160, c.a) << "r = " << c.r;
    // The scans found the top and right extremes; these two lookups check the bottom and left
    // ones, so a lopsided outline fails.
    EXPECT_EQ(s.at(160, 100 + c.b), 9) << "r = " << c.r;
    EXPECT_EQ(s.at(160 - c.a, 100), 9) << "r = " << c.r;
  }
}

// Clipping a circle only drops its off-screen pixels: the outline is the same
// as a centred one moved over.
TEST_F(ScreenTest, CircleOffTheEdgeKeepsItsOnScreenPixels) {
  screen::draw_circle(160, 100, 50, 9);
  const Pixels centred = screen::the_screen().pixels;
  screen::clear_screen();
  screen::draw_circle(0, 200, 50, 9);
  int shown = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Moves a pixel of the circle around (0,200) back to the one around (160,100). A position
      // that falls outside the saved picture is expected to be 0, which is right because radius 50
      // does not reach that far.
      const int cx = x + 160, cy = y - 100;
      const int expected = cx < 320 && cy >= 0 ? centred[cy * 320 + cx] : 0;
      EXPECT_EQ(screen::the_screen().at(x, y), expected) << x << "," << y;
      shown += expected != 0;
    }
  }
  // Guards against a comparison that passes because both pictures are blank there.
  EXPECT_GT(shown, 10);
  EXPECT_EQ(screen::the_screen().at(0, 158), 9);  // the top, b = 42
}

TEST_F(ScreenTest, CirclesThatDrawNothing) {
  const Wide nan = std::numeric_limits<Wide>::quiet_NaN();
  // Three kinds of input draw nothing: a radius that rounds below zero (-0.6 becomes -1, unlike
  // -0.5), a value that is NaN or beyond 16 bits, and an outline that misses the screen. The last
  // case is centred on the screen, but its radius of 5000 puts the whole outline outside.
  const Wide cases[][3] = {{100, 100, -0.6}, {100, 100, -3},  {100, 100, nan},
                           {nan, 100, 5},    {100, 1e9, 5},   {100, 100, 40000},
                           {-5000, 100, 20}, {160, 5000, 50}, {160, 100, 5000}};
  // The screen is not cleared between cases, so one case that draws makes the later ones fail as
  // well.
  for (const auto& c : cases) {
    screen::draw_circle(c[0], c[1], c[2], 9);
    EXPECT_EQ(set_pixels(), 0) << c[0] << "," << c[1] << " r " << c[2];
  }
}

// Beyond the radius where 100 * r^2 leaves 32 bits the outline goes on.
TEST_F(ScreenTest, LargeRadiusReachesTheScreen) {
  // 100 * 6000^2 is 3.6e9, more than a signed 32-bit integer holds. The rightmost point is -5850 +
  // 6000 = 150. The arc crosses the screen almost vertically, about one pixel per row, hence the
  // bound of 150 pixels for 200 rows.
  screen::draw_circle(-5850, 100, 6000, 9);
  EXPECT_EQ(screen::the_screen().at(150, 100), 9);
  EXPECT_EQ(screen::the_screen().at(151, 100), 0);
  EXPECT_GT(set_pixels(), 150);
}

}  // namespace
