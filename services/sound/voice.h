// The voice: one square-wave channel playing a queue of sounds on its own
// step clock.  A small deterministic state machine shared by two sides: the
// scene thread queues and stops, the clock side (the host: a virtual clock or
// the audio callback) calls boundary() once per step boundary.  Every member
// takes a lock held for a handful of instructions, so both sides may be
// different threads.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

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
