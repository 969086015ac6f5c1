// The star field: its fixed random sequence, creation, flight and re-scatter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "intro/scenes.h"
#include "intro/state.h"
#include "io/png_io.h"
#include "platform/virtual/virtual_host.h"
#include "services/reset.h"
#include "services/screen/screen.h"
#include "services/sound/sound.h"
#include "services/sound/voice.h"

namespace {

using intro::state;

class StarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::set_host(&host_);
    host_.attach_voice(sound::the_voice());
    ASSERT_TRUE(intro::allocate_state());
    intro::clear_state();
    intro::reset_random();
    services::reset_state();
  }
  platform::VirtualHost host_{false};
};

TEST_F(StarsTest, RandomSequenceStartsAtItsSeed) {
  struct Draw {
    double value;
    std::uint32_t state;
  };
  const Draw first[] = {{0.9686200609, 0xF7F77BFC},
                        {0.2017114116, 0x33A35BED},
                        {0.5195159693, 0x84FEFFA2},
                        {0.1322406628, 0x21DA862B}};
  for (const Draw& d : first) {
    const intro::Wide v = intro::random_unit();
    EXPECT_NEAR(static_cast<double>(v), d.value, 1e-10);
    EXPECT_EQ(intro::random_state(), d.state);
    // All 31 bits are kept: the value is (state >> 1) * 2^-31 exactly.
    EXPECT_EQ(v, std::ldexp(static_cast<intro::Wide>(d.state >> 1), -31));
  }
}

TEST_F(StarsTest, RandomClassIsTheExactFloorOfTheScaledValue) {
  // From the seed, one draw each: floor(V * 2^-31 * n), worked out apart
  // from this code in exact integers.
  struct Draw {
    std::uint32_t n;
    intro::Wide expected;
  };
  const Draw first[] = {{320, 309}, {200, 40}, {3, 1},     {1000, 132},
                        {7, 6},     {2, 0},    {320, 152}, {65535, 62346}};
  for (const Draw& d : first)
    EXPECT_EQ(intro::random_class(d.n), d.expected) << "n = " << d.n;
  for (int k = 0; k < 2000; ++k) {
    const intro::Wide c = intro::random_class(320);
    EXPECT_GE(c, 0);
    EXPECT_LT(c, 320);
    EXPECT_EQ(c, std::floor(c));
  }
}

TEST_F(StarsTest, CreationGivesTheFixedField) {
  intro::create_star_field();
  const intro::StarField& f = state().stars;
  struct Star {
    int index;
    float x, y, colour;
  };
  const Star expected[] = {{0, 309, 40, 15}, {1, 279, 4, 8},   {2, 102, 153, 8},
                           {3, 96, 124, 8},  {4, 149, 192, 8}, {5, 176, 194, 7}};
  for (const Star& s : expected) {
    SCOPED_TRACE(s.index);
    EXPECT_EQ(f.star_x[s.index], s.x);
    EXPECT_EQ(f.star_y[s.index], s.y);
    EXPECT_EQ(f.star_colour[s.index], s.colour);
  }
  EXPECT_EQ(intro::random_state(), 0xC12D730Bu);  // exactly 4004 draws
  EXPECT_TRUE(
      std::all_of(f.star_delay.begin(), f.star_delay.end(), [](float d) { return d == 0; }));
  for (float c : f.star_colour)
    EXPECT_TRUE(c == 15 || c == 7 || c == 8);
  // Creation draws nothing.
  const auto& px = screen::the_screen().pixels;
  EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](std::uint8_t p) { return p == 0; }));
}

TEST_F(StarsTest, FlightShowsOneFramePerTickAndEndsBlack) {
  intro::create_star_field();
  screen::set_screen_mode(7);
  screen::clear_screen();
  const core::Periods start = host_.now();
  intro::fly_star_field();
  // 70 frames, each waiting for the next tick boundary.
  EXPECT_EQ(host_.now(), start + 70 * core::kTickPeriods);
  EXPECT_EQ(state().frame, 71);
  EXPECT_EQ(state().i, 1001);

  const auto& px = screen::the_screen().pixels;
  EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](std::uint8_t p) { return p == 0; }))
      << "the move pass leaves nothing on the screen";

  // Every star beyond the re-scatter lies at least 44 pixels off the screen,
  // so the banner's star redraw shows only the re-scattered ones.
  const intro::StarField& f = state().stars;
  for (int k = 501; k < intro::kStarCount; ++k) {
    const float dx = std::max(-f.star_x[k], f.star_x[k] - 319);
    const float dy = std::max(-f.star_y[k], f.star_y[k] - 199);
    EXPECT_GE(std::max(dx, dy), 44) << "star " << k;
  }
  for (int k = 0; k < intro::kStarCount; ++k) {
    EXPECT_LT(std::abs(f.star_x[k]), 5000) << k;
    EXPECT_LT(std::abs(f.star_y[k]), 5000) << k;
  }
  // Where some stars end, worked out apart from this code: each assignment
  // in exact arithmetic, rounded to 64 bits and then stored in binary32.
  struct Star {
    int index;
    float x, y;
  };
  const Star after[] = {{0, 4586.57861328125f, -2326.234375f},
                        {1, 3673.7841796875f, -3421.585693359375f},
                        {2, -1711.69189453125f, 1111.9532470703125f},
                        {500, 2182.890380859375f, 2481.138671875f},
                        {501, 4769.1357421875f, 1629.201904296875f},
                        {1000, -555.48779296875f, -1200.4561767578125f}};
  for (const Star& s : after) {
    EXPECT_EQ(f.star_x[s.index], s.x) << "star " << s.index;
    EXPECT_EQ(f.star_y[s.index], s.y) << "star " << s.index;
  }
}

TEST_F(StarsTest, RescatterPlacesAndPlotsStarsUpTo500) {
  intro::create_star_field();
  screen::set_screen_mode(7);
  intro::fly_star_field();
  intro::rescatter_stars();
  const intro::StarField& f = state().stars;
  EXPECT_EQ(f.star_x[0], 46);
  EXPECT_EQ(f.star_y[0], 99);
  EXPECT_EQ(f.star_x[1], 285);
  EXPECT_EQ(f.star_y[1], 195);
  EXPECT_EQ(f.star_x[2], 74);
  EXPECT_EQ(f.star_y[2], 132);
  // Two draws per re-scattered star: 1002 after the 4004 of creation.
  EXPECT_EQ(intro::random_state(), 0x0A7A1111u);

  // The screen is the recorder's picture of this step: exactly the stars
  // 0..500, later ones drawn over earlier.
  png_io::IndexedImage golden;
  ASSERT_EQ(png_io::read_indexed(PROJECT_DIR "/tests/golden/scenes/05-rescatter_stars.png", golden),
            "");
  ASSERT_EQ(golden.indices.size(), screen::the_screen().pixels.size());
  std::array<std::uint8_t, screen::kWidth * screen::kHeight> expected{};
  std::copy(golden.indices.begin(), golden.indices.end(), expected.begin());
  EXPECT_TRUE(expected == screen::the_screen().pixels);

  // Redrawing all 1001 stars changes nothing: 501..1000 are off the screen.
  intro::redraw_stars();
  EXPECT_TRUE(expected == screen::the_screen().pixels);
}

TEST(CountedLoop, RunsFromStartToLimitInclusiveAndLeavesTheCounterPastIt) {
  struct Case {
    int start, limit, step, passes;
    float after;
  };
  const Case cases[] = {
      {0, 17, +1, 18, 18}, {50, 10, -1, 41, 9}, {50, 0, -1, 51, -1},
      {1, 0, +1, 0, 1},    {0, 1, -1, 0, 0},    {5, 5, +1, 1, 6},
  };
  for (const Case& c : cases) {
    float counter = -99;
    int passes = 0;
    intro::count(counter, c.start, c.limit, c.step, [&] { ++passes; });
    EXPECT_EQ(passes, c.passes) << c.start << ".." << c.limit;
    EXPECT_EQ(counter, c.after) << c.start << ".." << c.limit;
  }
}

TEST(CountedLoop, EvaluatesTheLimitOnce) {
  float counter = 0;
  int limit = 3;
  int passes = 0;
  intro::count(counter, 0, limit, +1, [&] {
    ++passes;
    limit = 100;  // no effect on the running loop
  });
  EXPECT_EQ(passes, 4);
}

}  // namespace
