// The rendered sound of a whole run: every entry of the sound log sounds in
// its own window of samples, and the top of the rising sweep, where the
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
#include "tests/sound_edges.h"
#include "tests/spectrum.h"

namespace {

namespace fs = std::filesystem;

// The default run, once: its sound log and its samples (as the recorder
// renders them at the clean voicing).
struct WholeRun {
  sound::VoiceLog log;
  std::vector<std::int16_t> wav;
};

const WholeRun& the_run() {
  static const WholeRun run = [] {
    WholeRun r;
    fs::current_path(fs::path(PROJECT_DIR) / "assets");
    platform::VirtualHost host(false);
    sound::the_voice().set_listener(&r.log);
    const int status = intro::run(host);
    sound::the_voice().set_listener(nullptr);
    EXPECT_EQ(status, program::kExitOk);
    r.wav = sound::render_run(r.log.changes, host.now());
    return r;
  }();
  return run;
}

TEST(SoundRun, EveryEntrySoundsForExactlyItsOwnSteps) {
  const WholeRun& run = the_run();
  std::vector<test_support::LoggedEntry> entries;
  for (const auto& s : run.log.started)
    entries.push_back({s.step, s.entry.divisor, s.entry.tone_steps, s.entry.gap_steps});
  ASSERT_EQ(entries.size(), 408u);
  const double a = sound::kAmplitude * 32767;
  const auto verdicts = test_support::check_entries(
      entries, run.wav, sound::kSampleRate, a, [](std::uint16_t d) { return sound::is_silent(d); });
  std::size_t passed = 0;
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    if (verdicts[i].pass) {
      ++passed;
      continue;
    }
    ADD_FAILURE() << "entry " << i << " (step " << entries[i].step << ", divisor "
                  << entries[i].divisor << ", " << entries[i].tone_steps << "+"
                  << entries[i].gap_steps << " steps): " << verdicts[i].why;
  }
  std::printf("entries that sound in their own windows: %zu/%zu\n", passed, verdicts.size());
}

TEST(SoundRun, TheLastTwelveTonesOfTheRisingSweepAreCleanAcrossTheirChanges) {
  const WholeRun& run = the_run();
  const sound::VoiceLog& log = run.log;
  const std::vector<std::int16_t>& wav = run.wav;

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
