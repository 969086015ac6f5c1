#include "platform/feed/live_feed.h"

#include <algorithm>
#include <cerrno>  // program_invocation_short_name: messages name the program as invoked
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
// How far the scene may run ahead of what the device has taken.
constexpr auto kLookahead = 1s;
// Screens that may wait for their moment: a refresh's worth of them for the
// lookahead and a device's latency of up to a second and a half.
constexpr std::size_t kPictures = 192;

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
      // of what it has taken, and a further second lets the scene thread be
      // kept from running that long (a busy machine) with no gap in the sound.
      lookahead_(device.buffer +
                 samples_in(std::chrono::nanoseconds(kLookahead).count(), device.sample_rate)),
      clock_(device.sample_rate, lookahead_),
      synth_(device.sample_rate),
      pictures_(kPictures),
      created_(time()) {
  changes_.reserve(256);
}

std::int64_t LiveFeed::available() const {
  if (silent_.load(std::memory_order_acquire) || hold_.load(std::memory_order_acquire)) return 0;
  return synth_.pending();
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

  // What these samples were, joined to the last span where the run goes on.
  const Span s{device_taken_, static_cast<std::int64_t>(out.size()), from,
               static_cast<std::int64_t>(n)};
  Span* last = span_count_ > 0 ? &spans_[(span_count_ - 1) % kSpans] : nullptr;
  if (last != nullptr && last->run_from + last->run_count == s.run_from &&
      (last->whole() || s.run_count == 0)) {
    last->length += s.length;
    last->run_count += s.run_count;
  } else if (s.length > 0) {
    spans_[span_count_++ % kSpans] = s;
  }
  const std::int64_t before = device_taken_;
  device_taken_ += s.length;
  if (takes_.fetch_add(1, std::memory_order_release) == 0) {
    first_take_ns_.store(ns, std::memory_order_release);
    progress_ns_.store(ns, std::memory_order_release);
  }
  // The first sample of a call is heard a latency after it.
  if (!device_.reports_position) publish(before - device_.latency, ns, Motion::plays);
  wake();
  return n;
}

void LiveFeed::played(std::int64_t device_sample, Clock::time_point at, Motion motion) {
  publish(std::min(device_sample, device_taken_), ns_of(at), motion);
  wake();
}

void LiveFeed::wake() {
  // Never blocks: the count tells a waiter that comes later, the notice one
  // that waits now (one that misses both waits at most a slice).
  wakes_.fetch_add(1, std::memory_order_release);
  wake_.notify_one();
}

void LiveFeed::ran_dry() {
  // Playing out the end runs dry by design.
  if (ending_.load(std::memory_order_acquire)) return;
  dry_.fetch_add(1, std::memory_order_relaxed);
  window_ns_ = -1;  // the rate is judged afresh from here
  if (available() == 0 && !silent_.load(std::memory_order_relaxed) &&
      !hold_.load(std::memory_order_relaxed))
    dry_ours_.fetch_add(1, std::memory_order_relaxed);
}

void LiveFeed::publish(std::int64_t d, std::int64_t ns, Motion motion) {
  const bool silent =
      silent_.load(std::memory_order_acquire) || hold_.load(std::memory_order_acquire);
  const bool moving = motion != Motion::stands;
  if (device_.keeps_time && !silent && motion == Motion::plays) {
    judge_rate(d, ns);
  } else {
    window_ns_ = -1;  // measured afresh once it plays again
  }
  if (d > last_position_) {
    last_position_ = d;
    progress_ns_.store(ns, std::memory_order_release);
  }

  // Each span is the run's sound (perhaps none) and then silence of the
  // device's own (perhaps none): a new span begins only where the run's
  // sound goes on after such silence.  Find the span that holds d.
  Heard h{ns, d, d};
  const std::size_t oldest = span_count_ > kSpans ? span_count_ - kSpans : 0;
  if (span_count_ > 0) {
    d = std::max(d, oldest > 0 ? spans_[oldest % kSpans].device_from : d);
    std::size_t k = span_count_;
    while (k > oldest && spans_[(k - 1) % kSpans].device_from > d)
      --k;
    // The first span whose run sound is still to come, and where it is.
    std::size_t next = k;
    bool in_sound = false;
    if (k > oldest) {
      const Span& s = spans_[(k - 1) % kSpans];
      const std::int64_t into = d - s.device_from;
      in_sound = into < s.run_count;
      h.run = s.run_from + std::min(into, s.run_count);
      if (in_sound) next = k - 1;
    }
    if (!in_sound && next < span_count_ && spans_[next % kSpans].run_count > 0) {
      // Silence now; the run's sound goes on as many samples from now as
      // the device plays before it.
      const Span& s = spans_[next % kSpans];
      h.run = s.run_from - (s.device_from - d);
      in_sound = true;
    }
    h.end = std::max<std::int64_t>(h.run, 0);
    if (in_sound && moving) {
      for (std::size_t j = next; j < span_count_; ++j) {
        const Span& s = spans_[j % kSpans];
        h.end = s.run_from + s.run_count;
        if (!s.whole()) break;
      }
    }
  }

  const std::uint32_t seq = heard_seq_.load(std::memory_order_relaxed);
  heard_seq_.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  heard_at_ns_.store(h.at_ns, std::memory_order_relaxed);
  heard_run_.store(h.run, std::memory_order_relaxed);
  heard_end_.store(h.end, std::memory_order_relaxed);
  heard_seq_.store(seq + 2, std::memory_order_release);
  reports_.fetch_add(1, std::memory_order_release);
}

void LiveFeed::judge_rate(std::int64_t d, std::int64_t ns) {
  // Reports further apart than this mean a stall, which is no drift (and
  // is judged as a stop): the window starts afresh.
  const std::int64_t stall_ns = std::max<std::int64_t>(
      250'000'000, 4LL * device_.buffer * 1'000'000'000 / device_.sample_rate);
  const bool gap = last_report_ns_ < 0 || ns - last_report_ns_ > stall_ns;
  last_report_ns_ = ns;
  if (gap) window_ns_ = -1;
  if (window_ns_ < 0) strikes_ = 0;
  if (window_ns_ < 0) {
    window_ns_ = ns;
    window_position_ = d;
    first_best_ = part_best_ = 0;
    part_ = 0;
    return;
  }
  // How far the device is ahead of the clock since the window began.  A
  // late report only lowers it, so each part of the window keeps its best.
  const std::int64_t elapsed = ns - window_ns_;
  const std::int64_t offset = (d - window_position_) - samples_in(elapsed, device_.sample_rate);
  const std::int64_t part_ns =
      std::max<std::int64_t>(1, std::chrono::nanoseconds(device_.rate_window).count() / 4);
  const std::int64_t part = elapsed / part_ns;
  if (part == part_) {
    if (part == 0) first_best_ = std::max(first_best_, offset);
    part_best_ = std::max(part_best_, offset);
    return;
  }
  // A part has ended: once the window is long enough, its best against the
  // first part's says how fast the device runs.
  if (part_ >= 4) {
    const std::int64_t span = samples_in(part_ * part_ns, device_.sample_rate);
    const std::int64_t off = part_best_ - first_best_;
    drift_ppm_.store(off * 1'000'000 / std::max<std::int64_t>(1, span), std::memory_order_relaxed);
    // Twice in a row: one part's report can be off by a server's hiccup.
    strikes_ = std::abs(off) > span / 100 + device_.buffer ? strikes_ + 1 : 0;
    if (strikes_ >= 2) drifting_.store(true, std::memory_order_release);
  }
  part_ = part;
  part_best_ = offset;
}

LiveFeed::Heard LiveFeed::last_heard() const {
  for (;;) {
    const std::uint32_t seq = heard_seq_.load(std::memory_order_acquire);
    if (seq % 2 != 0) continue;
    Heard h{heard_at_ns_.load(std::memory_order_relaxed),
            heard_run_.load(std::memory_order_relaxed), heard_end_.load(std::memory_order_relaxed)};
    std::atomic_thread_fence(std::memory_order_acquire);
    if (heard_seq_.load(std::memory_order_relaxed) == seq) return h;
  }
}

void LiveFeed::set_paused(bool paused) {
  if (paused == paused_) return;
  const Clock::time_point now = time();
  if (steady_) {
    // The steady clock stands still meanwhile.
    steady_base_ = steady_samples(now);
    steady_start_ = now;
  }
  paused_ = paused;
  if (!paused) resumed_ = now;
  hold_.store(paused, std::memory_order_release);
}

void LiveFeed::use_steady_clock(const std::string& why) {
  if (steady_) return;
  // From what was heard last: nothing the device took but did not play is
  // skipped.
  steady_start_ = time();
  steady_base_ = std::max<std::int64_t>(0, heard_sample(steady_start_));
  steady_ = true;
  silent_.store(true, std::memory_order_release);
  hold_.store(false, std::memory_order_release);
  if (!why.empty())
    std::fprintf(stderr, "%s: %s; playing silently\n", program_invocation_short_name, why.c_str());
}

std::int64_t LiveFeed::paced_samples(Clock::time_point now) {
  if (!steady_) {
    const bool started = takes_.load(std::memory_order_acquire) > 0;
    const auto progress =
        Clock::time_point(std::chrono::nanoseconds(progress_ns_.load(std::memory_order_acquire)));
    if (gone_.load(std::memory_order_acquire)) {
      use_steady_clock("the audio device went away");
    } else if (drifting_.load(std::memory_order_acquire)) {
      char why[128];
      std::snprintf(why, sizeof why,
                    "the audio device does not keep time (%+.1f %% off the system clock)",
                    static_cast<double>(drift_ppm_.load(std::memory_order_relaxed)) / 1e4);
      use_steady_clock(why);
    } else if (!started && waited_ && now - first_wait_ > kNeverStarted) {
      use_steady_clock("the audio device did not start");
    } else if (started && !paused_ && now - std::max(progress, resumed_) > kGiveUp &&
               device_holds_sound()) {
      use_steady_clock("the audio device stopped");
      stopped_ = progress;
    }
  } else if (stopped_ != Clock::time_point{} &&
             progress_ns_.load(std::memory_order_acquire) > ns_of(stopped_)) {
    // It plays again; the run goes on as it stands, silently.
    stopped_ = Clock::time_point{};
    std::fprintf(stderr, "%s: the audio device plays again (silently for the rest of the run)\n",
                 program_invocation_short_name);
  }
  return steady_ ? steady_samples(now) : synth_.rendered();
}

bool LiveFeed::device_holds_sound() const {
  // A device that has played all it was given waits for the scene, which
  // is no stop of its own.
  const Heard h = last_heard();
  return h.end > h.run || synth_.pending() > 0;
}

std::int64_t LiveFeed::steady_samples(Clock::time_point now) const {
  if (paused_) return steady_base_;
  return steady_base_ + samples_in(ns_of(now) - ns_of(steady_start_), device_.sample_rate);
}

std::int64_t LiveFeed::heard_sample(Clock::time_point now) const {
  if (steady_) return steady_samples(now);
  if (reports_.load(std::memory_order_acquire) == 0) return -1;
  const Heard h = last_heard();
  const std::int64_t since =
      std::max<std::int64_t>(0, samples_in(ns_of(now) - h.at_ns, device_.sample_rate));
  return std::min(h.run + since, std::max(h.run, h.end));
}

core::Periods LiveFeed::heard() const {
  const std::int64_t sample = heard_sample(time());
  return sample < 0 ? -1 : core::time_of_sample(sample, device_.sample_rate);
}

LiveFeed::Clock::time_point LiveFeed::due_time(core::Periods at) const {
  if (at == core::kNever) return Clock::time_point::max();
  const std::int64_t sample = core::sample_at(at, device_.sample_rate);
  if (steady_) {
    if (paused_) return Clock::time_point::max();
    return steady_start_ + time_of_samples(sample - steady_base_, device_.sample_rate);
  }
  if (reports_.load(std::memory_order_acquire) == 0) return Clock::time_point::max();
  const Heard h = last_heard();
  // Beyond what the device holds it comes due only with a later report.
  if (sample > h.end) return Clock::time_point::max();
  return Clock::time_point(std::chrono::nanoseconds(h.at_ns)) +
         time_of_samples(std::max<std::int64_t>(0, sample - h.run), device_.sample_rate);
}

core::Periods LiveFeed::next_due() const {
  const core::Periods at = pictures_.next_at();
  return at == core::kNever ? core::kNever : at - show_lead_;
}

void LiveFeed::sleep(Clock::time_point until) {
  // The feed's clock may be a test's own: the wait is its distance from now,
  // in real time, at most a slice.
  const Clock::duration left =
      until == Clock::time_point::max() ? Clock::duration(kSlice) : until - time();
  const Clock::time_point real =
      Clock::now() + std::clamp<Clock::duration>(left, Clock::duration::zero(), kSlice);
  std::unique_lock lock(wake_mutex_);
  wake_.wait_until(lock, real, [this] { return wakes_.load(std::memory_order_acquire) != woken_; });
  woken_ = wakes_.load(std::memory_order_acquire);
}

void LiveFeed::show_due(LiveDisplay& display) {
  // A picture goes up as long before its moment as putting it on the
  // display has lately taken, so it is there when the moment is heard.
  const PictureQueue::Picture* p = pictures_.due(heard() + show_lead_);
  if (p == nullptr) return;
  const Clock::time_point began = time();
  display.show(p->screen, p->at);
  const Clock::time_point ended = time();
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
    first_wait_ = time();
  }
  if (screen != nullptr) pictures_.stand(clock_.now(), *screen);
  for (;;) {
    if (done && done()) break;
    clock_.report(paced_samples(time()));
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
  ending_.store(true, std::memory_order_release);
  // The device may hold up to the lookahead and its own latency still to
  // be played.
  const Clock::time_point end =
      time() + limit +
      time_of_samples(lookahead_ + 2 * std::max(device_.latency, device_.buffer),
                      device_.sample_rate);
  const core::Periods last = core::time_of_sample(clock_.renderable(), device_.sample_rate);
  while (time() < end) {
    paced_samples(time());
    show_due(display);
    const core::Periods h = heard();
    end_heard_ = steady_ ? h >= clock_.now() : h >= last;
    if (end_heard_) break;
    sleep(std::min(end, std::min(due_time(next_due()), due_time(last))));
  }
  drained_ = time();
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
  s.device_lost = dry_.load();
  s.lost_ours = dry_ours_.load();
  s.off_by_more = off_by_more_;
  // From the device's first call, or from the steady clock's start.
  const std::int64_t first =
      steady_ && first_take_ns_.load() == 0 ? ns_of(steady_start_) : first_take_ns_.load();
  if (first > 0) s.started_ms = static_cast<double>(first - ns_of(created_)) / 1e6;
  if (first > 0 && drained_ > created_)
    s.ran_ms = static_cast<double>(ns_of(drained_) - first) / 1e6;
  s.end_heard = end_heard_;
  return s;
}

std::string LiveFeed::sync_report() const {
  const SyncStats s = stats();
  const double ms_per_sample = 1000.0 / device_.sample_rate;
  char allowed[160];
  if (steady_) {
    std::snprintf(allowed, sizeof allowed, "the steady clock (silent), lookahead %.1f ms",
                  static_cast<double>(lookahead_) * ms_per_sample);
  } else if (device_.reports_position) {
    std::snprintf(allowed, sizeof allowed,
                  "lookahead %.1f ms, what is heard as the device reports it (%+.0f ppm)",
                  static_cast<double>(lookahead_) * ms_per_sample,
                  static_cast<double>(drift_ppm_.load()));
  } else {
    std::snprintf(allowed, sizeof allowed, "lookahead %.1f ms, buffer %.1f ms, latency %.1f ms",
                  static_cast<double>(lookahead_) * ms_per_sample, device_.buffer * ms_per_sample,
                  device_.latency * ms_per_sample);
  }
  char line[640];
  std::snprintf(line, sizeof line,
                "%s: picture and sound: %lld pictures up %.1f to %.1f ms (mean %.1f) after "
                "their moment was heard, %lld of them off by more than a refresh (%.1f ms), "
                "%lld passed over; allowed for: %s; %lld samples of silence for want of sound; "
                "the device ran dry %lld times (%lld of them with no sound ready for it); "
                "time began %.0f ms after the feed was made and ran %.0f ms%s",
                program_invocation_short_name, static_cast<long long>(s.shown), s.min_ms, s.max_ms,
                s.mean_ms, static_cast<long long>(s.off_by_more),
                1000.0 * static_cast<double>(core::kRefreshPeriods) / core::kToneClockHz,
                static_cast<long long>(s.passed_over), allowed,
                static_cast<long long>(s.short_samples), static_cast<long long>(s.device_lost),
                static_cast<long long>(s.lost_ours), s.started_ms, s.ran_ms,
                s.end_heard ? "" : " (the end was not heard: given up waiting for it)");
  return line;
}

}  // namespace platform
