// The whole intro through the live feed, with a fake audio device taking
// buffers eight times faster than real time: the voice does what it does on
// the virtual clock, step for step, and the device takes the golden WAV
// (tests/golden/sound.wav.gz), sample for sample.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "intro/program.h"
#include "platform/virtual/virtual_host.h"
#include "services/program/program.h"
#include "services/sound/sound.h"
#include "services/sound/synth.h"
#include "services/sound/voice.h"
#include "tests/golden_support.h"
#include "tests/live_feed_fixture.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Played {
  int status = -1;
  sound::VoiceLog log;
};

Played play(core::Host& host) {
  Played p;
  sound::the_voice().set_listener(&p.log);
  p.status = intro::run(host);
  sound::the_voice().set_listener(nullptr);
  return p;
}

class LiveRunTest : public test_support::TempDirTest {};

TEST_F(LiveRunTest, TheDeviceTakesTheGoldenSound) {
  golden::Wav want;
  ASSERT_EQ(golden::read_wav_gz(PROJECT_DIR "/tests/golden/sound.wav.gz", want), "");
  fs::copy_file(PROJECT_DIR "/assets/Titel.dat", dir_ / "Titel.dat");
  const fs::path old = fs::current_path();
  fs::current_path(dir_);
  platform::VirtualHost virtual_host;
  const Played expected = play(virtual_host);
  const core::Periods end = virtual_host.now();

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

  // The run's samples as the device took them, against the golden WAV.
  std::vector<std::int16_t> heard;
  for (float v : fake.heard())
    heard.push_back(sound::to_pcm16(v));
  // The last samples the device took lie beyond the run's end (silent); the
  // run's own are all there.
  ASSERT_GE(heard.size(), want.samples.size() - sound::SquareSynth::kHalfWidth);
  heard.resize(std::min(heard.size(), want.samples.size()));
  want.samples.resize(heard.size());
  const std::string d = golden::compare_samples(want.samples, heard, want.rate);
  if (!d.empty()) ADD_FAILURE() << d;

  ASSERT_GT(host.shown.size(), 100u);
}

}  // namespace
