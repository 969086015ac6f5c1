// The live hosts' clock and voice driver.  With an audio device the device's
// sample clock is the clock: the audio callback renders the voice and steps
// it at exact step positions.  Without one the clock follows steady_clock and
// the voice is stepped silently as time passes.  No SDL here: the window and
// the terminal host both use it, and the tests drive it from plain threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

#include "platform/host.h"
#include "platform/live/voice_stepper.h"
#include "services/sound/synth.h"

namespace sound {
class Voice;
}

namespace platform {

class LiveClock {
 public:
  explicit LiveClock(int sample_rate = 48000);
  ~LiveClock();
  LiveClock(const LiveClock&) = delete;
  LiveClock& operator=(const LiveClock&) = delete;

  void attach_voice(sound::Voice& voice);
  // Audio thread: fills `out` with the next samples (mono), stepping the voice
  // at every step boundary within them.  Never blocks or allocates.  Step s
  // is processed as the synthesiser reaches sample round(s * 2048 * rate /
  // 1193182), a few samples (SquareSynth::kHalfWidth) before it is heard.
  // After use_steady_clock() it writes silence and steps nothing.
  void render(std::span<float> out);
  // No audio device: from now on time follows steady_clock, and a thread of
  // the clock's own steps the voice.  Call it before the first render(), or
  // once the audio device has been closed.
  void use_steady_clock();
  // Tone-clock periods since start.  Never past a step boundary the voice
  // has not processed yet.
  Periods now() const;
  // Paused, time stands still: render() writes silence and steps nothing,
  // the steady clock stops.  Resumed, both go on exactly where they stopped.
  void set_paused(bool paused);
  bool paused() const { return paused_.load(std::memory_order_acquire); }
  // Scene thread: blocks until done() holds, the clock reaches `deadline`, or
  // `slice` of real time has passed (so the caller can pump events).
  // Returns true when done() held or the deadline was reached.
  bool wait_some(Periods deadline, const std::function<bool()>& done,
                 std::chrono::milliseconds slice);

 private:
  void steady_loop();

  std::atomic<sound::Voice*> voice_{nullptr};
  std::atomic<Periods> now_{0};
  std::atomic<bool> steady_{false};
  std::atomic<bool> paused_{false};

  // The stepping side's own (the audio thread, or the steady thread).
  sound::SquareSynth synth_;
  VoiceStepper stepper_;

  // The scene thread sleeps here between the stepping side's batches; the
  // stepping side only notifies, it never takes the mutex.
  std::mutex wake_mutex_;
  std::condition_variable wake_;

  // The steady clock.
  std::chrono::steady_clock::time_point steady_start_;
  Periods steady_base_ = 0;
  std::mutex steady_mutex_;
  std::condition_variable steady_wake_;
  bool steady_quit_ = false;
  std::thread steady_thread_;
};

}  // namespace platform
