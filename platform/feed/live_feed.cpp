#include "platform/feed/live_feed.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "services/screen/screen.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// A device silent this long has stopped (a shorter stall holds time and
// picture until it plays on).  A sound server may take a second or two to
// start a stream on a busy machine; one not started after five never will.
constexpr auto kGiveUp = 2s;
constexpr auto kNeverStarted = 5s;
// How often a waiting scene thread looks at events at least.
constexpr auto kSlice = 10ms;

std::int64_t ns_of(LiveFeed::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::int64_t samples_in(std::int64_t ns, int rate) {
  return static_cast<std::int64_t>(static_cast<__int128>(ns) * rate / 1'000'000'000);
}

LiveFeed::Clock::duration time_of_samples(std::int64_t samples, int rate) {
  return std::chrono::duration_cast<LiveFeed::Clock::duration>(std::chrono::nanoseconds(
      static_cast<std::int64_t>(static_cast<__int128>(samples) * 1'000'000'000 / rate)));
}

}  // namespace

LiveFeed::LiveFeed(const Device& device)
    : device_(device),
      // The device takes a buffer at a time, so time may run a buffer ahead
      // of what it has taken, and a further 1/24 s (the page's lookahead)
      // covers the scene's own drawing between two of its waits.
      lookahead_(device.buffer + device.sample_rate / 24),
      clock_(device.sample_rate, lookahead_),
      synth_(device.sample_rate),
      created_(Clock::now()) {
  changes_.reserve(256);
}

std::size_t LiveFeed::take(std::span<float> out, Clock::time_point now) {
  const std::int64_t ns = ns_of(now);
  const bool silent =
      silent_.load(std::memory_order_acquire) || hold_.load(std::memory_order_acquire);
  const std::int64_t from = synth_.position();
  const std::size_t n = silent ? 0 : synth_.render(out);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0.0f);
  if (!silent && n < out.size() && synth_.position() > 0)
    short_samples_.fetch_add(static_cast<std::int64_t>(out.size() - n), std::memory_order_relaxed);

  const std::uint32_t seq = take_seq_.load(std::memory_order_relaxed);
  take_seq_.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  take_from_.store(from, std::memory_order_relaxed);
  take_count_.store(static_cast<std::int64_t>(n), std::memory_order_relaxed);
  take_at_ns_.store(ns, std::memory_order_relaxed);
  take_seq_.store(seq + 2, std::memory_order_release);
  if (takes_.fetch_add(1, std::memory_order_release) == 0)
    first_take_ns_.store(ns, std::memory_order_release);

  // Does the device keep pace with steady_clock?  Measured from its first
  // call (or the first after a stall), once a second has passed; a call or
  // two of jitter is allowed for.
  if (device_.keeps_time && !silent) {
    const std::int64_t stall_ns = std::max<std::int64_t>(
        100'000'000, 4LL * device_.buffer * 1'000'000'000 / device_.sample_rate);
    if (last_call_ns_ < 0 || ns - last_call_ns_ > stall_ns) window_at_ns_ = -1;
    if (window_at_ns_ < 0) {
      window_at_ns_ = ns;
      window_samples_ = 0;
    } else {
      window_samples_ += static_cast<std::int64_t>(out.size());
      const std::int64_t elapsed = ns - window_at_ns_;
      if (elapsed >= 1'000'000'000) {
        const std::int64_t expected = samples_in(elapsed, device_.sample_rate);
        if (std::abs(window_samples_ - expected) > expected / 100 + 2 * device_.buffer)
          drifting_.store(true, std::memory_order_release);
      }
    }
    last_call_ns_ = ns;
  } else {
    last_call_ns_ = -1;  // measured afresh once it plays again
  }
  taken_.release();
  return n;
}

LiveFeed::Take LiveFeed::last_take() const {
  for (;;) {
    const std::uint32_t seq = take_seq_.load(std::memory_order_acquire);
    if (seq % 2 != 0) continue;
    Take t{take_from_.load(std::memory_order_relaxed), take_count_.load(std::memory_order_relaxed),
           take_at_ns_.load(std::memory_order_relaxed)};
    std::atomic_thread_fence(std::memory_order_acquire);
    if (take_seq_.load(std::memory_order_relaxed) == seq) return t;
  }
}

void LiveFeed::set_paused(bool paused) {
  if (paused == paused_) return;
  if (steady_) {
    // The steady clock stands still meanwhile.
    const Clock::time_point now = Clock::now();
    steady_base_ = steady_samples(now);
    steady_start_ = now;
  }
  paused_ = paused;
  hold_.store(paused, std::memory_order_release);
}

void LiveFeed::use_steady_clock(const std::string& why) {
  if (steady_) return;
  steady_ = true;
  silent_.store(true, std::memory_order_release);
  steady_base_ = synth_.rendered();
  steady_start_ = Clock::now();
  hold_.store(false, std::memory_order_release);
  if (!why.empty()) std::fprintf(stderr, "intro: %s; playing silently\n", why.c_str());
}

std::int64_t LiveFeed::paced_samples(Clock::time_point now) {
  if (!steady_) {
    const bool started = takes_.load(std::memory_order_acquire) > 0;
    if (drifting_.load(std::memory_order_acquire)) {
      use_steady_clock("the audio device does not keep time (over 1 % off the system clock)");
    } else if (!started && waited_ && now - first_wait_ > kNeverStarted) {
      use_steady_clock("the audio device did not start");
    } else if (started &&
               now.time_since_epoch() - std::chrono::nanoseconds(last_take().at_ns) > kGiveUp) {
      use_steady_clock("the audio device stopped");
    }
  }
  return steady_ ? steady_samples(now) : synth_.rendered();
}

std::int64_t LiveFeed::steady_samples(Clock::time_point now) const {
  if (paused_) return steady_base_;
  return steady_base_ + samples_in(ns_of(now) - ns_of(steady_start_), device_.sample_rate);
}

core::Periods LiveFeed::heard() const {
  const Clock::time_point now = Clock::now();
  std::int64_t sample = 0;
  if (steady_) {
    sample = steady_samples(now);
  } else {
    if (takes_.load(std::memory_order_acquire) == 0) return -1;
    const Take t = last_take();
    const std::int64_t since =
        std::max<std::int64_t>(0, samples_in(ns_of(now) - t.at_ns, device_.sample_rate));
    sample = t.from + std::min(t.count, since) - device_.latency;
  }
  return sample < 0 ? -1 : core::time_of_sample(sample, device_.sample_rate);
}

LiveFeed::Clock::time_point LiveFeed::due_time(core::Periods at) const {
  if (at == core::kNever) return Clock::time_point::max();
  const std::int64_t sample = core::sample_at(at, device_.sample_rate);
  if (steady_) {
    if (paused_) return Clock::time_point::max();
    return steady_start_ + time_of_samples(sample - steady_base_, device_.sample_rate);
  }
  if (takes_.load(std::memory_order_acquire) == 0) return Clock::time_point::max();
  const Take t = last_take();
  const std::int64_t ahead = sample + device_.latency - t.from;
  // Beyond the last call's samples it comes due only with the next call.
  if (ahead > t.count) return Clock::time_point::max();
  return Clock::time_point(std::chrono::nanoseconds(t.at_ns)) +
         time_of_samples(std::max<std::int64_t>(0, ahead), device_.sample_rate);
}

core::Periods LiveFeed::next_due() const {
  const core::Periods at = pictures_.next_at();
  return at == core::kNever ? core::kNever : at - show_lead_;
}

void LiveFeed::sleep(Clock::time_point until) {
  until = std::min(until, Clock::now() + kSlice);
  if (taken_.try_acquire_until(until)) {
    while (taken_.try_acquire()) {
    }
  }
}

void LiveFeed::show_due(LiveDisplay& display) {
  // A picture goes up as long before its moment as putting it on the
  // display has lately taken, so it is there when the moment is heard.
  const PictureQueue::Picture* p = pictures_.due(heard() + show_lead_);
  if (p == nullptr) return;
  const Clock::time_point began = Clock::now();
  display.show(p->screen, p->at);
  const Clock::time_point ended = Clock::now();
  const core::Periods took =
      static_cast<core::Periods>(std::chrono::duration<double>(ended - began).count() *
                                 static_cast<double>(core::kToneClockHz));
  show_lead_ = std::min(core::kRefreshPeriods, (3 * show_lead_ + took) / 4);
  // How long after its moment was heard the picture was up (negative: before).
  const double late_ms = static_cast<double>(heard() - p->at) * 1000.0 / core::kToneClockHz;
  if (std::abs(late_ms) > 1000.0 * core::kRefreshPeriods / core::kToneClockHz) ++off_by_more_;
  offset_min_ms_ = shown_ == 0 ? late_ms : std::min(offset_min_ms_, late_ms);
  offset_max_ms_ = shown_ == 0 ? late_ms : std::max(offset_max_ms_, late_ms);
  offset_sum_ms_ += late_ms;
  ++shown_;
}

void LiveFeed::wait(core::Periods deadline, const std::function<bool()>& done,
                    const screen::Screen* screen, LiveDisplay& display) {
  if (!waited_) {
    waited_ = true;
    first_wait_ = Clock::now();
  }
  if (screen != nullptr) pictures_.stand(clock_.now(), *screen);
  for (;;) {
    if (done && done()) break;
    clock_.report(paced_samples(Clock::now()));
    changes_.clear();
    const bool finished = clock_.run(deadline, done, changes_);
    if (!steady_) {
      for (const OutputChange& c : changes_)
        synth_.change(c);
      synth_.allow(clock_.renderable());
    }
    show_due(display);
    if (finished) break;
    display.service();
    sleep(due_time(next_due()));
  }
  display.service();
}

void LiveFeed::drain(LiveDisplay& display, std::chrono::milliseconds limit) {
  short_at_drain_ = short_samples_.load(std::memory_order_relaxed);
  const Clock::time_point end = Clock::now() + limit;
  const std::int64_t last = clock_.renderable();  // the sound ends before this sample
  Clock::time_point heard_all = Clock::time_point::max();
  while (Clock::now() < end) {
    paced_samples(Clock::now());
    show_due(display);
    if (steady_) {
      if (heard() >= clock_.now()) break;
    } else if (heard_all == Clock::time_point::max()) {
      // Once the device has taken the last sample, it is heard a latency
      // after the call that took it.
      const Take t = last_take();
      if (t.from + t.count >= last && takes_.load(std::memory_order_acquire) > 0)
        heard_all = Clock::time_point(std::chrono::nanoseconds(t.at_ns)) +
                    time_of_samples(std::max<std::int64_t>(0, last - t.from + device_.latency),
                                    device_.sample_rate);
    }
    if (Clock::now() >= heard_all) break;
    sleep(std::min({end, heard_all, due_time(next_due())}));
  }
  drained_ = Clock::now();
}

LiveFeed::SyncStats LiveFeed::stats() const {
  SyncStats s;
  s.shown = shown_;
  s.passed_over = static_cast<std::int64_t>(pictures_.passed_over());
  if (shown_ > 0) {
    s.min_ms = offset_min_ms_;
    s.max_ms = offset_max_ms_;
    s.mean_ms = offset_sum_ms_ / static_cast<double>(shown_);
  }
  s.short_samples = short_at_drain_ >= 0 ? short_at_drain_ : short_samples_.load();
  s.off_by_more = off_by_more_;
  // From the device's first call, or from the steady clock's start.
  const std::int64_t first =
      steady_ && first_take_ns_.load() == 0 ? ns_of(steady_start_) : first_take_ns_.load();
  if (first > 0) s.started_ms = static_cast<double>(first - ns_of(created_)) / 1e6;
  if (first > 0 && drained_ > created_)
    s.ran_ms = static_cast<double>(ns_of(drained_) - first) / 1e6;
  return s;
}

std::string LiveFeed::sync_report() const {
  const SyncStats s = stats();
  const double ms_per_sample = 1000.0 / device_.sample_rate;
  char allowed[160];
  if (steady_) {
    std::snprintf(allowed, sizeof allowed, "the steady clock (silent), lookahead %.1f ms",
                  static_cast<double>(lookahead_) * ms_per_sample);
  } else {
    std::snprintf(allowed, sizeof allowed, "lookahead %.1f ms, buffer %.1f ms, latency %.1f ms",
                  static_cast<double>(lookahead_) * ms_per_sample, device_.buffer * ms_per_sample,
                  device_.latency * ms_per_sample);
  }
  char line[512];
  std::snprintf(line, sizeof line,
                "intro: picture and sound: %lld pictures up %.1f to %.1f ms (mean %.1f) after "
                "their moment was heard, %lld of them off by more than a refresh (%.1f ms), "
                "%lld passed over; allowed for: %s; %lld samples of silence for want of sound; "
                "time began %.0f ms after the feed was made and ran %.0f ms",
                static_cast<long long>(s.shown), s.min_ms, s.max_ms, s.mean_ms,
                static_cast<long long>(s.off_by_more),
                1000.0 * static_cast<double>(core::kRefreshPeriods) / core::kToneClockHz,
                static_cast<long long>(s.passed_over), allowed,
                static_cast<long long>(s.short_samples), s.started_ms, s.ran_ms);
  return line;
}

}  // namespace platform
