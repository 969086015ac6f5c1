#include "services/sound/synth.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <numbers>

namespace sound {

namespace {

constexpr std::int64_t kToneClock = core::kToneClockHz;
constexpr std::int64_t kRemUnits = 2 * kToneClock;  // units of time in a sample
constexpr std::int64_t kStepPeriods = core::kStepPeriods;
constexpr int kH = SquareSynth::kHalfWidth;
constexpr int kTaps = 2 * kH;
constexpr int kPhases = 256;     // sub-sample positions of the kernel table
constexpr double kCutoff = 0.4;  // of the sample rate: 19.2 kHz at 48 kHz

// residual[p][j]: the band-limited step minus the plain one, at sample
// n - kH + 1 + j for an edge at n + p / kPhases.  The plain step lands on
// sample n + 1 (j >= kH), whatever the fraction, so rows interpolate.
struct KernelTable {
  std::array<std::array<float, kTaps>, kPhases + 1> residual;
};

KernelTable build_table() {
  // The integral of a Blackman-windowed sinc, on a grid of 1 / kPhases.
  constexpr int kGrid = kTaps * kPhases;
  constexpr int kSub = 8;
  auto kernel = [](double t) {
    const double x = 2 * kCutoff * t;
    const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    const double a = std::numbers::pi * t / kH;
    const double window = 0.42 + 0.5 * std::cos(a) + 0.08 * std::cos(2 * a);
    return 2 * kCutoff * sinc * window;
  };
  std::vector<double> integral(kGrid + 1, 0.0);
  const double h = 1.0 / (kPhases * kSub);
  for (int k = 0; k < kGrid; ++k) {
    double sum = 0;
    for (int s = 0; s < kSub; ++s) {  // Simpson over each sub-interval
      const double t0 = -kH + static_cast<double>(k) / kPhases + s * h;
      sum += h / 6 * (kernel(t0) + 4 * kernel(t0 + h / 2) + kernel(t0 + h));
    }
    integral[k + 1] = integral[k] + sum;
  }
  const double total = integral[kGrid];
  KernelTable table{};
  for (int p = 0; p <= kPhases; ++p) {
    for (int j = 0; j < kTaps; ++j) {
      const int k = (j + 1) * kPhases - p;  // x = j - kH + 1 - p / kPhases
      const double plain = j >= kH ? 1.0 : 0.0;
      table.residual[p][j] = static_cast<float>(integral[k] / total - plain);
    }
  }
  return table;
}

const KernelTable& kernel_table() {
  static const KernelTable table = build_table();
  return table;
}

}  // namespace

bool is_silent(std::uint16_t divisor, int sample_rate) {
  // Fundamentals above hearing (or above what the sample rate carries).
  const std::int64_t max_hz = std::min<std::int64_t>(20000, sample_rate * 5 / 12);
  return divisor == 0 || kToneClock > max_hz * divisor;
}

SquareSynth::SquareSynth(int sample_rate) : rate_(sample_rate) {
  (void)kernel_table();
}

void SquareSynth::add_edge(std::int64_t time, int level) {
  const std::int64_t sample = time / kRemUnits;
  const std::int64_t rem = time % kRemUnits;
  const float jump = static_cast<float>(level - level_) * kAmplitude;
  level_ = level;
  const double pos = static_cast<double>(rem) / kRemUnits * kPhases;
  const int p = std::min(static_cast<int>(pos), kPhases - 1);
  const float w = static_cast<float>(pos - p);
  const auto& r0 = kernel_table().residual[p];
  const auto& r1 = kernel_table().residual[p + 1];
  const std::int64_t first = sample - kH + 1;
  for (int j = 0; j < kTaps; ++j) {
    if (first + j < position_) continue;  // before the start of the output
    residual_[(first + j) & (kRing - 1)] += jump * (r0[j] + w * (r1[j] - r0[j]));
  }
  if (sample + 1 < position_) {
    output_level_ += jump;
  } else {
    step_[(sample + 1) & (kRing - 1)] += jump;
  }
}

void SquareSynth::generate_until(std::int64_t end) {
  // Each end of a half-cycle flips the output.
  while (level_ != 0 && next_edge_ < end) {
    add_edge(next_edge_, -level_);
    next_edge_ += half_;
  }
  generated_ = std::max(generated_, end);
}

std::int64_t SquareSynth::change_time(std::int64_t at) const {
  // The step boundary whose sample `at` is (steps lie more than a sample
  // apart at every rate the hosts use), at its exact time.
  const __int128 num = static_cast<__int128>(at) * kToneClock * 2 + kStepPeriods * rate_;
  const auto step = static_cast<std::int64_t>(num / (2 * kStepPeriods * rate_));
  if (core::step_sample(step, rate_) == at) return step * 2 * kStepPeriods * rate_;
  return at * kRemUnits;
}

void SquareSynth::set_divisor(std::int64_t at, std::uint16_t divisor) {
  assert(at <= position_ + kHalfWidth + kMaxChunk && "render up to the change first");
  const std::int64_t t = std::max(change_time(at), generated_);
  generate_until(t);
  const bool sounds = !is_silent(divisor, rate_);
  const std::int64_t half = static_cast<std::int64_t>(divisor) * rate_;
  if (level_ != 0 && sounds) {
    // The phase goes on where it stands, at the new rate: what is left of
    // the half-cycle under way shrinks or grows with the half-period.
    const std::int64_t left = next_edge_ - t;
    const std::int64_t old_half = static_cast<std::int64_t>(divisor_) * rate_;
    next_edge_ = t + static_cast<std::int64_t>((static_cast<__int128>(2 * left) * half + old_half) /
                                               (2 * old_half));
    half_ = half;
  } else if (level_ != 0) {
    add_edge(t, 0);  // to rest at the change itself
  } else if (sounds) {
    add_edge(t, 1);  // from rest: the high half begins at the change
    next_edge_ = t + half;
    half_ = half;
  }
  divisor_ = divisor;
}

void SquareSynth::render(std::span<float> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t len = std::min<std::size_t>(kMaxChunk, out.size() - done);
    // Sample n needs every edge up to sample n + kHalfWidth - 1.
    generate_until((position_ + static_cast<std::int64_t>(len) + kHalfWidth - 1) * kRemUnits);
    for (std::size_t k = 0; k < len; ++k) {
      const std::size_t i = static_cast<std::size_t>(position_) & (kRing - 1);
      output_level_ += step_[i];
      out[done + k] = output_level_ + residual_[i];
      step_[i] = 0;
      residual_[i] = 0;
      ++position_;
    }
    done += len;
  }
}

void RunRenderer::render_until(std::int64_t sample) {
  std::array<float, 512> buffer;
  while (synth_.position() < sample) {
    const auto len =
        static_cast<std::size_t>(std::min<std::int64_t>(buffer.size(), sample - synth_.position()));
    synth_.render(std::span(buffer).first(len));
    output_.process(std::span(buffer).first(len));
    for (std::size_t k = 0; k < len; ++k)
      samples_.push_back(to_pcm16(buffer[k]));
  }
}

void RunRenderer::change(std::int64_t step, std::uint16_t divisor) {
  const std::int64_t at = step_sample(step, rate_);
  render_until(at - SquareSynth::kHalfWidth);
  synth_.set_divisor(at, divisor);
}

std::vector<std::int16_t> RunRenderer::finish(core::Periods end) {
  render_until(core::sample_at(end, rate_));
  return std::move(samples_);
}

std::int16_t to_pcm16(float sample) {
  const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::lrint(scaled));
}

}  // namespace sound
