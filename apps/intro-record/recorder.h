// The recorder's writers: they listen to the virtual host and the voice and
// write what was shown and played.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "services/screen/screen.h"
#include "services/sound/voice.h"

namespace record {

// Everything the voice did, in order.
class SoundRecorder : public sound::VoiceListener {
 public:
  struct Started {
    std::int64_t step;
    sound::SoundEntry entry;
  };
  struct Change {
    std::int64_t step;
    std::uint16_t divisor;
  };
  void entry_started(std::int64_t step, const sound::SoundEntry& entry) override;
  void output_changed(std::int64_t step, std::uint16_t divisor) override;

  const std::vector<Started>& started() const { return started_; }
  const std::vector<Change>& changes() const { return changes_; }
  // The sound log: start_step,divisor,tone_steps,gap_steps, one row per entry.
  std::string write_log(const std::string& path) const;

 private:
  std::vector<Started> started_;
  std::vector<Change> changes_;
};

// Samples the screen at a fixed frame rate as virtual time passes: frame k
// shows the screen as it stands at time k / fps.
class FrameSampler {
 public:
  using Sink = std::function<void(std::int64_t frame, const screen::Screen& screen)>;
  FrameSampler(int fps, Sink sink) : fps_(fps), sink_(std::move(sink)) {}
  // The screen stands unchanged over [from, to).
  void advance(platform::Periods from, platform::Periods to, const screen::Screen& screen);
  std::int64_t frames() const { return next_; }

 private:
  int fps_;
  Sink sink_;
  std::int64_t next_ = 0;  // the next frame to emit
};

}  // namespace record
