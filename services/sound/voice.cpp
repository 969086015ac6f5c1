/*
 * Plays queued tones by counting down phases: boundary() runs an entry's tone, then its gap, then
 * takes the next entry from the ring, and with nothing left falls idle and later stops. append()
 * only stores entries and sets an idle voice playing; the next boundary() starts the sound. The
 * shared state sits behind mutex_, and the listener is called once that is released.
 */
#include "services/sound/voice.h"

namespace sound {

namespace {
// What boundary() has to tell the listener, told after the lock is released.
struct Events {
  bool started = false;
  SoundEntry entry{};
  bool changed = false;
  std::uint16_t output = 0;
};
}  // namespace

std::uint16_t Voice::output() const {
  std::lock_guard lock(mutex_);
  return state_ == VoiceState::playing && in_tone_ ? divisor_ : 0;
}

// Only the pointer is kept. A boundary() or stop() that has already copied the old one may still
// call it after this returns, so the old listener must outlive such a call.
void Voice::set_listener(VoiceListener* listener) {
  std::lock_guard lock(mutex_);
  listener_ = listener;
}

void Voice::boundary(std::int64_t step) {
  Events events;
  VoiceListener* listener = nullptr;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
    const bool was_sounding = state_ == VoiceState::playing && in_tone_;
    const std::uint16_t before = was_sounding ? divisor_ : 0;
    if (state_ == VoiceState::playing) {
      // An entry with tone 3 and gap 1 taken at step 10 sounds until step 13, rests one step, and
      // gives way to the next at step 14.
      if (steps_left_ > 0) --steps_left_;
      if (steps_left_ > 0) return;
      if (in_tone_ && gap_to_come_ > 0) {
        in_tone_ = false;
        steps_left_ = gap_to_come_;
        gap_to_come_ = 0;
      } else if (count_ > 0) {
        const SoundEntry& e = ring_[head_];
        head_ = (head_ + 1) % kQueueCapacity;
        --count_;
        in_tone_ = true;
        divisor_ = e.divisor;
        steps_left_ = e.tone_steps;
        gap_to_come_ = e.gap_steps;
        events.started = true;
        // Copied, because append() may reuse the slot once the lock is gone.
        events.entry = e;
      } else {
        // The boundary at which the voice falls idle does not count down.
        state_ = VoiceState::idle;
        in_tone_ = false;
        // Two later tick boundaries take this from 2 to 0, and the second stops the voice.
        idle_countdown_ = 2;
      }
    } else if (state_ == VoiceState::idle && step % 32 == 0) {
      if (--idle_countdown_ <= 0) clear_locked();
    }
    const std::uint16_t after = state_ == VoiceState::playing && in_tone_ ? divisor_ : 0;
    // Back-to-back entries with the same divisor and no gap report a start but no change.
    events.changed = after != before;
    events.output = after;
  }
  if (listener == nullptr) return;
  if (events.started) listener->entry_started(step, events.entry);
  if (events.changed) listener->output_changed(step, events.output);
}

VoiceState Voice::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

int Voice::waiting() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::uint32_t Voice::steps_left() const {
  std::lock_guard lock(mutex_);
  return steps_left_;
}

// One lock covers all three, so no boundary() can fall between the reads.
Voice::Snapshot Voice::snapshot() const {
  std::lock_guard lock(mutex_);
  return {state_, count_, steps_left_};
}

void Voice::start() {
  std::lock_guard lock(mutex_);
  if (state_ != VoiceState::stopped) return;
  state_ = VoiceState::idle;
  idle_countdown_ = 2;
}

bool Voice::append(const SoundEntry& entry) {
  // The storage is obtained before the lock is taken, so the clock side never
  // waits on an allocation.  Only this side sets ring_.
  std::unique_ptr<SoundEntry[]> storage;
  if (!ring_) storage = std::make_unique<SoundEntry[]>(kQueueCapacity);
  std::lock_guard lock(mutex_);
  if (storage) ring_ = std::move(storage);
  if (count_ == kQueueCapacity || state_ == VoiceState::stopped) return false;
  if (state_ != VoiceState::playing) {
    // One step of silence, so the entry sounds from the next step boundary.
    in_tone_ = false;
    steps_left_ = 1;
    gap_to_come_ = 0;
    state_ = VoiceState::playing;
  }
  SoundEntry e = entry;
  if (e.tone_steps == 0) e.tone_steps = 1;
  // With head_ 18 and count_ 3 the entry lands in slot 21 % 20 = 1.
  ring_[(head_ + count_) % kQueueCapacity] = e;
  ++count_;
  return true;
}

void Voice::stop(std::int64_t step) {
  VoiceListener* listener = nullptr;
  bool was_sounding = false;
  {
    std::lock_guard lock(mutex_);
    if (state_ == VoiceState::stopped) return;
    was_sounding = state_ == VoiceState::playing && in_tone_;
    clear_locked();
    listener = listener_;
  }
  if (listener != nullptr && was_sounding) listener->output_changed(step, 0);
}

void Voice::reset() {
  std::lock_guard lock(mutex_);
  clear_locked();
  state_ = VoiceState::idle;
  idle_countdown_ = 2;
}

// Must not lock again, since mutex_ is not recursive. The listener and the queue's storage stay.
void Voice::clear_locked() {
  state_ = VoiceState::stopped;
  in_tone_ = false;
  divisor_ = 0;
  steps_left_ = 0;
  gap_to_come_ = 0;
  idle_countdown_ = 0;
  head_ = 0;
  count_ = 0;
}

}  // namespace sound
