// The voice made audible: a band-limited square wave rendered from the
// voice's output (the divisor sounding), the same for the live audio
// callback and for the recorder's offline render.
//
// Step s begins at sample round(s * 2048 * rate / 1193182), computed exactly
// in integers, so sound never drifts against the clock.  Tones whose
// fundamental lies above hearing (divisor 36 and everything up to 20 kHz)
// are silent.
//
// The output changes at the exact time of the step boundary that changes
// it.  A change from one tone to another keeps the square's phase: the
// half-cycle under way goes on from where it stands at the new rate (the
// part of it still to come scales with the half-period), so the square runs
// on without a restart and without a jump.  A change to silence (or to the
// stopped voice, divisor 0) brings the square to rest, 0, the middle of its
// swing, at the step; a tone after silence begins there with its high half.
// Every edge, those to and from rest included, is placed at its exact
// sub-sample time through a windowed-sinc band-limited step.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/time.h"
#include "services/sound/output_stage.h"

namespace sound {

inline constexpr int kSampleRate = core::kDefaultSampleRate;
inline constexpr float kAmplitude = 0.25f;  // of full scale, the square's half height

// The sample at which step boundary `step` falls (round half up).
using core::step_sample;
// Whether the voice's output `divisor` is rendered as silence.
bool is_silent(std::uint16_t divisor, int sample_rate = kSampleRate);

class SquareSynth {
 public:
  static constexpr int kHalfWidth = 16;  // samples of an edge's kernel on either side

  explicit SquareSynth(int sample_rate = kSampleRate);

  // From the step boundary whose sample is `at` (step_sample(step)) on, the
  // output is `divisor` (0: silent), changed at that boundary's exact time
  // (any other `at` counts as the start of its sample).  `at` must not lie
  // before position() + kHalfWidth (later calls, later times).
  void set_divisor(std::int64_t at, std::uint16_t divisor);
  // Writes the next out.size() samples from position() on; every change up
  // to position() + out.size() + kHalfWidth must have been set.  Allocates
  // nothing.
  void render(std::span<float> out);
  // The next sample render() writes.
  std::int64_t position() const { return position_; }

 private:
  static constexpr int kRing = 1024;  // a power of two above kMaxChunk + 2 * kHalfWidth + 2
  static constexpr int kMaxChunk = 512;

  // Times are counted in 1 / (2 * 1193182) of a sample from sample 0: a
  // half-period of divisor d is d * rate of them.
  std::int64_t change_time(std::int64_t at) const;  // of a change at sample `at`
  void generate_until(std::int64_t end);            // adds every flip before time `end`
  void add_edge(std::int64_t time, int level);      // to `level` at `time`

  int rate_;
  std::uint16_t divisor_ = 0;   // as last set
  int level_ = 0;               // -1, 0 (at rest), +1: the square as generated so far
  std::int64_t next_edge_ = 0;  // while sounding: the end of the half-cycle under way
  std::int64_t half_ = 0;       // while sounding: its half-period
  std::int64_t generated_ = 0;  // every edge before this time has been added
  std::int64_t position_ = 0;   // next sample to render
  float output_level_ = 0.0f;   // the plain square at position_
  float residual_[kRing] = {};  // band-limiting corrections, by sample % kRing
  float step_[kRing] = {};      // jumps of the plain square, by sample % kRing
};

// Renders a whole run offline from the voice's output changes (each with
// `step` and `divisor`, in order, as VoiceListener::output_changed told
// them) up to time `end`: round(end * rate / 1193182) 16-bit samples,
// through the output stage with `settings`.
class RunRenderer {
 public:
  explicit RunRenderer(int sample_rate = kSampleRate, OutputSettings settings = {})
      : synth_(sample_rate), output_(sample_rate, settings), rate_(sample_rate) {}
  void change(std::int64_t step, std::uint16_t divisor);
  std::vector<std::int16_t> finish(core::Periods end);

 private:
  void render_until(std::int64_t sample);
  SquareSynth synth_;
  OutputStage output_;
  int rate_;
  std::vector<std::int16_t> samples_;
};

template <class Changes>
std::vector<std::int16_t> render_run(const Changes& changes, core::Periods end,
                                     int sample_rate = kSampleRate, OutputSettings settings = {}) {
  RunRenderer renderer(sample_rate, settings);
  for (const auto& c : changes)
    renderer.change(c.step, c.divisor);
  return renderer.finish(end);
}

// A float sample as 16-bit PCM (clamped, rounded).
std::int16_t to_pcm16(float sample);

}  // namespace sound
