/*
 * Shapes rendered samples into what is heard, using a high-pass and a low-pass section in series,
 * a blend between their output and the input, and a gain. The setters only store targets in
 * atomics; process() reads these once per buffer and moves its own gain_ and mix_ towards them
 * sample by sample. The filter memory, gain_ and mix_ carry over between buffers, so buffers must
 * be processed in order and by one thread at a time.
 */
#include "services/sound/output_stage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sound {

namespace {

enum class Kind { high_pass, low_pass };

struct Coefficients {
  float b0, b1, b2, a1, a2;
};

// The audio EQ cookbook's second-order high- and low-pass, normalised by a0.
Coefficients design(Kind kind, double hz, double q, int rate) {
  const double w0 = 2 * std::numbers::pi * hz / rate;
  const double c = std::cos(w0), alpha = std::sin(w0) / (2 * q);
  const double a0 = 1 + alpha;
  // With b0 and b2 at half of |b1|, the high-pass's three sum to zero and block a constant input,
  // while the low-pass passes a constant at gain 1.
  const double b1 = kind == Kind::high_pass ? -(1 + c) : 1 - c;
  const double b0 = std::abs(b1) / 2;
  return {static_cast<float>(b0 / a0), static_cast<float>(b1 / a0), static_cast<float>(b0 / a0),
          static_cast<float>(-2 * c / a0), static_cast<float>((1 - alpha) / a0)};
}

constexpr double kResonanceHz = 500, kResonanceQ = 2;
constexpr double kTopHz = 4000, kTopQ = 0.7;
constexpr double kGlideSeconds = 0.005;

float volume_gain(int volume) {
  const float v = static_cast<float>(volume) / 100.0f;
  return v * v;
}

}  // namespace

OutputStage::OutputStage(int sample_rate, OutputSettings settings)
    : speaker_(settings.voicing == Voicing::speaker),
      volume_(std::clamp(settings.volume, 0, 100)),
      muted_(settings.muted) {
  const Coefficients h = design(Kind::high_pass, kResonanceHz, kResonanceQ, sample_rate);
  const Coefficients l = design(Kind::low_pass, kTopHz, kTopQ, sample_rate);
  high_pass_ = {h.b0, h.b1, h.b2, h.a1, h.a2};
  low_pass_ = {l.b0, l.b1, l.b2, l.a1, l.a2};
  // Both start at their targets, so the first buffer does not fade in.
  gain_ = settings.muted ? 0.0f : volume_gain(volume_.load());
  mix_ = speaker_.load() ? 1.0f : 0.0f;
  // At 48000 Hz this is 1/240 a sample, so a full swing from 0 to 1 takes 240 samples, or 5 ms.
  glide_ = static_cast<float>(1.0 / (kGlideSeconds * sample_rate));
}

void OutputStage::set_volume(int volume) {
  volume_.store(std::clamp(volume, 0, 100));
}

OutputSettings OutputStage::settings() const {
  return {speaker_.load() ? Voicing::speaker : Voicing::clean, volume_.load(), muted_.load()};
}

void OutputStage::process(std::span<float> samples) {
  const float gain = muted_.load(std::memory_order_relaxed)
                         ? 0.0f
                         : volume_gain(volume_.load(std::memory_order_relaxed));
  const float mix = speaker_.load(std::memory_order_relaxed) ? 1.0f : 0.0f;
  // The loudspeaker's filters run whatever the voicing, so a switch to it
  // finds them settled.
  for (float& s : samples) {
    const float speaker = low_pass_.run(high_pass_.run(s));
    gain_ += std::clamp(gain - gain_, -glide_, glide_);
    mix_ += std::clamp(mix - mix_, -glide_, glide_);
    // A mix_ of 0 leaves s as it was, 1 replaces it with the filtered sample, and values between
    // crossfade.
    s = gain_ * (s + mix_ * (speaker - s));
  }
  // Silence would leave the filters ringing down into denormal numbers,
  // which some processors handle a hundred times slower.
  for (Section* f : {&high_pass_, &low_pass_}) {
    if (std::abs(f->y1) + std::abs(f->y2) + std::abs(f->x1) + std::abs(f->x2) < 1e-20f)
      f->x1 = f->x2 = f->y1 = f->y2 = 0;
  }
}

}  // namespace sound
