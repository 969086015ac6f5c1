// The window's and the terminal's feed: the feed clock on the scene thread,
// the queued synthesiser on the audio device's thread, and each state of the
// screen shown when its moment is heard.
//
// Time moves exactly as on the virtual clock (so the sound is the recorder's
// WAV, sample for sample), at most a lookahead ahead of the samples the
// device has taken.  The lookahead is long (about a second): the scene may
// run far ahead of the device, whose sound never waits for a busy scene
// thread, while each picture waits for its moment anyway.
//
// What is heard comes from the device: it reports which of its samples is
// being heard at which moment (a sound server's stream timing), or, for a
// device that cannot, a sample is heard a latency after the call that took
// it.  The device thread maps its samples (silence it played included) to the
// run's and publishes the moment; it never locks, allocates or touches the
// voice.
//
// A device's rate is judged from the positions it reports over a long window
// (the best-timed report of the window's first part against that of its
// latest), so late callbacks on a busy machine do not count.  Without a
// device, or with one that does not keep real time (over 1 % off the feed's
// clock), that stops for two seconds, that has not started after five, or
// that goes away, time follows the feed's clock from where it stands and the
// feed plays silence; each is said in one line on standard error.  A device
// that starts late holds time at the start until it runs.  No audio library
// here: the tests drive it from plain threads, on a clock of their own.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/time.h"
#include "platform/feed/feed_clock.h"
#include "platform/feed/picture_queue.h"
#include "platform/feed/queued_synth.h"

namespace screen {
struct Screen;
}
namespace sound {
class Voice;
}

namespace platform {

// What a live host does for the feed while the scene waits.
class LiveDisplay {
 public:
  virtual ~LiveDisplay() = default;
  // Puts `screen`, the screen as it stands from moment `at` on, on the
  // display now.
  virtual void show(const screen::Screen& screen, core::Periods at) = 0;
  // Events, keys, signals; may throw core::QuitRequested.
  virtual void service() = 0;
};

class LiveFeed {
 public:
  using Clock = std::chrono::steady_clock;
  // The feed's steady clock: steady_clock, or a test's own.  Called from
  // the scene thread and the device's thread.
  using TimeSource = std::function<Clock::time_point()>;

  struct Device {
    int sample_rate = core::kDefaultSampleRate;
    int buffer = 512;  // samples the device takes at each call (at most)
    // For a device that reports no position: samples between the first one
    // of a call and its being heard (SDL: the buffer it obtained).
    int latency = 512;
    // The device reports what is heard through played(); else a sample is
    // heard `latency` samples after the call that took it.
    bool reports_position = false;
    // Whether the device must keep pace with the feed's clock (tests with a
    // fast fake device turn this off).
    bool keeps_time = true;
    // The window over which the device's rate is judged.
    std::chrono::milliseconds rate_window{6000};
    TimeSource clock;  // empty: steady_clock
  };

  struct SyncStats {
    std::int64_t shown = 0;        // pictures put on the display
    std::int64_t passed_over = 0;  // pictures a later one replaced before they were due
    double min_ms = 0, mean_ms = 0, max_ms = 0;  // shown after their moment was heard
    std::int64_t off_by_more = 0;    // pictures up more than a refresh from their moment
    std::int64_t short_samples = 0;  // silence the feed gave the device for want of sound
    std::int64_t device_lost = 0;    // times the device itself ran dry (a server's notices)
    std::int64_t lost_ours = 0;      // ... of them while the feed had no sound ready
    double started_ms = 0;           // from the feed's making to the device's first call
    double ran_ms = 0;               // from that call to the end of the drain
    bool end_heard = false;          // the drain ended on the last sound heard, not at its limit
  };

  explicit LiveFeed(const Device& device);
  LiveFeed(const LiveFeed&) = delete;
  LiveFeed& operator=(const LiveFeed&) = delete;

  // ---- the device's thread ----
  // The device takes out.size() samples (mono) now.  Never blocks or
  // allocates.  Returns how many are the run's sound; silence fills the rest
  // (the scene has fallen behind, the feed is paused or plays silently).
  std::size_t take(std::span<float> out) { return take(out, time()); }
  std::size_t take(std::span<float> out, Clock::time_point now);
  // The run's samples a take() now would give (0 while paused or silent);
  // a device that can wait for sound takes no more than this.
  std::int64_t available() const;
  // How a device that reports its position goes on from it.
  enum class Motion {
    plays,      // plays on at its rate (its positions say how fast it runs)
    plays_out,  // has run out of what it was given, but what it holds still
                // plays (a stream run empty whose sink plays its last
                // samples): on up to what it took, its rate not judged
    stands,     // not started, or waiting to be filled after an underflow
  };
  // A device with reports_position: sample `device_sample` of all it has
  // taken (silence included) is being heard at `at`, and the device goes on
  // from there as `motion` says.
  void played(std::int64_t device_sample, Clock::time_point at, Motion motion = Motion::plays);
  // The device ran dry: a server's underflow notice (on the device's
  // thread).
  void ran_dry();
  // Whether the feed holds (paused): the device may stop its stream.
  bool held() const { return hold_.load(std::memory_order_acquire); }
  // Any thread: the device has gone away for good.
  void device_gone() { gone_.store(true, std::memory_order_release); }

  // ---- the scene thread ----
  void attach_voice(sound::Voice& voice) { clock_.attach_voice(voice); }
  core::Periods now() const { return clock_.now(); }
  // Time follows the feed's clock from here on, silently.  `why` is said
  // once on standard error (empty: nothing is said).
  void use_steady_clock(const std::string& why);
  bool steady() const { return steady_; }
  // Paused: time, sound and picture stop together (the device plays
  // silence) and go on from there when resumed.
  void set_paused(bool paused);
  bool paused() const { return paused_; }
  // Host::wait: runs the clock; meanwhile each state of the screen (`screen`
  // is the screen as it stands, or nullptr while no display is open) goes
  // to `display` when its moment is heard, and `display` is serviced.
  void wait(core::Periods deadline, const std::function<bool()>& done, const screen::Screen* screen,
            LiveDisplay& display);
  // Before the display closes: shows what is still to be heard, until the
  // sound has caught up with the clock (at most `limit` beyond the time the
  // device needs to play what it holds and the lookahead).
  void drain(LiveDisplay& display, std::chrono::milliseconds limit);
  // The display has closed (or reopened): nothing waits to be shown.
  void forget_pictures() { pictures_.clear(); }

  // The moment being heard now (steady: the moment the steady clock gives).
  core::Periods heard() const;
  // The run's sample heard at `now` (-1: none yet).
  std::int64_t heard_sample(Clock::time_point now) const;
  SyncStats stats() const;
  // stats() in one line, for --debug-sync.
  std::string sync_report() const;
  const Device& device() const { return device_; }
  std::int64_t lookahead() const { return lookahead_; }
  // The feed's clock now.
  Clock::time_point time() const { return device_.clock ? device_.clock() : Clock::now(); }

 private:
  // What is heard, as the device thread last worked it out: run sample
  // `run` is heard at `at_ns`, and the run's samples go on without a gap up
  // to `end` (what the device holds, or where silence of its own begins).
  struct Heard {
    std::int64_t at_ns = 0;
    std::int64_t run = 0;
    std::int64_t end = 0;
  };
  // The device thread's record of what its samples were: `length` device
  // samples from `device_from`, the first `run_count` of them the run's from
  // `run_from`, silence after.
  struct Span {
    std::int64_t device_from, length, run_from, run_count;
    bool whole() const { return run_count == length; }
  };
  static constexpr std::size_t kSpans = 512;  // a power of two

  Heard last_heard() const;
  // The device thread: works out what is heard of device sample `d` at
  // `ns` and publishes it.
  void publish(std::int64_t d, std::int64_t ns, Motion motion);
  void judge_rate(std::int64_t d, std::int64_t ns);
  void wake();
  // The samples time may run ahead from: those the device has taken, or the
  // steady clock's; switches to the latter when the device stops keeping time.
  std::int64_t paced_samples(Clock::time_point now);
  void show_due(LiveDisplay& display);
  // Sleeps until the device reports, `until`, or a slice has passed.
  void sleep(Clock::time_point until);
  Clock::time_point due_time(core::Periods at) const;
  // The steady clock's samples at `now` (standing still while paused).
  std::int64_t steady_samples(Clock::time_point now) const;
  // Whether the device has the run's sound it could play (else standing
  // is waiting for the scene).
  bool device_holds_sound() const;
  // When the next waiting picture should go up, or core::kNever.
  core::Periods next_due() const;

  Device device_;
  std::int64_t lookahead_;
  FeedClock clock_;
  QueuedSynth synth_;
  std::vector<OutputChange> changes_;
  PictureQueue pictures_;

  // Written by the device's thread (a sequence lock over what is heard).
  std::atomic<std::uint32_t> heard_seq_{0};
  std::atomic<std::int64_t> heard_at_ns_{0}, heard_run_{0}, heard_end_{0};
  std::atomic<std::int64_t> reports_{0};  // what is heard has been published
  std::atomic<std::int64_t> takes_{0};
  std::atomic<std::int64_t> first_take_ns_{0};
  std::atomic<std::int64_t> progress_ns_{0};  // the device's position last moved on
  std::atomic<std::int64_t> short_samples_{0};
  std::atomic<std::int64_t> dry_{0}, dry_ours_{0};
  std::atomic<std::int64_t> drift_ppm_{0};
  std::atomic<bool> drifting_{false};
  std::atomic<bool> gone_{false};
  std::atomic<bool> ending_{false};  // the scene has ended: the device plays out
  std::atomic<bool> silent_{false};  // the device plays silence (steady)
  std::atomic<bool> hold_{false};    // ... and takes nothing (paused)
  // The device's reports wake the scene thread (a condition variable: the
  // library's timed semaphore spins and yields on a busy machine).
  std::atomic<std::uint64_t> wakes_{0};
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::uint64_t woken_ = 0;  // the scene thread's
  // The device thread's own.
  std::array<Span, kSpans> spans_{};
  std::size_t span_count_ = 0;     // spans recorded in all
  std::int64_t device_taken_ = 0;  // device samples taken in all
  std::int64_t last_position_ = std::numeric_limits<std::int64_t>::min();
  // Its rate measurement: the window's start, the best (least late) offset
  // of the first part, and of the part now under way.
  std::int64_t window_ns_ = -1;
  std::int64_t window_position_ = 0;
  std::int64_t first_best_ = 0, part_best_ = 0;
  std::int64_t part_ = -1;
  std::int64_t last_report_ns_ = -1;
  int strikes_ = 0;  // parts in a row found over 1 % off

  // The scene thread's own.
  bool steady_ = false;
  bool paused_ = false;
  Clock::time_point steady_start_;
  std::int64_t steady_base_ = 0;  // samples at steady_start_
  Clock::time_point first_wait_, resumed_;
  Clock::time_point stopped_;  // the device's last progress, once given up for a stop
  bool waited_ = false;
  double offset_sum_ms_ = 0, offset_min_ms_ = 0, offset_max_ms_ = 0;
  std::int64_t shown_ = 0;
  core::Periods show_lead_ = 0;  // how long showing a picture has lately taken
  std::int64_t off_by_more_ = 0;
  Clock::time_point created_, drained_;
  bool end_heard_ = false;            // the last drain ended on the sound, not at its limit
  std::int64_t short_at_drain_ = -1;  // silence counted before the end's drain
};

}  // namespace platform
