// The virtual host: time moves only through waits and refreshes, and the
// voice is stepped at every step boundary passed, before the scene resumes.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/virtual/virtual_host.h"
#include "services/screen/screen.h"
#include "services/sound/voice.h"

namespace {

using core::kStepPeriods;
using core::Periods;
using sound::VoiceState;

struct Changes : sound::VoiceListener {
  void entry_started(std::int64_t, const sound::SoundEntry&) override {}
  void output_changed(std::int64_t step, std::uint16_t divisor) override {
    seen.emplace_back(step, divisor);
  }
  std::vector<std::pair<std::int64_t, std::uint16_t>> seen;
};

class VirtualHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    voice_.set_listener(&changes_);
    host_.attach_voice(voice_);
  }
  void TearDown() override { voice_.set_listener(nullptr); }
  // A tone of `steps` steps from the next step boundary on.
  void queue(std::uint32_t steps) { ASSERT_TRUE(voice_.append({1000, steps, 0})); }

  sound::Voice voice_;
  Changes changes_;
  platform::VirtualHost host_{false};
};

TEST_F(VirtualHostTest, WaitEndsAtItsDeadlineHavingSteppedTheVoice) {
  queue(5);  // sounds over steps 1..6
  host_.wait(3 * kStepPeriods + 5, {});
  EXPECT_EQ(host_.now(), 3 * kStepPeriods + 5);
  EXPECT_EQ(changes_.seen, (decltype(changes_.seen){{1, 1000}}));
  EXPECT_EQ(voice_.steps_left(), 3u);
  host_.wait(6 * kStepPeriods - 1, {});
  EXPECT_EQ(voice_.output(), 1000);
  // A wait that ends on a boundary resumes after the voice has processed it.
  host_.wait(6 * kStepPeriods, {});
  EXPECT_EQ(voice_.output(), 0);
  EXPECT_EQ(voice_.state(), VoiceState::idle);
  // A deadline in the past takes no time.
  host_.wait(0, {});
  EXPECT_EQ(host_.now(), 6 * kStepPeriods);
}

TEST_F(VirtualHostTest, DoneIsCheckedAtOnceThenAfterEachBoundary) {
  int checks = 0;
  host_.wait(core::kNever, [&] { return ++checks > 0; });
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(host_.now(), 0);

  queue(4);
  host_.wait(core::kNever, [&] { return voice_.output() != 0; });
  EXPECT_EQ(host_.now(), 1 * kStepPeriods);
  std::vector<Periods> at;
  host_.wait(core::kNever, [&] {
    at.push_back(host_.now());
    return voice_.state() != VoiceState::playing;
  });
  // Checked at once (step 1), then after boundaries 2..5; the tone ends at 5.
  EXPECT_EQ(at, (std::vector<Periods>{1 * kStepPeriods, 2 * kStepPeriods, 3 * kStepPeriods,
                                      4 * kStepPeriods, 5 * kStepPeriods}));
}

TEST_F(VirtualHostTest, StoppedVoiceSkipsAheadAndAnEndlessWaitThrows) {
  voice_.stop(0);
  std::vector<std::pair<Periods, Periods>> moves;
  host_.on_advance(
      [&](Periods from, Periods to, const screen::Screen&) { moves.emplace_back(from, to); });
  host_.wait(10 * core::kTickPeriods + 3, [] { return false; });
  EXPECT_EQ(host_.now(), 10 * core::kTickPeriods + 3);
  EXPECT_EQ(moves, (decltype(moves){{0, 10 * core::kTickPeriods + 3}}));
  EXPECT_THROW(host_.wait(core::kNever, [] { return false; }), std::logic_error);
  EXPECT_THROW(host_.wait(core::kNever, {}), std::logic_error);
}

TEST_F(VirtualHostTest, IdleVoiceCountsDownAtTickBoundaries) {
  // The voice starts idle (counts as running) and stops at the second tick.
  host_.wait(core::kTickPeriods, {});
  EXPECT_EQ(voice_.state(), VoiceState::idle);
  host_.wait(2 * core::kTickPeriods - 1, {});
  EXPECT_EQ(voice_.state(), VoiceState::idle);
  host_.wait(2 * core::kTickPeriods, {});
  EXPECT_EQ(voice_.state(), VoiceState::stopped);
}

TEST_F(VirtualHostTest, RefreshIsAPlainAdvanceWithTheVoiceStepped) {
  screen::Screen screen;
  std::vector<std::pair<Periods, Periods>> moves;
  host_.on_advance([&](Periods from, Periods to, const screen::Screen& s) {
    EXPECT_EQ(&s, &screen);
    moves.emplace_back(from, to);
  });
  queue(100);
  host_.refresh(screen);
  host_.refresh(screen);
  EXPECT_EQ(host_.now(), 2 * 17045);
  EXPECT_EQ(host_.refreshes(), 2);
  // 34090 periods: 16 boundaries passed, the tone began at the first.
  EXPECT_EQ(voice_.steps_left(), 100u - 15u);
  // The segments tile the time without gaps, none across a boundary.
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.front().first, 0);
  EXPECT_EQ(moves.back().second, 2 * 17045);
  for (std::size_t i = 0; i < moves.size(); ++i) {
    EXPECT_LT(moves[i].first, moves[i].second);
    EXPECT_LE((moves[i].second - 1) / kStepPeriods, moves[i].first / kStepPeriods);
    if (i > 0) {
      EXPECT_EQ(moves[i].first, moves[i - 1].second);
    }
  }
}

TEST_F(VirtualHostTest, DisplayConsolePresentsAndSteps) {
  testing::internal::CaptureStdout();
  platform::VirtualHost echoing(true);
  echoing.write_console("Error 5");
  echoing.write_console(std::string_view("\0\x8e", 2));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("Error 5\0\x8e", 9));
  EXPECT_EQ(echoing.console(), std::string("Error 5\0\x8e", 9));

  testing::internal::CaptureStdout();
  host_.write_console("quiet");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(host_.console(), "quiet");

  screen::Screen screen;
  EXPECT_FALSE(host_.display_open());
  host_.open_display();
  EXPECT_TRUE(host_.display_open());
  host_.present(screen);
  host_.present(screen);
  EXPECT_EQ(host_.presents(), 2);
  EXPECT_EQ(host_.now(), 0);  // presents take no time
  host_.close_display();
  EXPECT_FALSE(host_.display_open());

  std::vector<std::string> steps;
  host_.step_finished("before listening", screen);
  host_.on_step([&](std::string_view step, const screen::Screen& s) {
    EXPECT_EQ(&s, &screen);
    steps.emplace_back(step);
  });
  host_.step_finished("banner", screen);
  EXPECT_EQ(steps, (std::vector<std::string>{"banner"}));
  EXPECT_EQ(host_.voice(), &voice_);
}

}  // namespace
