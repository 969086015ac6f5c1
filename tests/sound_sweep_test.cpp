// The rendered sound of a whole run: the top of the rising sweep, where the
// tones change every three steps, stays clean across the changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>
#include <vector>

#include "intro/program.h"
#include "platform/virtual/virtual_host.h"
#include "services/sound/sound.h"
#include "services/sound/synth.h"
#include "services/sound/voice.h"
#include "tests/spectrum.h"

namespace {

namespace fs = std::filesystem;

TEST(SoundSweep, TheLastTwelveTonesOfTheRisingSweepAreCleanAcrossTheirChanges) {
  fs::current_path(fs::path(PROJECT_DIR) / "assets");
  platform::VirtualHost host(false);
  sound::VoiceLog log;
  sound::the_voice().set_listener(&log);
  ASSERT_EQ(intro::run(host), program::kExitOk);
  sound::the_voice().set_listener(nullptr);
  const std::vector<std::int16_t> wav = sound::render_run(log.changes, host.now());

  // The last 12 entries are the sweep's 9450..10000 Hz: 3 steps each, back to back.
  ASSERT_GE(log.started.size(), 12u);
  const std::span last(log.started.end() - 12, log.started.end());
  double low = 1e9, high = 0;
  for (std::size_t k = 0; k < last.size(); ++k) {
    ASSERT_EQ(last[k].entry.tone_steps, 3u) << k;
    ASSERT_EQ(last[k].step, last[0].step + 3 * static_cast<std::int64_t>(k)) << k;
    const double hz = 1193182.0 / last[k].entry.divisor;
    low = std::min(low, hz), high = std::max(high, hz);
  }
  EXPECT_NEAR(low, 9469.7, 0.1);    // divisor 126
  EXPECT_NEAR(high, 10026.7, 0.1);  // divisor 119
  const auto from = static_cast<std::size_t>(sound::step_sample(last[0].step));
  const auto to = static_cast<std::size_t>(sound::step_sample(last[0].step + 36));
  ASSERT_LE(to, wav.size());
  const std::span stretch(wav.begin() + static_cast<std::ptrdiff_t>(from),
                          wav.begin() + static_cast<std::ptrdiff_t>(to));
  // The band, 9 to 10.5 kHz, holds the tones and the sidebands that the
  // changes of frequency make by themselves: an ideal square (here a sine,
  // its only harmonic below 24 kHz) whose phase runs on across the changes
  // measures 45.6 dB, one that restarts at each change 16.4 dB.
  const double db = test_support::band_over_rest_db(stretch, sound::kSampleRate, 9000, 10500);
  EXPECT_GE(db, 40) << "the tones over everything else";
  std::printf("tones over the rest: %.1f dB\n", db);
}

}  // namespace
