// Time as the whole system counts it: periods of the 1193182 Hz tone clock
// since program start, and the one conversion between those periods and the
// samples of a sound stream.  Every host, the synthesiser and the recorder
// use these, so a sample and a moment always agree.
#pragma once

#include <cstdint>
#include <limits>

namespace core {

using Periods = std::int64_t;
inline constexpr Periods kToneClockHz = 1193182;
inline constexpr Periods kStepPeriods = 2048;   // one step of the voice
inline constexpr Periods kTickPeriods = 65536;  // one clock tick = 32 steps
inline constexpr Periods kNever = std::numeric_limits<Periods>::max();
inline constexpr int kRefreshHz = 70;                                  // display refreshes a second
inline constexpr Periods kRefreshPeriods = kToneClockHz / kRefreshHz;  // 17045, rounded down
inline constexpr int kDefaultSampleRate = 48000;

// The first tick boundary strictly later than t.
inline constexpr Periods next_tick_after(Periods t) {
  return (t / kTickPeriods + 1) * kTickPeriods;
}

// The sample at which time t falls in a stream at `rate` (round half up).
inline constexpr std::int64_t sample_at(Periods t, int rate = kDefaultSampleRate) {
  const __int128 num = static_cast<__int128>(t) * rate;
  return static_cast<std::int64_t>((2 * num + kToneClockHz) / (2 * kToneClockHz));
}

// The sample at which step boundary `step` falls.
inline constexpr std::int64_t step_sample(std::int64_t step, int rate = kDefaultSampleRate) {
  return sample_at(step * kStepPeriods, rate);
}

// The moment of sample `sample` (rounded down: never after it).
inline constexpr Periods time_of_sample(std::int64_t sample, int rate = kDefaultSampleRate) {
  return static_cast<Periods>(static_cast<__int128>(sample) * kToneClockHz / rate);
}

}  // namespace core
