// The live hosts' clock and voice driver.  With an audio device the device's
// sample clock is the clock: the audio callback renders the voice and steps
// it at exact step positions.  Without one the clock follows steady_clock and
// the voice is stepped silently as time passes.  No SDL here: the window and
// the terminal host both use it, and the tests drive it from plain threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/host.h"

namespace sound {
class Voice;
}

namespace platform {

class LiveClock {
 public:
  // Declared here, implemented by the sound service's live clock.
  explicit LiveClock(int sample_rate = 48000);
  ~LiveClock();
  void attach_voice(sound::Voice& voice);
  // Audio thread: fills `out` with the next samples (mono), stepping the voice
  // at every step boundary within them.  Never blocks or allocates.
  void render(std::span<float> out);
  // No audio device: from now on time follows steady_clock.
  void use_steady_clock();
  // Tone-clock periods since start.
  Periods now() const;
  // Scene thread: blocks until done() holds, the clock reaches `deadline`, or
  // `slice` of real time has passed (so the caller can pump events).
  // Returns true when done() held or the deadline was reached.
  bool wait_some(Periods deadline, const std::function<bool()>& done,
                 std::chrono::milliseconds slice);
};

}  // namespace platform
