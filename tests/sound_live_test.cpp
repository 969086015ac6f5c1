// The live path: an audio thread renders and steps the voice while the scene
// thread plays music, tones and delays through a host built on LiveClock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/live/live_clock.h"
#include "services/sound/sound.h"
#include "services/sound/synth.h"
#include "services/sound/voice.h"

namespace {

using namespace std::chrono_literals;
using platform::Periods;

// The smallest live host: waits go through the clock; nothing is shown.
class ClockHost final : public platform::Host {
 public:
  explicit ClockHost(platform::LiveClock& clock) : clock_(clock) {}
  Periods now() override { return clock_.now(); }
  void wait(Periods deadline, const std::function<bool()>& done) override {
    while (!clock_.wait_some(deadline, done, 5ms))
      ++slices;
  }
  void attach_voice(sound::Voice& voice) override { clock_.attach_voice(voice); }
  void open_display() override {}
  void present(const screen::Screen&) override {}
  void refresh(const screen::Screen&) override {}
  void close_display() override {}
  void poll_input() override {}
  void write_console(std::string_view) override {}
  int slices = 0;

 private:
  platform::LiveClock& clock_;
};

// Filled on the audio (or stepping) thread; read once that thread has ended.
using Log = sound::VoiceLog;

// What the scene plays, in both tests.
struct Scene {
  Periods delay_from = 0, delay_to = 0;
  void play() {
    sound::reset_sound();
    sound::play_music("O0L60CDADC");
    for (int i = 1; i <= 30; ++i)
      sound::sound_tone(300 * i, 0.1f);
    delay_from = platform::host().now();
    sound::delay_seconds(0.1f);  // 2 ticks
    delay_to = platform::host().now();
    sound::finish_sound();
  }
};

void check_played(const Log& log, const Scene& scene) {
  ASSERT_EQ(log.started.size(), 35u);
  for (int i = 1; i < 5; ++i)
    EXPECT_EQ(log.started[i].step, log.started[i - 1].step + 19) << i;
  for (std::size_t i = 5; i < log.started.size(); ++i) {
    const sound::SoundEntry& prev = log.started[i - 1].entry;
    // In order, never overlapping: each begins once the one before has ended.
    EXPECT_GE(log.started[i].step, log.started[i - 1].step + prev.tone_steps + prev.gap_steps) << i;
    EXPECT_EQ(log.started[i].entry.divisor, 1193182 / (300 * (i - 4))) << i;
    EXPECT_EQ(log.started[i].entry.tone_steps, 3u) << i;
  }
  EXPECT_GE(scene.delay_to, platform::next_tick_after(scene.delay_from) + platform::kTickPeriods);
  EXPECT_EQ(sound::the_voice().state(), sound::VoiceState::stopped);
}

class LiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_host(&host_);
    host_.attach_voice(sound::the_voice());
    sound::the_voice().set_listener(&log_);
  }
  void TearDown() override {
    sound::the_voice().set_listener(nullptr);
    platform::set_host(nullptr);
  }
  platform::LiveClock clock_;
  ClockHost host_{clock_};
  Log log_;
};

TEST_F(LiveTest, AudioThreadDrivesTheVoiceWhileTheScenePlays) {
  std::atomic<bool> stop{false};
  std::vector<float> heard;
  heard.reserve(48000 * 30);
  std::thread audio([&] {
    std::vector<float> buffer(512);
    while (!stop.load()) {
      clock_.render(buffer);
      heard.insert(heard.end(), buffer.begin(), buffer.end());
      std::this_thread::sleep_for(2ms);  // about five times real time
    }
  });
  Scene scene;
  scene.play();
  stop = true;
  audio.join();
  check_played(log_, scene);

  // What came out of the callback is what the offline renderer makes of the
  // voice's output changes, sample for sample.
  ASSERT_FALSE(log_.changes.empty());
  const std::vector<std::int16_t> offline =
      sound::render_run(log_.changes, static_cast<Periods>(heard.size()) * 1193182 / 48000);
  const std::size_t n = std::min(offline.size(), heard.size());
  ASSERT_GT(n, static_cast<std::size_t>(sound::step_sample(log_.changes.back().step)));
  std::size_t differ = 0;
  for (std::size_t i = 0; i < n; ++i)
    differ += sound::to_pcm16(heard[i]) != offline[i];
  EXPECT_EQ(differ, 0u);
}

TEST_F(LiveTest, SteadyClockDrivesTheVoiceSilently) {
  clock_.use_steady_clock();
  Scene scene;
  scene.play();
  check_played(log_, scene);
  std::vector<float> buffer(64, 1.0f);
  clock_.render(buffer);
  for (float s : buffer)
    EXPECT_EQ(s, 0.0f);
}

// Pausing from another thread: the buffers rendered while paused are silent
// and leave the clock where it was; the others are, sample for sample, what
// an uninterrupted run makes.
TEST_F(LiveTest, PausedTheClockStandsStillAndGoesOnWhereItStopped) {
  std::atomic<bool> stop{false};
  std::vector<float> heard;
  heard.reserve(48000 * 30);
  int paused_buffers = 0, noisy_paused = 0;
  std::thread audio([&] {
    std::vector<float> buffer(512);
    while (!stop.load()) {
      const Periods before = clock_.now();
      clock_.render(buffer);
      if (clock_.now() == before) {
        ++paused_buffers;
        for (float v : buffer)
          noisy_paused += v != 0.0f;
      } else {
        heard.insert(heard.end(), buffer.begin(), buffer.end());
      }
      std::this_thread::sleep_for(2ms);
    }
  });
  std::thread pauser([&] {
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(40ms);
      clock_.set_paused(true);
      std::this_thread::sleep_for(30ms);
      clock_.set_paused(false);
    }
  });
  Scene scene;
  scene.play();
  pauser.join();
  stop = true;
  audio.join();
  check_played(log_, scene);
  EXPECT_GT(paused_buffers, 0);
  EXPECT_EQ(noisy_paused, 0);
  const std::vector<std::int16_t> offline =
      sound::render_run(log_.changes, static_cast<Periods>(heard.size()) * 1193182 / 48000);
  const std::size_t n = std::min(offline.size(), heard.size());
  ASSERT_GT(n, static_cast<std::size_t>(sound::step_sample(log_.changes.back().step)));
  std::size_t differ = 0;
  for (std::size_t i = 0; i < n; ++i)
    differ += sound::to_pcm16(heard[i]) != offline[i];
  EXPECT_EQ(differ, 0u);
}

TEST_F(LiveTest, PausedTheSteadyClockStandsStill) {
  using std::chrono::steady_clock;
  clock_.use_steady_clock();
  std::this_thread::sleep_for(20ms);
  clock_.set_paused(true);
  const Periods stopped = clock_.now();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(clock_.now(), stopped);
  const auto resumed = steady_clock::now();
  clock_.set_paused(false);
  std::this_thread::sleep_for(20ms);
  const Periods later = clock_.now();
  const auto since =
      std::chrono::duration_cast<std::chrono::microseconds>(steady_clock::now() - resumed);
  // Only the time since the resume counts, not the pause.
  EXPECT_GT(later, stopped);
  EXPECT_LE(later - stopped, since.count() * 1193182 / 1'000'000 + platform::kStepPeriods);
}

}  // namespace
