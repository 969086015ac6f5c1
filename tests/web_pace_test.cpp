// The page's pace for the live player without a browser: a stand-in page
// plays 256 frames at each report, the fed samples and then silence, and
// hears them a fixed latency later; each picture must go up once its moment is heard and by
// the report after, the end must show the last picture when it is heard,
// and the player's pause must stop the page's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "core/time.h"
#include "platform/live/player.h"
#include "platform/web/web_pace.h"
#include "services/reset.h"
#include "services/screen/screen.h"
#include "services/text/keyboard.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr std::int64_t kReport = 256;    // samples a report plays on
constexpr std::int64_t kLatency = 4800;  // 100 ms from played to heard

class StandInPage final : public platform::PageClock {
 public:
  double heard_sample() override {
    if (frames_ == 0) return -1;
    // In an animation frame: what is heard when that frame is seen.
    const std::int64_t ahead = in_frame_ ? refresh_ : 0;
    return static_cast<double>(std::clamp<std::int64_t>(frames_ - kLatency + ahead, 0, played_));
  }
  // With refresh_ 0, no animation frames: each picture goes up when its
  // moment is heard.
  double refresh_samples() override { return static_cast<double>(refresh_); }
  void next_report() override { play(); }
  void idle(std::chrono::milliseconds /*limit*/) override {
    ++idles_;
    if (on_idle_) on_idle_();
    const bool paused = !running_.empty() && !running_.back();
    if (plays_on_ && !paused) play();
  }
  void send_feed(const std::vector<platform::OutputChange>& /*changes*/,
                 std::int64_t renderable) override {
    renderable_ = renderable;
  }
  void set_running(bool running) override { running_.push_back(running); }
  void sound_fed() override { fed_ = true; }

  // The device plays from the first sample fed on, with silence once the
  // samples fed run out.
  void play() {
    ASSERT_NE(pace_, nullptr);
    const std::int64_t n = std::clamp<std::int64_t>(renderable_ - played_, 0, kReport);
    if (frames_ == 0 && n == 0) return;
    const std::int64_t before = frames_;
    frames_ += kReport;
    played_ += n;
    pace_->rendered(played_);
    // The display's frames, every refresh_ samples of the device's clock.
    if (refresh_ > 0 && frames_ / refresh_ != before / refresh_) {
      in_frame_ = true;
      pace_->frame();
      in_frame_ = false;
      ++frame_count_;
    }
  }

  platform::WebPace* pace_ = nullptr;
  std::int64_t renderable_ = 0;
  std::int64_t played_ = 0;   // samples of the run
  std::int64_t frames_ = 0;   // frames played since the first sample
  bool plays_on_ = true;      // the sound goes on playing at the end
  bool fed_ = false;          // told the sound is all fed
  std::int64_t refresh_ = 0;  // samples between animation frames; 0: none
  bool in_frame_ = false;     // in a frame's callback
  int frame_count_ = 0;
  int idles_ = 0;
  std::vector<bool> running_;
  std::function<void()> on_idle_;  // the user, at each wait
};

struct Drawn {
  core::Periods at;     // the picture's moment
  core::Periods heard;  // what was heard when it went up (in a frame: when it is seen)
  bool in_frame;        // put up in an animation frame's callback
};

class Canvas final : public platform::live::Device {
 public:
  Canvas(const platform::WebPace& pace, StandInPage& page) : pace_(pace), page_(page) {}
  bool draw(const screen::Screen& /*shown*/) override {
    const double heard = page_.heard_sample();
    drawn_.push_back(
        {pace_.shown_at(),
         heard < 0 ? -1 : core::time_of_sample(static_cast<std::int64_t>(heard), kRate),
         page_.in_frame_});
    return true;
  }
  void poll_keys(platform::live::Player& /*player*/) override {}
  void idle(std::chrono::milliseconds limit) override { page_.idle(limit); }

  const platform::WebPace& pace_;
  StandInPage& page_;
  std::vector<Drawn> drawn_;
};

class WebPaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services::reset_state();
    text::key_queue().clear();
    page_.pace_ = &pace_;
    player_.opened();
  }
  // Forty pictures, each standing for one refresh (a pixel moves).
  void play_pictures() {
    for (int i = 0; i < 40; ++i) {
      screen_.set(i, 0, 15);
      player_.refresh(screen_);
    }
  }

  StandInPage page_;
  platform::WebPace pace_{kRate, page_};
  Canvas canvas_{pace_, page_};
  platform::live::Player player_{pace_, canvas_, platform::live::Status{}};
  screen::Screen screen_;
};

TEST_F(WebPaceTest, EachPictureGoesUpWhenHeardAndByTheNextReport) {
  play_pictures();
  player_.closing(500ms);
  EXPECT_TRUE(page_.fed_);
  ASSERT_EQ(canvas_.drawn_.size(), 40U);
  const core::Periods report = core::time_of_sample(kReport, kRate);
  for (const Drawn& d : canvas_.drawn_) {
    EXPECT_LE(d.at, d.heard) << "up before it was heard";
    EXPECT_GT(d.at, d.heard - report) << "up a report late or more";
  }
  // The end waited until the sound fed had been heard, the last picture
  // going up on its moment.
  EXPECT_GE(page_.heard_sample(), static_cast<double>(page_.renderable_));
  const platform::WebPace::Sync sync = pace_.sync();
  EXPECT_EQ(sync.shown, 40);
  EXPECT_GE(sync.min_ms, 0.0);
  EXPECT_LT(sync.max_ms, 1000.0 * kReport / kRate);
}

// Where the page draws by animation frames, what a frame shows is chosen in
// that frame: pictures go up in the frames' callbacks only, each within a
// refresh of its moment as heard when the frame is seen (which frame shows
// which of pictures briefer than a frame is PictureQueue's choice, tested
// on its own).
TEST_F(WebPaceTest, WhereThePageDrawsByFramesEachFrameShowsThePictureChosenForIt) {
  page_.refresh_ = kRate / 60;
  play_pictures();
  player_.closing(500ms);
  ASSERT_GT(page_.frame_count_, 20);
  ASSERT_GT(canvas_.drawn_.size(), 20U);
  const core::Periods refresh = core::time_of_sample(page_.refresh_, kRate);
  for (const Drawn& d : canvas_.drawn_) {
    EXPECT_TRUE(d.in_frame) << "the picture of " << d.at << " went up between frames";
    EXPECT_LT(std::abs(d.heard - d.at), refresh) << "the picture of " << d.at;
  }
  // The last picture stands: it went up.
  EXPECT_EQ(canvas_.drawn_.back().at, pace_.now() - core::kRefreshPeriods);
}

TEST_F(WebPaceTest, ASoundThatStopsAtTheEndShowsTheLastPictureAtOnce) {
  play_pictures();
  page_.plays_on_ = false;
  player_.closing(20ms);
  EXPECT_TRUE(page_.fed_);
  EXPECT_GE(page_.idles_, 1);
  ASSERT_FALSE(canvas_.drawn_.empty());
  EXPECT_EQ(canvas_.drawn_.back().at, pace_.now() - core::kRefreshPeriods);
  EXPECT_LT(canvas_.drawn_.back().heard, canvas_.drawn_.back().at);
}

TEST_F(WebPaceTest, ThePlayersPauseStopsAndStartsThePagesClock) {
  player_.command(platform::live::Command::pause);
  player_.command(platform::live::Command::pause);
  EXPECT_EQ(page_.running_, (std::vector<bool>{false, true}));
}

// The user pauses while the last sound plays out (and, the second time,
// presses Escape while paused): the wait for the sound stands with it, past
// the time a stopped sound is given, and the end comes once the sound fed has
// been heard; Escape ends it at once.
TEST_F(WebPaceTest, APauseInTheLastPlayOutHoldsTheEndUntilTheSoundIsHeard) {
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape while paused" : "resumed");
    StandInPage page;
    platform::WebPace pace(kRate, page);
    Canvas canvas(pace, page);
    platform::live::Player player(pace, canvas, platform::live::Status{});
    page.pace_ = &pace;
    player.opened();
    for (int i = 0; i < 40; ++i) {
      screen_.set(i, 0, 15);
      player.refresh(screen_);
    }
    int paused_idles = 0;
    page.on_idle_ = [&] {
      if (!page.fed_) return;
      if (!player.status().paused && paused_idles == 0) {
        player.command(platform::live::Command::pause);
      } else if (player.status().paused) {
        std::this_thread::sleep_for(1ms);
        if (++paused_idles < 30) return;
        if (escape) {
          player.command(platform::live::Command::quit);
          pace.stop();
        } else {
          player.command(platform::live::Command::pause);
        }
      }
    };
    player.closing(5ms);
    EXPECT_EQ(paused_idles, 30) << "the wait ended while paused";
    if (escape) {
      EXPECT_LT(page.heard_sample(), static_cast<double>(page.renderable_));
    } else {
      EXPECT_GE(page.heard_sample(), static_cast<double>(page.renderable_));
      EXPECT_EQ(pace.sync().shown, 40) << "every picture went up when heard";
    }
  }
}

}  // namespace
