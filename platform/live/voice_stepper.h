// Steps the voice as a stream of audio samples advances: every step
// boundary is processed as the stream reaches its sample, and each change of
// the voice's output is handed on with the sample it takes effect at.
// Shared by the live hosts' audio callback and the page's audio feed.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/host.h"
#include "services/sound/synth.h"
#include "services/sound/voice.h"

namespace platform {

class VoiceStepper {
 public:
  explicit VoiceStepper(int sample_rate) : rate_(sample_rate) {}

  // Processes every step boundary whose sample lies before `ahead`, calling
  // on_change(sample, divisor) where the output changes.  Returns the clock
  // reading for sample `ahead`, never past a boundary not yet processed.
  template <class OnChange>
  Periods step_before(std::int64_t ahead, sound::Voice* voice, OnChange&& on_change) {
    for (std::int64_t at = sound::step_sample(next_step_, rate_); at < ahead;
         at = sound::step_sample(next_step_, rate_)) {
      if (voice != nullptr) {
        voice->boundary(next_step_);
        const std::uint16_t output = voice->output();
        if (output != sounding_) on_change(at, output);
        sounding_ = output;
      }
      ++next_step_;
    }
    const Periods t = static_cast<Periods>(static_cast<__int128>(ahead) * kToneClockHz / rate_);
    return std::min(t, next_step_ * kStepPeriods - 1);
  }

  // Without sound: processes every boundary up to and including time `t`;
  // returns the clock reading for `t`.
  Periods step_through(Periods t, sound::Voice* voice) {
    for (; next_step_ * kStepPeriods <= t; ++next_step_) {
      if (voice != nullptr) voice->boundary(next_step_);
    }
    return std::min(t, next_step_ * kStepPeriods - 1);
  }

  // The next step boundary to process (t = 0 has passed).
  std::int64_t next_step() const { return next_step_; }
  int sample_rate() const { return rate_; }

 private:
  int rate_;
  std::int64_t next_step_ = 1;
  std::uint16_t sounding_ = 0;
};

}  // namespace platform
