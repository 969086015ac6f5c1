#include "platform/live/live_clock.h"

#include <algorithm>

#include "services/sound/voice.h"

namespace platform {

namespace {

using std::chrono::steady_clock;

// Tone-clock periods in a stretch of steady time.
Periods periods_in(steady_clock::duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return static_cast<Periods>(static_cast<__int128>(ns) * kToneClockHz / 1'000'000'000);
}

steady_clock::duration time_of(Periods periods) {
  return std::chrono::duration_cast<steady_clock::duration>(
      std::chrono::nanoseconds(static_cast<std::int64_t>(
          (static_cast<__int128>(periods) * 1'000'000'000 + kToneClockHz - 1) / kToneClockHz)));
}

}  // namespace

LiveClock::LiveClock(int sample_rate) : synth_(sample_rate), stepper_(sample_rate) {}

LiveClock::~LiveClock() {
  {
    std::lock_guard lock(steady_mutex_);
    steady_quit_ = true;
  }
  steady_wake_.notify_all();
  if (steady_thread_.joinable()) steady_thread_.join();
}

void LiveClock::attach_voice(sound::Voice& voice) {
  voice_.store(&voice);
}

Periods LiveClock::now() const {
  return now_.load(std::memory_order_acquire);
}

void LiveClock::render(std::span<float> out) {
  if (steady_.load(std::memory_order_acquire) || paused_.load(std::memory_order_acquire)) {
    std::fill(out.begin(), out.end(), 0.0f);
    return;
  }
  sound::Voice* voice = voice_.load(std::memory_order_acquire);
  constexpr std::size_t kChunk = 256;
  for (std::size_t done = 0; done < out.size();) {
    const std::size_t len = std::min(kChunk, out.size() - done);
    // The synthesiser needs the voice's output kHalfWidth samples ahead.
    const std::int64_t ahead =
        synth_.position() + static_cast<std::int64_t>(len) + sound::SquareSynth::kHalfWidth;
    const Periods t = stepper_.step_before(
        ahead, voice,
        [this](std::int64_t at, std::uint16_t divisor) { synth_.set_divisor(at, divisor); });
    synth_.render(out.subspan(done, len));
    done += len;
    now_.store(t, std::memory_order_release);
  }
  wake_.notify_all();
}

void LiveClock::use_steady_clock() {
  if (steady_.exchange(true)) return;
  steady_base_ = now();
  steady_start_ = steady_clock::now();
  steady_thread_ = std::thread([this] { steady_loop(); });
}

void LiveClock::set_paused(bool paused) {
  std::lock_guard lock(steady_mutex_);
  if (paused == paused_.load()) return;
  if (steady_.load()) {
    // The steady clock counts from where it stopped.
    if (paused) {
      steady_base_ += periods_in(steady_clock::now() - steady_start_);
    }
    steady_start_ = steady_clock::now();
  }
  paused_.store(paused, std::memory_order_release);
  steady_wake_.notify_all();
}

void LiveClock::steady_loop() {
  std::unique_lock lock(steady_mutex_);
  while (!steady_quit_) {
    if (paused_.load()) {
      steady_wake_.wait(lock, [this] { return steady_quit_ || !paused_.load(); });
      continue;
    }
    const Periods t = steady_base_ + periods_in(steady_clock::now() - steady_start_);
    now_.store(stepper_.step_through(t, voice_.load(std::memory_order_acquire)),
               std::memory_order_release);
    wake_.notify_all();
    const Periods next = stepper_.next_step() * kStepPeriods;
    steady_wake_.wait_until(lock, steady_start_ + time_of(next - steady_base_),
                            [this] { return steady_quit_; });
  }
}

bool LiveClock::wait_some(Periods deadline, const std::function<bool()>& done,
                          std::chrono::milliseconds slice) {
  // Both conditions change only when the stepping side has stepped, and it
  // notifies after every batch (an audio buffer, or one step of the steady
  // clock).  A notification that comes between the check and the sleep is
  // made up for by the next batch, so nothing here polls.
  const auto end = steady_clock::now() + slice;
  std::unique_lock lock(wake_mutex_);
  for (;;) {
    if (done && done()) return true;
    if (now() >= deadline) return true;
    if (wake_.wait_until(lock, end) == std::cv_status::timeout) {
      return (done && done()) || now() >= deadline;
    }
  }
}

}  // namespace platform
