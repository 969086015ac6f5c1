// The window's and the terminal's feed: the feed clock on the scene thread,
// the queued synthesiser on the audio device's thread, and each state of the
// screen shown when its moment is heard.
//
// Time moves exactly as on the virtual clock (so the sound is the recorder's
// WAV, sample for sample), at most a lookahead ahead of the samples the
// device has taken.  The device thread only renders and publishes how far it
// got; it never locks, allocates or touches the voice.  Without a device, or
// with one that does not keep real time (it drifts from steady_clock by more
// than 1 % over a second, it stalls for over two seconds, or it has not
// started after five), time follows steady_clock from where it stands, and
// the feed plays silence.  A device that starts late holds time at the start
// until it runs.  No SDL here: the
// tests drive it from plain threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <semaphore>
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

  struct Device {
    int sample_rate = core::kDefaultSampleRate;
    int buffer = 512;  // samples the device takes at each call
    // Samples between the first one of a call and its being heard (SDL: the
    // buffer it obtained).
    int latency = 512;
    // Whether the device must keep pace with steady_clock (tests with a
    // fast fake device turn this off).
    bool keeps_time = true;
  };

  struct SyncStats {
    std::int64_t shown = 0;        // pictures put on the display
    std::int64_t passed_over = 0;  // pictures a later one replaced before they were due
    double min_ms = 0, mean_ms = 0, max_ms = 0;  // shown after their moment was heard
    std::int64_t off_by_more = 0;    // pictures up more than a refresh from their moment
    std::int64_t short_samples = 0;  // silence the device played for want of sound
    double started_ms = 0;           // from the feed's making to the device's first call
    double ran_ms = 0;               // from that call to the end of the drain
  };

  explicit LiveFeed(const Device& device);
  LiveFeed(const LiveFeed&) = delete;
  LiveFeed& operator=(const LiveFeed&) = delete;

  // ---- the device's thread ----
  // The device takes out.size() samples (mono) now.  Never blocks or
  // allocates.  Returns how many are the run's sound; silence fills the rest
  // (the scene has fallen behind, or the feed plays silently).
  std::size_t take(std::span<float> out) { return take(out, Clock::now()); }
  std::size_t take(std::span<float> out, Clock::time_point now);

  // ---- the scene thread ----
  void attach_voice(sound::Voice& voice) { clock_.attach_voice(voice); }
  core::Periods now() const { return clock_.now(); }
  // Time follows steady_clock from here on, silently.  `why` is said once on
  // standard error (empty: nothing is said).
  void use_steady_clock(const std::string& why);
  bool steady() const { return steady_; }
  // Paused: time, sound and picture stop together (the device plays
  // silence) and go on from there when resumed.
  void set_paused(bool paused);
  bool paused() const { return paused_; }
  // core::Host::wait: runs the clock; meanwhile each state of the screen (`screen`
  // is the screen as it stands, or nullptr while no display is open) goes
  // to `display` when its moment is heard, and `display` is serviced.
  void wait(core::Periods deadline, const std::function<bool()>& done, const screen::Screen* screen,
            LiveDisplay& display);
  // Before the display closes: shows what is still to be heard, until the
  // sound has caught up with the clock (at most `limit` of real time).
  void drain(LiveDisplay& display, std::chrono::milliseconds limit);
  // The display has closed (or reopened): nothing waits to be shown.
  void forget_pictures() { pictures_.clear(); }

  // The moment being heard now (steady: the moment the steady clock gives).
  core::Periods heard() const;
  SyncStats stats() const;
  // stats() in one line, for --debug-sync.
  std::string sync_report() const;
  const Device& device() const { return device_; }
  std::int64_t lookahead() const { return lookahead_; }

 private:
  struct Take {
    std::int64_t from;   // synthesiser position before the call
    std::int64_t count;  // samples rendered in it
    std::int64_t at_ns;  // steady time of the call
  };
  Take last_take() const;
  // The samples time may run ahead from: those the device has taken, or the
  // steady clock's; switches to the latter when the device stops keeping time.
  std::int64_t paced_samples(Clock::time_point now);
  void show_due(LiveDisplay& display);
  // Sleeps until the device takes more, `until`, or a slice has passed.
  void sleep(Clock::time_point until);
  Clock::time_point due_time(core::Periods at) const;
  // The steady clock's samples at `now` (standing still while paused).
  std::int64_t steady_samples(Clock::time_point now) const;
  // When the next waiting picture should go up, or core::kNever.
  core::Periods next_due() const;

  Device device_;
  std::int64_t lookahead_;
  FeedClock clock_;
  QueuedSynth synth_;
  std::vector<OutputChange> changes_;
  PictureQueue pictures_;

  // Written by the device's thread (a sequence lock over the last call).
  std::atomic<std::uint32_t> take_seq_{0};
  std::atomic<std::int64_t> take_from_{0}, take_count_{0}, take_at_ns_{0};
  std::atomic<std::int64_t> takes_{0};
  std::atomic<std::int64_t> first_take_ns_{0};
  std::atomic<std::int64_t> short_samples_{0};
  std::atomic<bool> drifting_{false};
  std::atomic<bool> silent_{false};  // the device plays silence (steady)
  std::atomic<bool> hold_{false};    // ... and takes nothing (paused)
  std::counting_semaphore<> taken_{0};
  // The device thread's own: its drift measurement.
  std::int64_t window_at_ns_ = -1;
  std::int64_t window_samples_ = 0;
  std::int64_t last_call_ns_ = -1;

  // The scene thread's own.
  bool steady_ = false;
  bool paused_ = false;
  Clock::time_point steady_start_;
  std::int64_t steady_base_ = 0;  // samples at steady_start_
  Clock::time_point first_wait_;
  bool waited_ = false;
  double offset_sum_ms_ = 0, offset_min_ms_ = 0, offset_max_ms_ = 0;
  std::int64_t shown_ = 0;
  core::Periods show_lead_ = 0;  // how long showing a picture has lately taken
  std::int64_t off_by_more_ = 0;
  Clock::time_point created_, drained_;
  std::int64_t short_at_drain_ = -1;  // silence counted before the end's drain
};

}  // namespace platform
