// The live feed on real threads: a fake audio device takes the sound while
// the scene plays tones, waits and pictures.  The timeline must be the
// virtual clock's, the sound the offline render's to the sample, each
// picture shown once its moment is heard and never before; a device that
// stalls holds picture and sound together, and one that keeps no time hands
// time to the steady clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/virtual/virtual_host.h"
#include "services/screen/screen.h"
#include "services/sound/sound.h"
#include "services/sound/voice.h"
#include "tests/live_feed_fixture.h"

namespace {

using core::Periods;
using test_support::Clock;
using test_support::DevicePlan;
using test_support::FakeDevice;
using test_support::FeedHost;
using test_support::TestClock;
using namespace std::chrono_literals;

constexpr int kScreens = 12;
// A picture goes up early by as long as showing one has lately taken, at
// most a refresh (here: the test clock's steps while a picture went up).
constexpr Periods kLead = core::kRefreshPeriods;

struct SceneRun {
  std::vector<Periods> at;  // screen k (1..kScreens) stands from at[k - 1]
  sound::VoiceLog log;
};

// Twelve screens, each with a tone and standing for five ticks: 3.3 s, so
// that the scene, which may run a second ahead of the sound, is still
// playing when the device stalls or the pause comes.
void play_scene(core::Host& host, SceneRun& run) {
  sound::the_voice().set_listener(&run.log);
  host.attach_voice(sound::the_voice());
  core::set_host(&host);
  sound::reset_sound();
  host.open_display();
  screen::Screen& s = screen::the_screen();
  for (int k = 1; k <= kScreens; ++k) {
    s.pixels.fill(static_cast<std::uint8_t>(k));
    run.at.push_back(host.now());
    host.present(s);
    sound::sound_tone(300 + 50 * k, 1.0f);
    sound::delay_seconds(0.25f);
  }
  sound::finish_sound();
  host.close_display();
  core::set_host(nullptr);
  sound::the_voice().set_listener(nullptr);
}

const SceneRun& virtual_run() {
  static const SceneRun run = [] {
    SceneRun r;
    platform::VirtualHost host;
    play_scene(host, r);
    return r;
  }();
  return run;
}

// The samples the device took are the offline render of the virtual run's
// output changes, as far as they go.
void expect_sound_exact(const std::vector<float>& heard, std::size_t at_least) {
  const auto& changes = virtual_run().log.changes;
  const std::vector<std::int16_t> offline =
      sound::render_run(changes, core::time_of_sample(static_cast<std::int64_t>(heard.size())));
  ASSERT_GE(heard.size(), at_least);
  const std::size_t n = std::min(offline.size(), heard.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < n; ++i)
    differ += sound::to_pcm16(heard[i]) != offline[i];
  EXPECT_EQ(differ, 0u) << "of " << n << " samples";
}

struct Case {
  const char* name;
  DevicePlan plan;
  bool steady;  // time ends up following the steady clock
};
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class LiveFeedTest : public ::testing::TestWithParam<Case> {};

TEST_P(LiveFeedTest, PlaysTheVirtualTimelineWithPicturesWhenHeard) {
  const Case& c = GetParam();
  const SceneRun& expected = virtual_run();
  platform::LiveFeed::Device device;  // 48000 Hz, buffers and latency of 512
  TestClock clock;
  FeedHost host(device, clock);
  FakeDevice fake(host.feed, clock, c.plan);
  SceneRun got;
  play_scene(host, got);
  fake.stop();

  EXPECT_EQ(host.feed.steady(), c.steady);
  EXPECT_EQ(got.at, expected.at) << "the same moments as on the virtual clock";
  EXPECT_EQ(got.log.changes, expected.log.changes);
  EXPECT_EQ(got.log.started.size(), expected.log.started.size());
  // All of it while the device kept time; what it took before it stopped
  // keeping time otherwise.
  const std::size_t whole =
      static_cast<std::size_t>(core::step_sample(expected.log.changes.back().step));
  expect_sound_exact(fake.heard(), c.steady ? 0 : whole);

  // Every screen shown, in order, none before its moment was heard (while
  // the device plays: a sample is heard a buffer after its call), but for
  // the lead.
  std::vector<int> order;
  for (const test_support::Shown& s : host.shown) {
    order.push_back(s.first_pixel);
    ASSERT_GE(s.first_pixel, 1);
    if (!c.steady) {
      EXPECT_GE(fake.heard_at(s.when, device.latency) + kLead, expected.at[s.first_pixel - 1])
          << "screen " << int(s.first_pixel);
    }
  }
  std::vector<int> all(kScreens);
  for (int k = 0; k < kScreens; ++k)
    all[k] = k + 1;
  EXPECT_EQ(order, all);
  // Time never runs further ahead of what is heard than the feed allows.
  const Periods allowance =
      core::time_of_sample(host.feed.lookahead() + device.buffer + device.latency) +
      core::kStepPeriods;
  int ahead = 0;
  for (const test_support::Serviced& s : host.serviced) {
    const Periods heard = c.steady ? s.heard : fake.heard_at(s.when, device.latency);
    if (heard >= 0) ahead += s.now - heard > allowance;
  }
  EXPECT_EQ(ahead, 0) << "times the scene ran too far ahead, of " << host.serviced.size();
}

const Case kCases[] = {
    {"keeps_time", {}, false},
    {"starts_late", {.start_after = 300ms}, false},
    // Calls up to 60 ms late (a busy machine) are no drift: the samples
    // taken keep time with the clock.
    {"calls_late", {.late = 60ms}, false},
    {"five_percent_fast", {.speed = 1.05}, true},
    {"five_percent_slow", {.speed = 0.95}, true},
    {"stops", {.stop_at = 400ms}, true},
    {"never_starts", {.idle_pace = 2, .start_after = 60s}, true},
    {"goes_away", {.gone_at = 400ms}, true},
};
INSTANTIATE_TEST_SUITE_P(Devices, LiveFeedTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LiveFeedStallTest, AStalledDeviceHoldsPictureAndSoundTogether) {
  const SceneRun& expected = virtual_run();
  platform::LiveFeed::Device device;
  TestClock clock;
  FeedHost host(device, clock);
  FakeDevice fake(host.feed, clock, {.stall_at = 600ms, .stall_for = 500ms});
  SceneRun got;
  play_scene(host, got);
  fake.stop();

  ASSERT_GE(fake.position_at_stall, 0);
  EXPECT_FALSE(host.feed.steady()) << "a stall of half a second is waited out";
  EXPECT_EQ(got.at, expected.at);
  EXPECT_EQ(got.log.changes, expected.log.changes);
  // Nothing skipped: the sound goes on where it stopped.
  expect_sound_exact(fake.heard(),
                     static_cast<std::size_t>(core::step_sample(expected.log.changes.back().step)));

  // While the device is silent, time stands within the lookahead of what it
  // took, and the picture at what had been heard.
  const Clock::time_point from = fake.stall_began + 20ms, to = fake.stall_ended;
  const Periods time_limit =
      core::time_of_sample(fake.position_at_stall + host.feed.lookahead()) + core::kStepPeriods;
  const Periods heard_limit = core::time_of_sample(fake.position_at_stall - device.latency);
  int serviced_during = 0;
  for (const test_support::Serviced& s : host.serviced) {
    if (s.when <= from || s.when >= to) continue;
    ++serviced_during;
    EXPECT_LE(s.now, time_limit);
  }
  EXPECT_GT(serviced_during, 10) << "the scene kept servicing its display while held";
  int before = 0, after = 0;
  for (const test_support::Shown& s : host.shown) {
    const Periods at = expected.at[s.first_pixel - 1];
    EXPECT_GE(fake.heard_at(s.when, device.latency) + kLead, at) << "never before it is heard";
    if (s.when > from && s.when < to) {
      EXPECT_LE(at, heard_limit) << "nothing beyond what was heard as the device stalled";
    }
    before += s.when <= from;
    after += s.when >= to;
  }
  EXPECT_GT(before, 0);
  EXPECT_GT(after, 0);
  ASSERT_EQ(host.shown.size(), static_cast<std::size_t>(kScreens)) << "every screen shown once";
  for (int k = 0; k < kScreens; ++k)
    EXPECT_EQ(host.shown[k].first_pixel, k + 1);
}

// A device that hangs (no more calls, as when its sound server is stopped)
// holds the picture for the two seconds it is waited for; then the picture
// goes on with the steady clock.
TEST(LiveFeedStallTest, AHungDeviceHoldsThePictureTwoSecondsThenItGoesOn) {
  platform::LiveFeed::Device device;
  TestClock clock;
  FeedHost host(device, clock);
  FakeDevice fake(host.feed, clock, {.idle_pace = 4, .stop_at = 300ms});
  SceneRun got;
  play_scene(host, got);
  fake.stop();

  EXPECT_TRUE(host.feed.steady());
  ASSERT_GE(host.shown.size(), 2u);
  Clock::duration longest{};
  for (std::size_t i = 1; i < host.shown.size(); ++i)
    longest = std::max(longest, host.shown[i].when - host.shown[i - 1].when);
  EXPECT_GE(longest, 1500ms) << "the picture is held while the device may still play on";
  EXPECT_LE(longest, 3s) << "a hung device is given up after two seconds";
  EXPECT_EQ(host.shown.back().first_pixel, kScreens) << "the scene went on to its end";
}

// A device that stops for three seconds is given up (said on standard
// error), and said again when it plays on.
TEST(LiveFeedStallTest, ADeviceGivenUpIsSaidToPlayAgain) {
  platform::LiveFeed::Device device;
  TestClock clock;
  FeedHost host(device, clock);
  testing::internal::CaptureStderr();
  FakeDevice fake(host.feed, clock, {.idle_pace = 4, .stall_at = 300ms, .stall_for = 3s});
  SceneRun got;
  play_scene(host, got);
  fake.stop();
  const std::string said = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(host.feed.steady());
  const std::size_t stopped = said.find(std::string(program_invocation_short_name) +
                                        ": the audio device stopped; playing silently\n");
  const std::size_t again =
      said.find(std::string(program_invocation_short_name) + ": the audio device plays again");
  EXPECT_NE(stopped, std::string::npos) << said;
  EXPECT_NE(again, std::string::npos) << said;
  EXPECT_LT(stopped, again) << said;
}

// A device that reports what is heard (a sound server's latency, here three
// buffers, not the one buffer assumed without a report): each picture is
// shown once its moment is heard by that report (but for the lead; taken
// from the one buffer it would be two buffers, 21 ms, early), and within a
// refresh and one of the device's calls after it.
TEST(LiveFeedReportTest, PicturesFollowTheReportedLatency) {
  const SceneRun& expected = virtual_run();
  platform::LiveFeed::Device device;
  device.reports_position = true;
  constexpr int kLatency = 3 * 512;
  TestClock clock;
  FeedHost host(device, clock);
  FakeDevice fake(host.feed, clock, {.reported_latency = kLatency});
  SceneRun got;
  play_scene(host, got);
  fake.stop();

  EXPECT_FALSE(host.feed.steady());
  ASSERT_EQ(host.shown.size(), static_cast<std::size_t>(kScreens));
  const Periods call = core::time_of_sample(device.buffer);
  for (const test_support::Shown& s : host.shown) {
    const Periods at = expected.at[s.first_pixel - 1];
    const Periods heard = fake.heard_at(s.when, kLatency);
    EXPECT_GE(heard + kLead, at) << "screen " << int(s.first_pixel) << " not before it is heard";
    EXPECT_LE(heard, at + core::kRefreshPeriods + call)
        << "screen " << int(s.first_pixel) << " not later than a refresh after";
  }
}

// A device written only as far as the scene has made sound, as a sound
// server's stream: it stands until the first sound, and at the end it runs
// empty while its last samples still play.  Every picture follows what is
// heard, the sound is whole, and the display closes once the last sample is
// heard, not when the feed's limit for the end runs out.
TEST(LiveFeedReportTest, AStreamRunEmptyPlaysOutItsLastSamples) {
  const SceneRun& expected = virtual_run();
  platform::LiveFeed::Device device;
  device.reports_position = true;
  constexpr int kLatency = 3 * 512;
  TestClock clock;
  FeedHost host(device, clock);
  FakeDevice fake(host.feed, clock, {.reported_latency = kLatency, .waits_for_sound = true});
  SceneRun got;
  play_scene(host, got);
  fake.stop();

  EXPECT_FALSE(host.feed.steady());
  EXPECT_EQ(got.log.changes, expected.log.changes);
  expect_sound_exact(fake.heard(),
                     static_cast<std::size_t>(core::step_sample(expected.log.changes.back().step)));
  ASSERT_EQ(host.shown.size(), static_cast<std::size_t>(kScreens));
  const Periods call = core::time_of_sample(device.buffer);
  for (const test_support::Shown& s : host.shown) {
    const Periods at = expected.at[s.first_pixel - 1];
    const Periods heard = fake.heard_at(s.when, kLatency);
    EXPECT_GE(heard + kLead, at) << "screen " << int(s.first_pixel) << " not before it is heard";
    EXPECT_LE(heard, at + core::kRefreshPeriods + call)
        << "screen " << int(s.first_pixel) << " not later than a refresh after";
  }
  // Standing at the end instead, the display waits out the feed's limit.
  EXPECT_TRUE(host.feed.stats().end_heard) << "the display waited for nothing at the end";
}

// Paused on the scene thread (as the window's Space key does) for 400 ms:
// time, sound and picture stand, then go on with nothing skipped; with a
// device, and on the steady clock.
TEST(LiveFeedPauseTest, APauseStopsTimeSoundAndPictureTogether) {
  for (const bool steady : {false, true}) {
    SCOPED_TRACE(steady ? "steady clock" : "device");
    const SceneRun& expected = virtual_run();
    platform::LiveFeed::Device device;
    TestClock clock;
    FeedHost host(device, clock);
    if (steady) host.feed.use_steady_clock("");
    // Without a device the clock runs on by itself.
    std::optional<FakeDevice> fake;
    fake.emplace(host.feed, clock, steady ? DevicePlan{.start_after = 1h} : DevicePlan{});
    const Clock::time_point start = clock.now();
    Clock::time_point paused_at{}, resumed_at{};
    Periods now_at_pause = 0, heard_at_pause = 0;
    host.on_service = [&] {
      const Clock::time_point now = clock.now();
      if (paused_at == Clock::time_point{} && now - start > 600ms) {
        host.feed.set_paused(true);
        paused_at = now;
        now_at_pause = host.feed.now();
        heard_at_pause = host.feed.heard();
      } else if (resumed_at == Clock::time_point{} && paused_at != Clock::time_point{} &&
                 now - paused_at > 400ms) {
        host.feed.set_paused(false);
        resumed_at = now;
      }
    };
    SceneRun got;
    play_scene(host, got);
    fake->stop();

    ASSERT_NE(resumed_at, Clock::time_point{});
    EXPECT_EQ(host.feed.steady(), steady);
    EXPECT_EQ(got.at, expected.at);
    EXPECT_EQ(got.log.changes, expected.log.changes);
    if (!steady) {
      expect_sound_exact(fake->heard(), static_cast<std::size_t>(
                                            core::step_sample(expected.log.changes.back().step)));
    }
    const Periods lookahead =
        core::time_of_sample(host.feed.lookahead() + device.buffer) + core::kStepPeriods;
    int during = 0;
    for (const test_support::Serviced& s : host.serviced) {
      if (s.when <= paused_at + 5ms || s.when >= resumed_at) continue;
      ++during;
      EXPECT_LE(s.now, now_at_pause + lookahead) << "time stands";
      EXPECT_LE(s.heard, heard_at_pause + lookahead) << "what is heard stands";
    }
    // The scene went on servicing while paused (how often depends on the
    // machine's load; a few times is enough to see that nothing moved).
    EXPECT_GE(during, 2);
    for (const test_support::Shown& s : host.shown) {
      if (s.when > paused_at + 5ms && s.when < resumed_at) {
        EXPECT_LE(expected.at[s.first_pixel - 1], heard_at_pause + lookahead)
            << "no picture beyond the pause";
      }
    }
    ASSERT_EQ(host.shown.size(), static_cast<std::size_t>(kScreens)) << "every screen shown once";
  }
}

}  // namespace
