// The output stage: the loudspeaker's response against its documented
// figures, the volume, the mute, and changes that glide.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "services/sound/output_stage.h"
#include "services/sound/synth.h"

namespace {

using sound::OutputSettings;
using sound::OutputStage;
using sound::Voicing;

std::vector<float> sine(double hz, std::size_t n, float amplitude = 0.25f) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i)
    s[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / 48000));
  return s;
}

double rms(const std::vector<float>& s, std::size_t from) {
  double sum = 0;
  for (std::size_t i = from; i < s.size(); ++i)
    sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(s.size() - from));
}

// The figures in output_stage.h (and the README), measured with sines.
TEST(SoundOutput, TheLoudspeakersResponseIsItsDocumentedOne) {
  const struct {
    double hz, db;
  } figures[] = {{100, -27.7}, {250, -10.0}, {500, 6.0},    {1000, 2.0},
                 {2000, 0.2},  {4000, -3.0}, {8000, -13.5}, {10000, -18.4}};
  for (const auto& f : figures) {
    OutputStage stage(48000, {Voicing::speaker, 100, false});
    const std::vector<float> in = sine(f.hz, 48000);
    std::vector<float> out = in;
    stage.process(out);
    const double db = 20 * std::log10(rms(out, 24000) / rms(in, 24000));  // settled
    EXPECT_NEAR(db, f.db, 0.1) << f.hz << " Hz";
  }
}

TEST(SoundOutput, TheCleanVoicingAtFullVolumeLeavesTheSamplesAlone) {
  OutputStage stage;
  std::vector<float> in = sine(440, 4800);
  in[10] = 1.0f, in[11] = -1.0f;
  std::vector<float> out = in;
  stage.process(out);
  EXPECT_EQ(out, in);
}

// Volume, mute and voicing set before the start hold from the first sample;
// set while playing they glide in over 5 ms (240 samples) without a jump.
TEST(SoundOutput, VolumeMuteAndVoicingGlide) {
  const struct {
    const char* what;
    OutputSettings start;
    void (*change)(OutputStage&);
    double gain_after;  // of a 1 kHz sine, once settled
  } cases[] = {
      {"volume 50 from the start", {Voicing::clean, 50, false}, nullptr, 0.25},
      {"volume 0 from the start", {Voicing::clean, 0, false}, nullptr, 0},
      {"muted from the start", {Voicing::clean, 100, true}, nullptr, 0},
      {"muted while playing", {}, [](OutputStage& s) { s.set_muted(true); }, 0},
      {"unmuted while playing",
       {Voicing::clean, 100, true},
       [](OutputStage& s) { s.set_muted(false); },
       1},
      {"toggled twice", {}, [](OutputStage& s) { s.toggle_muted(), s.toggle_muted(); }, 1},
      {"volume 10 while playing", {}, [](OutputStage& s) { s.set_volume(10); }, 0.01},
      {"volume out of range", {}, [](OutputStage& s) { s.set_volume(250); }, 1},
      {"speaker while playing",
       {},
       [](OutputStage& s) { s.set_voicing(Voicing::speaker); },
       std::pow(10, 2.0 / 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OutputStage stage(48000, c.start);
    const std::vector<float> in = sine(1000, 9600);
    std::vector<float> out = in;
    if (c.change) {
      // A second of the speaker's filters settled first, then the change.
      std::vector<float> before = sine(1000, 48000);
      stage.process(before);
      c.change(stage);
    }
    stage.process(out);
    EXPECT_NEAR(rms(out, 4800) / rms(in, 4800), c.gain_after, 0.01);
    // No step: a 1 kHz sine of 0.25 moves at most 0.033 a sample, its gain
    // by at most 1/240 of it a sample.
    for (std::size_t i = 1; i < out.size(); ++i)
      ASSERT_LT(std::abs(out[i] - out[i - 1]), 0.05) << i;
    if (c.change && c.gain_after == 0) {
      for (std::size_t i = 240; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    }
  }
}

TEST(SoundOutput, TheOfflineRenderTakesTheSettings) {
  struct Change {
    std::int64_t step;
    std::uint16_t divisor;
  };
  const std::vector<Change> changes = {{10, 2386}, {400, 0}};
  const auto clean = sound::render_run(changes, 500 * 2048);
  const auto quiet = sound::render_run(changes, 500 * 2048, 48000, {Voicing::clean, 50, false});
  const auto speaker =
      sound::render_run(changes, 500 * 2048, 48000, {Voicing::speaker, 100, false});
  ASSERT_EQ(quiet.size(), clean.size());
  ASSERT_EQ(speaker.size(), clean.size());
  for (std::size_t i = 0; i < clean.size(); ++i)
    ASSERT_NEAR(quiet[i], clean[i] / 4.0, 0.51) << i;
  EXPECT_NE(speaker, clean);
}

}  // namespace
