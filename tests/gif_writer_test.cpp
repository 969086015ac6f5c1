// The GIF writer, read back by the tests' own reader: delays that add up to
// the run, the colour tables, the changed rectangles, the enlargement, and
// files written whole or not at all.

#include "io/gif_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "tests/gif_reader.h"
#include "tests/support.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::slurp;

constexpr gif::Colours kColours = {{{0, 0, 0},
                                    {0, 0, 170},
                                    {0, 170, 0},
                                    {0, 170, 170},
                                    {170, 0, 0},
                                    {170, 0, 170},
                                    {170, 85, 0},
                                    {170, 170, 170},
                                    {85, 85, 85},
                                    {85, 85, 255},
                                    {85, 255, 85},
                                    {85, 255, 255},
                                    {255, 85, 85},
                                    {255, 85, 255},
                                    {255, 255, 85},
                                    {255, 255, 255}}};

std::uint32_t rgb(const gif::Rgb& c) {
  return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
}

// The colours a viewer shows for `indices` through `colours`.
std::vector<std::uint32_t> shown(const std::vector<std::uint8_t>& indices,
                                 const gif::Colours& colours) {
  std::vector<std::uint32_t> out;
  for (std::uint8_t i : indices)
    out.push_back(rgb(colours[i]));
  return out;
}

class GifWriterTest : public test_support::TempDirTest {
 protected:
  test_gif::Gif read(const std::string& name) const {
    return test_gif::read_gif(slurp(dir_ / name));
  }
};

TEST_F(GifWriterTest, DelaysAddUpToTheRunAndEachPictureShowsNearItsTime) {
  // 70 pictures a second for 1.5 s, each different: more than a viewer
  // shows, so some are merged, and the delays still add up to the run.
  constexpr int kW = 8, kH = 4;
  std::vector<std::vector<std::uint8_t>> pictures;
  gif::GifWriter writer;
  ASSERT_EQ(writer.open((dir_ / "a.gif").string(), kW, kH, kW, kH), "");
  for (int k = 0; k < 105; ++k) {
    std::vector<std::uint8_t> p(kW * kH, 0);
    p[static_cast<std::size_t>(k % (kW * kH))] = static_cast<std::uint8_t>(1 + k % 15);
    pictures.push_back(p);
    ASSERT_EQ(writer.add(p.data(), kColours, k / 70.0), "");
  }
  ASSERT_EQ(writer.finish(1.503), "");
  const test_gif::Gif g = read("a.gif");
  ASSERT_EQ(g.error, "");
  EXPECT_TRUE(g.loops);
  EXPECT_NEAR(g.total_delay(), 150, 1);
  int at = 0;
  for (const test_gif::Frame& f : g.frames) {
    EXPECT_GE(f.delay, gif::kShortestDelay) << "at " << at;
    if (&f == &g.frames.back()) break;  // the end of the run: below
    // The picture shown from `at` is one whose time lies at most two
    // hundredths before it (one that came too soon is shown later).
    bool found = false;
    for (std::size_t k = 0; k < pictures.size() && !found; ++k) {
      const double t = static_cast<double>(k) / 70 * 100;
      found = t > at - 2 && t <= at + 0.5 && shown(pictures[k], kColours) == f.canvas;
    }
    EXPECT_TRUE(found) << "the picture shown at " << at << "/100 s";
    at += f.delay;
  }
  // The last picture is the last one given, shown to the end (from the
  // picture before's time when they come too close to the end for both).
  EXPECT_EQ(g.frames.back().canvas, shown(pictures.back(), kColours));
}

TEST_F(GifWriterTest, UnchangedPicturesAddNothingAndChangesStoreTheirRectangle) {
  constexpr int kW = 32, kH = 20;
  std::vector<std::uint8_t> p(kW * kH, 1);
  gif::GifWriter writer;
  ASSERT_EQ(writer.open((dir_ / "b.gif").string(), kW, kH, kW, kH), "");
  for (int k = 0; k < 50; ++k)
    ASSERT_EQ(writer.add(p.data(), kColours, k / 70.0), "");
  p[5 * kW + 7] = 3;   // one pixel
  p[9 * kW + 10] = 4;  // and another: the rectangle (7,5)-(10,9)
  ASSERT_EQ(writer.add(p.data(), kColours, 50 / 70.0), "");
  ASSERT_EQ(writer.finish(1.0), "");
  const test_gif::Gif g = read("b.gif");
  ASSERT_EQ(g.error, "");
  ASSERT_EQ(g.frames.size(), 2u);
  EXPECT_EQ(g.frames[0].delay, 71);
  EXPECT_EQ(g.frames[1].delay, 29);
  EXPECT_EQ(g.frames[0].width * g.frames[0].height, kW * kH);
  EXPECT_EQ(g.frames[1].x, 7);
  EXPECT_EQ(g.frames[1].y, 5);
  EXPECT_EQ(g.frames[1].width, 4);
  EXPECT_EQ(g.frames[1].height, 5);
  EXPECT_EQ(g.frames[1].canvas, shown(p, kColours));
}

TEST_F(GifWriterTest, TheFirstPicturesColoursAreTheTableAndOthersGetTheirOwn) {
  constexpr int kW = 16, kH = 2;
  std::vector<std::uint8_t> p(kW * kH);
  for (int i = 0; i < kW * kH; ++i)
    p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 16);
  gif::Colours flash = kColours;
  flash[0] = {255, 255, 255};  // the background flashes white
  gif::GifWriter writer;
  ASSERT_EQ(writer.open((dir_ / "c.gif").string(), kW, kH, kW, kH), "");
  ASSERT_EQ(writer.add(p.data(), kColours, 0), "");
  ASSERT_EQ(writer.add(p.data(), flash, 0.1), "");
  ASSERT_EQ(writer.add(p.data(), kColours, 0.2), "");
  ASSERT_EQ(writer.finish(0.3), "");
  const test_gif::Gif g = read("c.gif");
  ASSERT_EQ(g.error, "");
  std::vector<std::uint32_t> table;
  for (const gif::Rgb& c : kColours)
    table.push_back(rgb(c));
  EXPECT_EQ(g.global, table);
  ASSERT_EQ(g.frames.size(), 3u);
  EXPECT_FALSE(g.frames[0].local_table);
  EXPECT_TRUE(g.frames[1].local_table);
  EXPECT_FALSE(g.frames[2].local_table);
  EXPECT_EQ(g.frames[1].canvas, shown(p, flash));
  EXPECT_EQ(g.frames[2].canvas, shown(p, kColours));
  // Only the two pixels of colour 0 changed, one above the other: the
  // rectangle holds them alone.
  EXPECT_EQ(g.frames[1].width, 1);
  EXPECT_EQ(g.frames[1].height, 2);
}

TEST_F(GifWriterTest, EnlargesNearestNeighbourAndCompressesNoise) {
  // Noise fills the LZW table many times over, so it is reset on the way.
  constexpr int kW = 320, kH = 200, kOutW = 640, kOutH = 480;
  std::mt19937 random(7);
  std::vector<std::uint8_t> p(kW * kH);
  for (std::uint8_t& i : p)
    i = static_cast<std::uint8_t>(random() % 16);
  gif::GifWriter writer;
  ASSERT_EQ(writer.open((dir_ / "d.gif").string(), kW, kH, kOutW, kOutH), "");
  ASSERT_EQ(writer.add(p.data(), kColours, 0), "");
  ASSERT_EQ(writer.finish(1), "");
  const test_gif::Gif g = read("d.gif");
  ASSERT_EQ(g.error, "");
  EXPECT_EQ(g.width, kOutW);
  EXPECT_EQ(g.height, kOutH);
  ASSERT_EQ(g.frames.size(), 1u);
  for (int y = 0; y < kOutH; ++y)
    for (int x = 0; x < kOutW; ++x) {
      const std::uint8_t want = p[static_cast<std::size_t>(y * kH / kOutH) * kW + x * kW / kOutW];
      ASSERT_EQ(g.frames[0].canvas[static_cast<std::size_t>(y) * kOutW + x], rgb(kColours[want]))
          << x << "," << y;
    }
}

TEST_F(GifWriterTest, FailuresLeaveNoFile) {
  gif::GifWriter writer;
  EXPECT_NE(writer.open((dir_ / "no" / "such.gif").string(), 4, 4, 4, 4), "");
  EXPECT_NE(writer.open((dir_ / "e.gif").string(), 4, 4, 0, 4), "");
  ASSERT_EQ(writer.open((dir_ / "e.gif").string(), 4, 4, 4, 4), "");
  EXPECT_NE(writer.finish(1), "");  // no pictures
  const std::vector<std::uint8_t> p(16, 2);
  ASSERT_EQ(writer.open((dir_ / "e.gif").string(), 4, 4, 4, 4), "");
  ASSERT_EQ(writer.add(p.data(), kColours, 0), "");
  writer.abandon();
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
