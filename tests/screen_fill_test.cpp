// paint_region: closed shapes, the one-way erase, the column rules, the
// 16-pixel rule, the seed store, and the banner's wedges and discs.

#include <gtest/gtest.h>

#include <string>

#include "screen_fixture.h"
#include "services/screen/screen.h"

namespace {

using screen_test::art;
using screen_test::art_at;
using screen_test::count_index;
using screen_test::failure_code;
using screen_test::put_art;
using screen_test::ScreenTest;
using screen_test::set_outside;
using Pixels = decltype(screen::Screen::pixels);

TEST_F(ScreenTest, FillOfAClosedShapeReachesEveryInsidePixel) {
  put_art(100, 60,
          {"..............",  //
           ".aaaaaaaaaaaa.",  //
           ".a....a.....a.",  //
           ".a.aa.a.aaa.a.",  //
           ".a.a..a...a.a.",  //
           ".a.a.aaaa.a.a.",  //
           ".a.a......a7a.",  //
           ".a.aaaaaaaa.a.",  //
           ".a7.........a.",  //
           ".aaaaaaaaaaaa.",  //
           ".............."});
  const std::string filled = art({"..............",  //
                                  ".aaaaaaaaaaaa.",  //
                                  ".aaaaaaaaaaaa.",  //
                                  ".aaaaaaaaaaaa.",  //
                                  ".aaaaaaaaaaaa.",  //
                                  ".aaaaaaaaaaaa.",  //
                                  ".aaaaaaaaaaaa.",  //
                                  ".aaaaaaaaaaaa.",  //
                                  ".aaaaaaaaaaaa.",  //
                                  ".aaaaaaaaaaaa.",  //
                                  ".............."});
  // Seeded in the inner pocket: reaching the rest needs turns up and down.
  screen::paint_region(104, 64, 10, 10);
  EXPECT_EQ(art_at(100, 60, 14, 11), filled);
  EXPECT_EQ(set_outside(100, 60, 14, 11), 0);
}

TEST_F(ScreenTest, FillFromASeedOnTheBorderColourChangesNothing) {
  put_art(20, 20, {"444", "4.4", "444"});
  const Pixels before = screen::the_screen().pixels;
  screen::paint_region(20, 20, 9, 4);
  screen::paint_region(21, 21, 0, 0);
  screen::paint_region(21, 21, 4, 0);
  EXPECT_TRUE(before == screen::the_screen().pixels);
}

TEST_F(ScreenTest, FillWithTheSeedOffTheScreenDoesNothing) {
  screen::draw_circle(0, 200, 50, 9);
  const Pixels before = screen::the_screen().pixels;
  screen::paint_region(0, 200, 9, 9);
  screen::paint_region(-1, 100, 9, 9);
  screen::paint_region(1e9, 100, 9, 9);
  EXPECT_TRUE(before == screen::the_screen().pixels);
}

TEST_F(ScreenTest, RadiusZeroDiscFillsOnlyItsCentre) {
  screen::draw_circle(100, 95, 0, 9);
  screen::paint_region(100, 95, 9, 9);
  EXPECT_EQ(art_at(98, 93, 5, 5), art({".....", "..9..", ".999.", "..9..", "....."}));
  EXPECT_EQ(set_outside(98, 93, 5, 5), 0);
}

// Painting 0 follows runs found above the seed's row only further up and
// runs below it only further down.
TEST_F(ScreenTest, EraseFillIsOneWay) {
  const std::initializer_list<std::string_view> u_shape = {"55...55",  //
                                                           "55...55",  //
                                                           "55...55",  //
                                                           "5555555",  //
                                                           "5555555"};
  put_art(50, 50, u_shape);
  screen::paint_region(50, 51, 0, 0);                // the middle of the left arm
  EXPECT_EQ(art_at(49, 49, 9, 7), art({".........",  //
                                       "......55.",  //
                                       "......55.",  //
                                       "......55.",  //
                                       ".........",  //
                                       ".........",  //
                                       "........."}));

  screen::clear_screen();
  put_art(50, 50, u_shape);
  screen::paint_region(53, 54, 0, 0);  // the bottom
  EXPECT_EQ(count_index(0), 320 * 200);
}

// L is 1 when the fill reached column 0, R is 318 when it reached column 319,
// and column L is examined even when R < L.
TEST_F(ScreenTest, OnePixelWideEdgeColumns) {
  struct Case {
    int paint, border;
  };
  for (const Case& c : {Case{9, 4}, Case{4, 4}, Case{0, 4}}) {
    const char shown = screen_test::char_of(c.paint);
    screen::Screen& s = screen::the_screen();
    s.pixels.fill(2);
    for (int y = 0; y < 200; ++y)
      s.set(1, y, 4);
    screen::paint_region(0, 100, c.paint, c.border);
    EXPECT_EQ(art_at(0, 99, 3, 3), art({"242", std::string{shown} + "42", "242"}))
        << "paint " << c.paint;
    EXPECT_EQ(count_index(2), 320 * 200 - 200 - 1) << "paint " << c.paint;

    s.pixels.fill(2);
    for (int y = 0; y < 200; ++y)
      s.set(318, y, 4);
    screen::paint_region(319, 100, c.paint, c.border);
    for (int y = 0; y < 200; ++y)
      EXPECT_EQ(s.at(319, y), c.paint) << "paint " << c.paint;
    EXPECT_EQ(count_index(2), 320 * 200 - 400) << "paint " << c.paint;
  }
}

// A run that starts with 16 pixels already in the paint colour is passed
// over; with 15 its next pixel still seeds.
TEST_F(ScreenTest, SixteenPaintedPixelsEndARun) {
  struct Case {
    int painted;
    bool row_above_filled;
  };
  for (const Case& c : {Case{15, true}, Case{16, false}}) {
    screen::clear_screen();
    const std::string above =
        "1" + std::string(c.painted, '2') + std::string(22 - c.painted, '.') + "1";
    put_art(60, 20,
            {"111111111111111111111111",  //
             above,                       //
             "1......................1",  //
             "111111111111111111111111"});
    screen::paint_region(65, 22, 2, 1);
    const std::string full = "1" + std::string(22, '2') + "1";
    EXPECT_EQ(art_at(60, 20, 24, 4),
              art({"111111111111111111111111", c.row_above_filled ? full : above, full,
                   "111111111111111111111111"}))
        << c.painted << " painted";
  }
}

// Every even row open, every odd row open only in its odd columns: a full
// row pushes a seed for every other column of the rows around it.
TEST_F(ScreenTest, OverflowOfTheSeedStoreFailsAfterTheFill) {
  screen::Screen& s = screen::the_screen();
  for (int y = 1; y < 200; y += 2) {
    for (int x = 0; x < 320; x += 2)
      s.set(x, y, 5);
  }
  EXPECT_EQ(failure_code([] { screen::paint_region(10, 0, 5, 5); }), 201);
  // The pixels set before the drop stay, and the seeds pushed first (row 1,
  // left end) were still processed after it.
  for (int x = 0; x < 320; ++x)
    EXPECT_EQ(s.at(x, 0), 5) << x;
  EXPECT_EQ(s.at(1, 1), 5);
  EXPECT_GT(count_index(5), 320 * 10);
}

// Painting 0 inside a border of another colour leaves the runs in place, so
// a dashed column doubles the paths to each row; the fill still ends.
TEST_F(ScreenTest, EraseInsideAnotherBorderEnds) {
  screen::Screen& s = screen::the_screen();
  s.pixels.fill(3);
  for (int y = 0; y < 200; y += 2)
    s.set(160, y, 5);
  screen::paint_region(10, 199, 0, 5);
  EXPECT_EQ(count_index(3), 0);
  EXPECT_EQ(count_index(5), 100);
}

TEST_F(ScreenTest, FilledDiscsAreErasedFromTheirCentre) {
  for (int r : {0, 1, 3, 9, 21, 33, 45, 50}) {
    screen::draw_circle(160, 100, r, 9);
    screen::paint_region(160, 100, 9, 9);
    EXPECT_EQ(screen::the_screen().at(160, 100), 9) << "r = " << r;
    EXPECT_EQ(screen::the_screen().at(160 + r / 2, 100 + r / 3), 9) << "r = " << r;
    screen::paint_region(160, 100, 0, 0);
    EXPECT_EQ(count_index(0), 320 * 200) << "r = " << r;
  }
}

// The banner's two wedges per letter: red edges, red fills, then black edges
// and black fills from the corners leave no trace.
TEST_F(ScreenTest, BannerWedgesEraseWithoutTrace) {
  for (int i = 0; i < 18; ++i) {
    const int tx = 92 + 8 * i, ty = 96;
    screen::draw_line(10, 200, tx, ty, 12);
    screen::draw_line(0, 190, tx, ty, 12);
    screen::draw_line(320, 190, tx, ty, 12);
    screen::draw_line(310, 200, tx, ty, 12);
    screen::paint_region(319, 199, 12, 12);
    screen::paint_region(0, 199, 12, 12);
    const screen::Screen& s = screen::the_screen();
    ASSERT_EQ(s.at(0, 199), 12) << "letter " << i;
    ASSERT_EQ(s.at(319, 199), 12) << "letter " << i;
    ASSERT_EQ(s.at(tx, ty), 12) << "letter " << i;
    ASSERT_EQ(s.at(160, 199), 0) << "letter " << i << ": a fill leaked";
    ASSERT_GT(count_index(12), 500) << "letter " << i;

    screen::draw_line(10, 200, tx, ty, 0);
    screen::draw_line(0, 190, tx, ty, 0);
    screen::paint_region(0, 199, 0, 0);
    screen::draw_line(320, 190, tx, ty, 0);
    screen::draw_line(310, 200, tx, ty, 0);
    screen::paint_region(319, 199, 0, 0);
    ASSERT_EQ(count_index(0), 320 * 200) << "letter " << i;
  }
}

}  // namespace
