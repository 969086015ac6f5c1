// The voice: one square-wave channel playing a queue of sounds on its own
// step clock.  A small deterministic state machine shared by two sides: the
// scene thread queues and stops, the clock side (the host: a virtual clock or
// the audio callback) calls boundary() once per step boundary.  Every member
// takes a lock held for a handful of instructions, so both sides may be
// different threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sound {

struct SoundEntry {
  std::uint16_t divisor;     // tone: 1193182 / divisor Hz; 36 is silence
  std::uint32_t tone_steps;  // at least 1
  std::uint16_t gap_steps;   // silence after the tone
};

enum class VoiceState { stopped, idle, playing };

inline constexpr std::uint16_t kSilentDivisor = 36;
inline constexpr int kQueueCapacity = 20;  // entries waiting behind the one sounding

// Told of what the voice does, on the clock side (the recorder listens).
class VoiceListener {
 public:
  virtual ~VoiceListener() = default;
  // `entry` began to sound at step boundary `step` (steps counted from t = 0).
  virtual void entry_started(std::int64_t step, const SoundEntry& entry) = 0;
  // From step boundary `step` on the output is `divisor` (0: silent).
  virtual void output_changed(std::int64_t step, std::uint16_t divisor) = 0;
};

// Keeps everything the voice did, in order (the recorder and the tests read
// it once the clock side is done).
struct VoiceLog : VoiceListener {
  struct Started {
    std::int64_t step;
    SoundEntry entry;
  };
  struct Change {
    std::int64_t step;
    std::uint16_t divisor;
    bool operator==(const Change&) const = default;
  };
  void entry_started(std::int64_t step, const SoundEntry& entry) override {
    started.push_back({step, entry});
  }
  void output_changed(std::int64_t step, std::uint16_t divisor) override {
    changes.push_back({step, divisor});
  }
  std::vector<Started> started;
  std::vector<Change> changes;
};

class Voice {
 public:
  // ---- clock side ----
  // The voice's processing at step boundary `step` (t = step * 2048 periods);
  // a tick boundary when step % 32 == 0.  While playing: one step of the
  // current phase.  While idle: at tick boundaries the idle countdown (the
  // boundary at which the voice fell idle does not count).  Stopped: nothing.
  void boundary(std::int64_t step);
  // The divisor sounding now: 0 while silent (stopped, idle, in a gap).
  std::uint16_t output() const;
  void set_listener(VoiceListener* listener);

  // ---- scene side ----
  VoiceState state() const;
  int waiting() const;               // entries waiting behind the sounding one
  std::uint32_t steps_left() const;  // in the current phase
  // The three above, read together (the scene side's waits use them).
  struct Snapshot {
    VoiceState state;
    int waiting;
    std::uint32_t steps_left;
  };
  Snapshot snapshot() const;
  // A stopped voice starts (the caller has waited for a tick boundary): it is
  // idle.
  void start();
  // queue_sound's steps 2 and 4: unless playing, the current phase becomes
  // one step of silence; then `entry` is appended and the voice is playing.
  // Returns false, changing nothing, while 20 entries wait or the voice is
  // stopped (an idle voice may stop itself between the caller's look at the
  // state and this call; it must be started again first).  Throws
  // std::bad_alloc when the queue's storage (obtained with the first entry)
  // cannot be had.
  bool append(const SoundEntry& entry);
  // Silences the voice at step boundary `step`: waiting entries are dropped,
  // the phase counters cleared; stopped.
  void stop(std::int64_t step);
  // Back to the state at program start (counts as running: not stopped).
  void reset();

 private:
  void clear_locked();  // stopped, silent, nothing waiting; mutex_ held

  mutable std::mutex mutex_;
  VoiceState state_ = VoiceState::idle;  // program start: counts as running
  bool in_tone_ = false;                 // the current phase is an entry's tone
  std::uint16_t divisor_ = 0;            // of the current entry
  std::uint32_t steps_left_ = 0;         // in the current phase
  std::uint16_t gap_to_come_ = 0;        // of the current entry, once its tone ends
  int idle_countdown_ = 2;               // tick boundaries until an idle voice stops
  std::unique_ptr<SoundEntry[]> ring_;   // kQueueCapacity entries, from the first append
  int head_ = 0;                         // oldest waiting entry
  int count_ = 0;                        // entries waiting
  VoiceListener* listener_ = nullptr;
};

}  // namespace sound
