// The synthesiser: exact step positions, band-limited edges at their exact
// times, changes on their steps with the phase kept, silence, and the
// offline run renderer; the WAV writer.

#include <gtest/gtest.h>

#include <algorithm>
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
#include "tests/sound_edges.h"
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

// The exact time of step boundary `step`, in samples.
double at_step(std::int64_t step) {
  return test_support::step_time(step, kSampleRate);
}

// A 66 Hz square from step 100: silence before, its first edge at the
// step's exact time (between two samples), flat halves of the chosen
// loudness, edges at their exact times.
TEST(SoundSynth, EdgesSitAtTheirExactTimes) {
  const std::vector<Change> changes = {{100, 18078}};
  const std::vector<std::int16_t> out = sound::render_run(changes, 800 * 2048);
  const double t0 = at_step(100);  // 8238.80
  const int h = sound::SquareSynth::kHalfWidth;
  // The chosen loudness: a square of half height 8192, a quarter of full
  // scale (the flat tops of the golden WAV, tests/golden/sound.wav.gz).
  const double a = 8192;
  for (std::int64_t n = 0; n < t0 - h; ++n)
    ASSERT_EQ(out[n], 0) << n;
  // The middle of the rise lies 0.2 samples before sample 8239.
  const auto n0 = static_cast<std::int64_t>(std::ceil(t0));
  EXPECT_LT(out[n0 - 1], a / 2);
  EXPECT_GT(out[n0], a / 2);
  const double half = 18078.0 / 2 * kSampleRate / C;  // 363.6 samples
  const std::vector<test_support::Edge> edges = test_support::find_edges(out, a);
  ASSERT_GE(edges.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    const double edge = t0 + k * half;
    const double sign = k % 2 == 0 ? 1 : -1;
    EXPECT_NEAR(edges[k].time, edge, 0.05) << k;
    EXPECT_EQ(edges[k].to, sign) << k;
    // Flat between the edges (the kernel's ripple has died away).
    for (std::int64_t n = static_cast<std::int64_t>(edge) + h + 1; n < edge + half - h; ++n)
      ASSERT_NEAR(out[n], sign * a, 1.0) << n;
  }
  // Moderate loudness: the overshoot of the edges stays small.
  int peak = 0;
  for (std::int16_t s : out)
    peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_LT(peak, 1.2 * a);  // the band-limited edge overshoots by 9 % of its jump
  EXPECT_GT(peak, a);
}

// A change takes effect at its step's exact time.  From tone to tone the
// phase goes on where it stands, at the new rate: if a fraction f of the
// half-cycle under way is left, the next edge comes f new half-periods after
// the step, and the square is flat across the change.  To silence (or to
// the stopped voice) the square goes to rest at the step; from silence a
// tone rises at its step and begins with its high half.
TEST(SoundSynth, AChangeTakesEffectAtItsStepAndKeepsThePhase) {
  struct Case {
    const char* what;
    std::vector<Change> changes;
    // The edges, worked out by hand from the rule (times in samples, the
    // level after each), up to step 800.
    std::vector<std::pair<double, int>> edges;
  };
  const double t100 = at_step(100), t300 = at_step(300), t301 = at_step(301);
  const double c = 18078.0 * kSampleRate / (2 * C);  // 363.61 samples: C of octave 0
  const double b = 9642.0 * kSampleRate / (2 * C);   // 193.94: B of octave 0
  const double change = t300 - t100;                 // 16477.6 samples: 45.3 halves of C
  const int whole = static_cast<int>(change / c);    // 45 (odd: the 46th half is low)
  const double left = (whole + 1) * c - change;      // of the half-cycle under way
  const double end = at_step(800) + sound::SquareSynth::kHalfWidth;  // past the last sample's reach
  auto square = [&](double from, int level, double half, double first_half) {
    std::vector<std::pair<double, int>> edges;
    for (double t = from + first_half; t < end; t += half)
      edges.push_back({t, level = -level});
    return edges;
  };
  auto join = [](std::vector<std::pair<double, int>> a,
                 const std::vector<std::pair<double, int>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<std::pair<double, int>> c_square = {{t100, 1}};  // C up to step 300
  for (int k = 1; k <= whole; ++k)
    c_square.push_back({t100 + k * c, k % 2 == 0 ? 1 : -1});
  const Case cases[] = {
      {"tone to tone",
       {{100, 18078}, {300, 9642}},
       join(c_square, square(t300, -1, b, left / c * b))},
      {"tone to silence", {{100, 18078}, {300, 36}}, join(c_square, {{t300, 0}})},
      {"tone to stopped", {{100, 18078}, {300, 0}}, join(c_square, {{t300, 0}})},
      {"stopped, then a tone",
       {{100, 18078}, {300, 0}, {301, 9642}},
       join(join(c_square, {{t300, 0}, {t301, 1}}), square(t301, 1, b, b))},
      {"silence to tone", {{100, 36}, {300, 9642}}, join({{t300, 1}}, square(t300, 1, b, b))},
  };
  const int h = sound::SquareSynth::kHalfWidth;
  const double a = sound::kAmplitude * 32767;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::vector<std::int16_t> out = sound::render_run(k.changes, 800 * 2048);
    // The edges where the samples say they are (those whose kernel ends
    // inside the output).
    const double last_edge = static_cast<double>(out.size()) - h;
    std::vector<test_support::Edge> got;
    for (const test_support::Edge& e : test_support::find_edges(out, a))
      if (e.time < last_edge) got.push_back(e);
    const auto want = std::ranges::count_if(k.edges, [&](auto& e) { return e.first < last_edge; });
    ASSERT_EQ(static_cast<std::ptrdiff_t>(got.size()), want);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].time, k.edges[i].first, 0.05) << "edge " << i;
      EXPECT_EQ(got[i].to, k.edges[i].second) << "edge " << i;
    }
    // Flat at each level from the end of its edge's kernel to the start of
    // the next one's, and nothing before the first.
    std::vector<std::pair<double, int>> levels = {{-2.0 * h, 0}};
    levels.insert(levels.end(), k.edges.begin(), k.edges.end());
    levels.push_back({static_cast<double>(out.size()) + h, 0});
    std::int64_t checked = 0;
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
      const double want = levels[i].second * a;
      const auto first = static_cast<std::int64_t>(std::floor(levels[i].first)) + h + 1;
      const std::int64_t last =
          std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(levels[i + 1].first)) - h,
                                 static_cast<std::int64_t>(out.size()) - 1);
      for (std::int64_t n = std::max<std::int64_t>(first, 0); n <= last; ++n, ++checked)
        ASSERT_NEAR(out[n], want, 1.0) << "sample " << n << " after edge " << i;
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
