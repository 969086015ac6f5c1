// The one clock of every host: the only place where time is walked and the
// voice stepped.  Time moves only while the scene waits: to the deadline, or
// to the step boundary after which the wait's condition holds, processing
// every boundary passed; while the voice is stopped (or none is attached) its
// boundaries pass unprocessed.
//
// Unpaced (the deterministic host), time goes wherever the waits take it.
// Paced (the window, the terminal, the page: the scene thread's side of the
// audio feed), time runs at most a lookahead ahead of the samples the
// renderer reports as rendered (or, with no device that keeps time, that the
// steady clock says would have been), so the scene keeps pace with the sound,
// and when the renderer stops, time stops; the moments are the unpaced
// clock's all the same.  The renderer is handed each change of the voice's
// output with the sample it takes effect at, and may render every sample
// before renderable().
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/host.h"

namespace sound {
class Voice;
}

namespace platform {

struct OutputChange {
  std::int64_t sample;    // the output is `divisor` from this sample on
  std::uint16_t divisor;  // 0: silent
};

class FeedClock {
 public:
  // Called whenever time is about to move from `from` to `to`: no boundary
  // the voice processes lies inside (from, to).
  using MoveListener = std::function<void(core::Periods from, core::Periods to)>;

  // Paced: `lookahead` is how many samples beyond the rendered ones time may
  // run; it must cover the renderer's time between two reports.
  FeedClock(int sample_rate, std::int64_t lookahead);
  // Unpaced: no renderer holds time back (report() is not called).
  static FeedClock unpaced(int sample_rate = core::kDefaultSampleRate);

  void attach_voice(sound::Voice& voice) { voice_ = &voice; }
  void on_move(MoveListener listener) { on_move_ = std::move(listener); }

  // The renderer has rendered `rendered` samples in all (an older report
  // changes nothing).
  void report(std::int64_t rendered);

  // Waits as far as the renderer allows: returns true when the deadline is
  // reached or done() (may be empty: never) holds after a step boundary,
  // false when time has reached the lookahead first (wait for a report and
  // call again).  Output changes are appended to `changes`.  A wait that can
  // never end (unpaced, no deadline, the voice stopped) throws
  // std::logic_error instead of hanging.
  bool run(core::Periods deadline, const std::function<bool()>& done,
           std::vector<OutputChange>& changes);

  // Samples before this one may be rendered: every change up to it and the
  // synthesiser's kernel half-width beyond is known.
  std::int64_t renderable() const;
  // Tone-clock periods since start.
  core::Periods now() const { return now_; }
  int sample_rate() const { return rate_; }

 private:
  void move_to(core::Periods to);

  int rate_;
  std::int64_t lookahead_;
  sound::Voice* voice_ = nullptr;
  std::int64_t rendered_ = 0;
  core::Periods limit_;  // time may run up to here
  core::Periods now_ = 0;
  std::int64_t next_step_ = 1;  // the next boundary to process (t = 0 has passed)
  std::uint16_t sounding_ = 0;
  MoveListener on_move_;
};

// A host's wait on the feed clock: runs the clock, hands each batch of
// changes to `send` (with the clock: see renderable()), and between runs
// lets `yield` wait for the renderer's next report, until the wait is over.
template <class Send, class Yield>
void wait_on(FeedClock& clock, core::Periods deadline, const std::function<bool()>& done,
             std::vector<OutputChange>& changes, Send&& send, Yield&& yield) {
  for (;;) {
    if (done && done()) return;
    changes.clear();
    const bool finished = clock.run(deadline, done, changes);
    send(changes);
    if (finished) return;
    yield();
  }
}

}  // namespace platform
