// The whole intro through the live feed, with a fake audio device taking
// buffers eight times faster than real time: the voice does what it does on
// the virtual clock, step for step, and the device takes the recorder's
// sound, sample for sample; every picture goes up in the order of its moment.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/virtual/virtual_host.h"
#include "services/program/program.h"
#include "services/sound/sound.h"
#include "services/sound/synth.h"
#include "services/sound/voice.h"
#include "tests/live_feed_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Played {
  int status = -1;
  sound::VoiceLog log;
};

Played play(platform::Host& host) {
  Played p;
  sound::the_voice().set_listener(&p.log);
  p.status = program::run_program(host);
  sound::the_voice().set_listener(nullptr);
  return p;
}

TEST(LiveRunTest, TheDeviceTakesTheRecordersSound) {
  const fs::path old = fs::current_path();
  fs::current_path(fs::path(PROJECT_DIR) / "assets");
  platform::VirtualHost virtual_host;
  const Played expected = play(virtual_host);
  const platform::Periods end = virtual_host.now();

  platform::LiveFeed::Device device;
  device.keeps_time = false;
  test_support::FeedHost host(device);
  test_support::FakeDevice fake(host.feed, {.speed = 8.0});
  const Played got = play(host);
  fake.stop();
  fs::current_path(old);

  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(expected.status, 0);
  ASSERT_EQ(got.log.started.size(), 408u);
  ASSERT_EQ(got.log.started.size(), expected.log.started.size());
  for (std::size_t i = 0; i < got.log.started.size(); ++i) {
    EXPECT_EQ(got.log.started[i].step, expected.log.started[i].step) << "sound " << i;
    EXPECT_EQ(got.log.started[i].entry.divisor, expected.log.started[i].entry.divisor) << i;
  }
  EXPECT_EQ(got.log.changes, expected.log.changes);
  EXPECT_EQ(host.now(), end) << "the run ends at the recorder's moment";

  // The run's samples as the device took them, against the recorder's WAV
  // (the offline render of the virtual run).
  const std::vector<std::int16_t> wav = sound::render_run(expected.log.changes, end);
  const std::vector<float>& heard = fake.heard();
  ASSERT_GE(heard.size() + 2 * sound::SquareSynth::kHalfWidth + 100, wav.size())
      << "the device took the run to its end";
  std::size_t differ = 0, first = 0;
  const std::size_t n = std::min(heard.size(), wav.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (sound::to_pcm16(heard[i]) != wav[i] && differ++ == 0) first = i;
  }
  EXPECT_EQ(differ, 0u) << "the first at sample " << first << " of " << n;

  ASSERT_GT(host.shown.size(), 100u);
}

}  // namespace
