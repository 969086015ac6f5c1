// The on-screen display's messages over time, and what drawing it changes
// of a picture.
#include <gtest/gtest.h>

#include <vector>

#include "platform/osd/osd.h"

namespace {

using platform::Osd;
using namespace std::chrono_literals;

TEST(Osd, MessagesLastAMomentWhilePausedStays) {
  const Osd::Clock::time_point t0{};
  Osd osd;
  EXPECT_EQ(osd.text(t0), "");
  osd.volume(95, t0);
  EXPECT_EQ(osd.text(t0 + 1s), "volume 95 %");
  EXPECT_EQ(osd.text(t0 + Osd::kShown), "");
  osd.set_paused(true, t0 + 2s);
  EXPECT_EQ(osd.text(t0 + 2s), "paused");
  osd.muted(true, t0 + 3s);
  EXPECT_EQ(osd.text(t0 + 3s), "paused - muted");
  EXPECT_EQ(osd.text(t0 + 30s), "paused");  // as long as the pause
  osd.set_paused(false, t0 + 31s);
  EXPECT_EQ(osd.text(t0 + 31s), "playing");
  EXPECT_EQ(osd.text(t0 + 33s), "");
}

TEST(Osd, DrawsInTheTopLeftCornerOnly) {
  const int w = 1440, h = 1080;
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(w) * h, 0xFF808080u);
  platform::draw_osd("muted", picture.data(), w, h);
  int lit = 0, changed_far = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = picture[static_cast<std::size_t>(y) * w + x];
      if (p == 0xFFFFFF55u) ++lit;
      if (p != 0xFF808080u && (x > w / 2 || y > h / 4)) ++changed_far;
    }
  }
  EXPECT_GT(lit, 100);
  EXPECT_EQ(changed_far, 0);
  // Nothing to say draws nothing; a tiny picture is not written past.
  std::vector<std::uint32_t> small(16 * 10, 0xFF808080u);
  platform::draw_osd("", small.data(), 16, 10);
  EXPECT_EQ(small, std::vector<std::uint32_t>(16 * 10, 0xFF808080u));
  platform::draw_osd("a long message", small.data(), 16, 10);
}

}  // namespace
