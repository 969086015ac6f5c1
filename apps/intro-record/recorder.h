// The recorder's writers: they listen to the virtual host and the voice and
// write what was shown and played.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/host.h"
#include "services/screen/screen.h"
#include "services/sound/voice.h"

namespace record {

// Everything the voice did, in order.
class SoundRecorder : public sound::VoiceLog {
 public:
  // The sound log: start_step,divisor,tone_steps,gap_steps, one row per entry.
  std::string write_log(const std::string& path) const;
};

// Samples the screen at a fixed frame rate as virtual time passes: frame k
// shows the screen as it stands at time k / fps.
class FrameSampler {
 public:
  using Sink = std::function<void(std::int64_t frame, const screen::Screen& screen)>;
  FrameSampler(int fps, Sink sink) : fps_(fps), sink_(std::move(sink)) {}
  // The screen stands unchanged over [from, to).
  void advance(core::Periods from, core::Periods to, const screen::Screen& screen);
  std::int64_t frames() const { return next_; }

 private:
  int fps_;
  Sink sink_;
  std::int64_t next_ = 0;  // the next frame to emit
};

}  // namespace record
