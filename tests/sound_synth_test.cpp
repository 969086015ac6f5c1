// The synthesiser: exact step positions, band-limited edges, silence, and
// the offline run renderer; the WAV writer.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "io/wav.h"
#include "services/sound/synth.h"
#include "tests/spectrum.h"

namespace {

using sound::kSampleRate;
constexpr std::int64_t C = 1193182;

struct Change {
  std::int64_t step;
  std::uint16_t divisor;
};

TEST(SoundSynth, StepsFallOnTheNearestSampleWithoutDrift) {
  for (std::int64_t s : {0LL, 1LL, 31LL, 32LL, 95LL, 1000LL, 123456789LL, 1000000000000LL}) {
    const std::int64_t n = sound::step_sample(s);
    // |n - s * 2048 * 48000 / C| <= 1/2, in integers.
    const __int128 diff =
        static_cast<__int128>(2 * C) * n - static_cast<__int128>(2) * s * 2048 * 48000;
    EXPECT_LE(diff, C) << s;
    EXPECT_GE(diff, -C) << s;
  }
  EXPECT_EQ(sound::step_sample(1), 82);     // 82.39
  EXPECT_EQ(sound::step_sample(32), 2636);  // a tick: 2636.4
  // Every 596591 steps come to exactly 49152000 samples, however late.
  for (std::int64_t s : {7LL, 5000000000LL})
    EXPECT_EQ(sound::step_sample(s + 596591) - sound::step_sample(s), 49152000) << s;
}

TEST(SoundSynth, SilentDivisors) {
  for (std::uint16_t d : {0, 36, 59})
    EXPECT_TRUE(sound::is_silent(d)) << d;
  for (std::uint16_t d : {60, 119, 150, 18078, 65535})
    EXPECT_FALSE(sound::is_silent(d)) << d;
  const std::vector<Change> changes = {{10, 36}, {200, 0}, {300, 59}};
  const std::vector<std::int16_t> out = sound::render_run(changes, 400 * 2048);
  EXPECT_EQ(out.size(), static_cast<std::size_t>(sound::step_sample(400)));
  for (std::int16_t s : out)
    ASSERT_EQ(s, 0);
}

// A 66 Hz square from step 100: silence before, an edge centred on its
// sample, flat halves of the chosen loudness, edges at their exact times.
TEST(SoundSynth, EdgesSitAtTheirExactTimes) {
  const std::vector<Change> changes = {{100, 18078}};
  const std::vector<std::int16_t> out = sound::render_run(changes, 800 * 2048);
  const std::int64_t n0 = sound::step_sample(100);
  const int h = sound::SquareSynth::kHalfWidth;
  // The chosen loudness: a square of half height 8192, a quarter of full
  // scale (the flat tops of the golden WAV, tests/golden/sound.wav.gz).
  const double a = 8192;
  for (std::int64_t n = 0; n < n0 - h; ++n)
    ASSERT_EQ(out[n], 0) << n;
  EXPECT_NEAR(out[n0], a / 2, 2);
  const double half = 18078.0 / 2 * kSampleRate / C;  // 363.6 samples
  for (int k = 0; k < 4; ++k) {
    const double edge = n0 + k * half;
    const double sign = k % 2 == 0 ? 1 : -1;
    // Flat between the edges (the kernel's ripple has died away).
    for (std::int64_t n = static_cast<std::int64_t>(edge) + h + 1; n < edge + half - h; ++n)
      ASSERT_NEAR(out[n], sign * a, 1.0) << n;
    if (k > 0) {  // the crossing lies between the samples around the edge
      const auto before = static_cast<std::int64_t>(std::floor(edge));
      EXPECT_GT(-sign * out[before], 0) << k;
      EXPECT_LT(-sign * out[before + 1], 0) << k;
    }
  }
  // Moderate loudness: the overshoot of the edges stays small.
  int peak = 0;
  for (std::int16_t s : out)
    peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_LT(peak, 1.2 * a);  // the band-limited edge overshoots by 9 % of its jump
  EXPECT_GT(peak, a);
}

// A written divisor is loaded as the timer loads it: when the half-cycle
// under way ends.  So every change, silence included, falls on an edge of
// the square, and between its edges the square is flat.
TEST(SoundSynth, ADivisorTakesEffectAtTheEndOfTheHalfCycle) {
  struct Case {
    const char* what;
    std::vector<Change> changes;
    std::uint16_t before, after;  // counting before the change at step 300 and after it
    bool sounds_after;            // false: the output rests at 0 after the change
  };
  const Case cases[] = {
      {"tone to tone", {{100, 18078}, {300, 9642}}, 18078, 9642, true},
      {"tone to silence", {{100, 18078}, {300, 36}}, 18078, 36, false},
      {"tone to stopped", {{100, 18078}, {300, 0}}, 18078, 0, false},
      {"a stop that is never loaded", {{100, 18078}, {300, 0}, {301, 9642}}, 18078, 9642, true},
      {"silence to tone", {{100, 36}, {300, 9642}}, 36, 9642, true},
  };
  const int h = sound::SquareSynth::kHalfWidth;
  const double a = sound::kAmplitude * 32767;
  constexpr std::int64_t kUnits = 2 * C;  // edge times in 1/(2 * 1193182) samples
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::int16_t> out = sound::render_run(c.changes, 800 * 2048);
    const std::int64_t end = static_cast<std::int64_t>(out.size()) * kUnits;
    // The edges as the timer makes them, with the level after each.
    std::vector<std::pair<std::int64_t, int>> edges;
    const std::int64_t change = sound::step_sample(300);
    std::int64_t t = sound::step_sample(100) * kUnits;
    int level = c.before == 36 ? 0 : 1;
    if (level != 0) edges.push_back({t, level});
    while ((t += std::int64_t{c.before} * kSampleRate) / kUnits < change) {
      if (level != 0) edges.push_back({t, level = -level});
    }
    level = !c.sounds_after ? 0 : (level == 1 ? -1 : 1);
    edges.push_back({t, level});
    while (c.sounds_after && (t += std::int64_t{c.after} * kSampleRate) < end)
      edges.push_back({t, level = -level});
    edges.push_back({end + h * kUnits, 0});  // the end: flat up to the last sample
    // Flat at each level from the end of its edge's kernel to the start of the next one's.
    std::int64_t checked = 0;
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
      const double want = edges[k].second * a;
      const std::int64_t last = std::min<std::int64_t>(edges[k + 1].first / kUnits - h,
                                                       static_cast<std::int64_t>(out.size()) - 1);
      for (std::int64_t n = edges[k].first / kUnits + h + 1; n <= last; ++n, ++checked)
        ASSERT_NEAR(out[n], want, 1.0) << "sample " << n << " after edge " << k;
    }
    EXPECT_GT(checked, static_cast<std::int64_t>(out.size()) / 2);
  }
}

// The top of the rising sweep: divisor 119.  Its third harmonic (30.1 kHz)
// would fold back to 17.9 kHz if the edges were not band-limited.
TEST(SoundSynth, TenKilohertzToneHasLittleAliasEnergy) {
  const std::vector<Change> changes = {{32, 119}};
  const std::vector<std::int16_t> out = sound::render_run(changes, 600 * 2048);
  constexpr std::size_t kN = 32768;
  const std::size_t from = sound::step_sample(40);
  ASSERT_GE(out.size(), from + kN);
  std::vector<std::complex<double>> x(kN);
  for (std::size_t i = 0; i < kN; ++i) {
    const double t = 2 * std::numbers::pi * static_cast<double>(i) / (kN - 1);
    const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) -
                     0.01168 * std::cos(3 * t);  // Blackman-Harris
    x[i] = w * out[from + i];
  }
  test_support::fft(x);
  const double bin_hz = static_cast<double>(kSampleRate) / kN;
  const double f0 = static_cast<double>(C) / 119;  // 10026.7 Hz
  std::size_t peak = 1;
  for (std::size_t k = 1; k < kN / 2; ++k)
    if (std::abs(x[k]) > std::abs(x[peak])) peak = k;
  EXPECT_NEAR(peak * bin_hz, f0, bin_hz);
  // Everything audible that is not the fundamental's main lobe.
  double worst = 0, worst_hz = 0;
  for (std::size_t k = static_cast<std::size_t>(20 / bin_hz); k * bin_hz < 20000; ++k) {
    if (std::abs(static_cast<double>(k) - f0 / bin_hz) < 6) continue;
    if (std::abs(x[k]) > worst) worst = std::abs(x[k]), worst_hz = k * bin_hz;
  }
  const double db = 20 * std::log10(worst / std::abs(x[peak]));
  EXPECT_LT(db, -60) << "strongest alias at " << worst_hz << " Hz";
}

TEST(SoundSynth, RenderingInPiecesGivesTheSameSamples) {
  // One synthesiser fed at odd buffer sizes against the offline renderer.
  const std::vector<Change> changes = {{3, 2386},  {6, 2711}, {9, 0},      {11, 150},
                                       {400, 119}, {401, 36}, {402, 9642}, {2000, 0}};
  const std::vector<std::int16_t> whole = sound::render_run(changes, 2100 * 2048);
  sound::SquareSynth synth;
  std::vector<std::int16_t> pieces;
  std::size_t next = 0;
  const std::size_t sizes[] = {1, 37, 512, 300, 3, 200};  // changes are set one chunk ahead
  for (int i = 0; pieces.size() < whole.size(); ++i) {
    const std::size_t len = std::min(sizes[i % 6], whole.size() - pieces.size());
    const std::int64_t ahead = synth.position() + len + sound::SquareSynth::kHalfWidth;
    while (next < changes.size() && sound::step_sample(changes[next].step) < ahead) {
      synth.set_divisor(sound::step_sample(changes[next].step), changes[next].divisor);
      ++next;
    }
    std::vector<float> buffer(len);
    synth.render(buffer);
    for (float s : buffer)
      pieces.push_back(sound::to_pcm16(s));
  }
  EXPECT_EQ(pieces, whole);
}

TEST(SoundWav, WritesSixteenBitMonoPcm) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("sound_wav_test_" + std::to_string(::getpid()) + ".wav");
  const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 0x1234};
  ASSERT_EQ(wav::write_wav(path.string(), samples, 48000), "");
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  auto u16 = [&](std::size_t at) { return bytes[at] | bytes[at + 1] << 8; };
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16);
  };
  auto tag = [&](std::size_t at) {
    return std::string(bytes.begin() + at, bytes.begin() + at + 4);
  };
  ASSERT_EQ(bytes.size(), 44u + 12u);
  EXPECT_EQ(tag(0), "RIFF");
  EXPECT_EQ(u32(4), 36u + 12u);
  EXPECT_EQ(tag(8), "WAVE");
  EXPECT_EQ(tag(12), "fmt ");
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(u16(20), 1);  // PCM
  EXPECT_EQ(u16(22), 1);  // mono
  EXPECT_EQ(u32(24), 48000u);
  EXPECT_EQ(u32(28), 96000u);
  EXPECT_EQ(u16(32), 2);
  EXPECT_EQ(u16(34), 16);
  EXPECT_EQ(tag(36), "data");
  EXPECT_EQ(u32(40), 12u);
  for (std::size_t i = 0; i < samples.size(); ++i)
    EXPECT_EQ(static_cast<std::int16_t>(u16(44 + 2 * i)), samples[i]) << i;
}

TEST(SoundWav, ReportsWhatWentWrong) {
  const std::vector<std::int16_t> samples(10);
  EXPECT_NE(wav::write_wav("/nonexistent-dir/x.wav", samples, 48000), "");
  EXPECT_NE(wav::write_wav("/tmp/unused.wav", samples, 0), "");
}

}  // namespace
