/*
 * Walks time in jumps from one step boundary to the next, up to the nearer of the deadline and the
 * limit that report() last set, and records a change only where the voice's output differs from
 * the one before. run() advances next_step_, from which renderable() works out how far the output
 * is settled.
 */
#include "platform/feed/feed_clock.h"

#include <algorithm>
#include <stdexcept>

#include "services/sound/synth.h"
#include "services/sound/voice.h"

namespace platform {

FeedClock::FeedClock(int sample_rate, std::int64_t lookahead)
    : rate_(sample_rate),
      lookahead_(lookahead),
      limit_(core::time_of_sample(lookahead, sample_rate)) {}

FeedClock FeedClock::unpaced(int sample_rate) {
  FeedClock clock(sample_rate, 0);
  // A later report() would replace this with a finite limit.
  clock.limit_ = core::kNever;
  return clock;
}

void FeedClock::report(std::int64_t rendered) {
  if (rendered <= rendered_) return;
  rendered_ = rendered;
  limit_ = core::time_of_sample(rendered + lookahead_, rate_);
}

bool FeedClock::run(core::Periods deadline, const std::function<bool()>& done,
                    std::vector<OutputChange>& changes) {
  for (;;) {
    if (now_ >= deadline) return true;
    const core::Periods to = std::min(deadline, limit_);
    const core::Periods boundary = next_step_ * core::kStepPeriods;
    if (voice_ == nullptr || voice_->state() == sound::VoiceState::stopped) {
      // A stopped voice ignores its boundaries, and nothing else can change
      // what `done` sees, so the whole stretch passes at once.  A stop
      // between boundaries is heard from the next one, as the voice says.
      if (to == core::kNever)
        throw std::logic_error("a wait without deadline on a stopped voice never ends");
      if (sounding_ != 0 && boundary <= to) {
        changes.push_back({core::step_sample(next_step_, rate_), 0});
        sounding_ = 0;
      }
      if (to > now_) move_to(to);
      // The first boundary strictly after now_: standing exactly on boundary 5 gives 6, and max
      // keeps a boundary already processed from coming round again.
      next_step_ = std::max(next_step_, now_ / core::kStepPeriods + 1);
      return now_ >= deadline;
    }
    // A boundary exactly at the deadline or limit is still processed below; one beyond it stays
    // pending for the next call.
    if (boundary > to) {
      if (to > now_) move_to(to);
      return now_ >= deadline;
    }
    move_to(boundary);
    voice_->boundary(next_step_);
    const std::uint16_t output = voice_->output();
    if (output != sounding_) changes.push_back({core::step_sample(next_step_, rate_), output});
    sounding_ = output;
    ++next_step_;
    if (done && done()) return true;
  }
}

void FeedClock::move_to(core::Periods to) {
  if (on_move_) on_move_(now_, to);
  now_ = to;
}

std::int64_t FeedClock::renderable() const {
  // A change at the pending boundary would already colour samples half a kernel before it.
  return core::step_sample(next_step_, rate_) - sound::SquareSynth::kHalfWidth;
}

}  // namespace platform
