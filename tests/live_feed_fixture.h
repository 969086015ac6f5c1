// A live host on the feed with a fake audio device: a thread that takes
// buffers at a chosen rate, may start late, call late, stall or stop, and
// keeps the run's samples it took; the feed's clock is the device's own.
// The display keeps what it was shown and when.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "core/host.h"
#include "platform/feed/live_feed.h"
#include "services/screen/screen.h"
#include "services/sound/synth.h"

namespace test_support {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The feed's clock in these tests, moved on only by the fake device: by its
// own schedule while it plays, in small steps while it does not.  A busy
// machine makes a test slower, never different: what the feed sees of the
// device is the same on every run.
class TestClock {
 public:
  Clock::time_point now() const { return Clock::time_point(Clock::duration(ns_.load())); }
  void advance(Clock::duration d) { ns_.fetch_add(d.count()); }
  void advance_to(Clock::time_point t) {
    Clock::rep at = ns_.load();
    while (t.time_since_epoch().count() > at &&
           !ns_.compare_exchange_weak(at, t.time_since_epoch().count())) {
    }
  }
  platform::LiveFeed::TimeSource source() {
    return [this] { return now(); };
  }

 private:
  std::atomic<Clock::rep> ns_{Clock::duration(1000s).count()};
};

struct DevicePlan {
  double speed = 1.0;             // samples taken per sample of the clock's time
  double pace = 1.0;              // the clock's time per real time while the device plays
  double idle_pace = 1.0;         // ... and while it does not (before its start, stalled, stopped)
  Clock::duration late{};         // each call comes up to this late, the next ones catch up
  Clock::duration start_after{};  // before the first call
  Clock::duration stall_at{};     // of the device's own time; zero: never
  Clock::duration stall_for{};    // no calls meanwhile
  Clock::duration stop_at{};      // no calls from then on; zero: never
  Clock::duration gone_at{};      // goes away then, called on into the void; zero: never
  // Reports through played() that a sample is heard this many samples after
  // the call that took it (as a sound server reports its latency); zero:
  // reports nothing.
  int reported_latency = 0;
  // Takes only the sound the feed has ready, as a sound server's stream is
  // written (with reported_latency): while there is none it takes nothing,
  // standing before its first sound and playing out what it holds after.
  bool waits_for_sound = false;
};

class FakeDevice {
 public:
  FakeDevice(platform::LiveFeed& feed, TestClock& clock, const DevicePlan& plan)
      : feed_(feed), clock_(clock), plan_(plan) {
    heard_.reserve(48000 * 20);
    calls_.reserve(100000);
    thread_ = std::thread([this] { run(); });
  }
  ~FakeDevice() { stop(); }
  void stop() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
  }
  struct Call {
    Clock::time_point when;
    std::int64_t device_from;  // device samples taken before it (silence included)
    std::int64_t length;       // samples it took
    std::int64_t from;         // run samples taken before it
    std::int64_t count;        // run samples it took (silence after)
  };
  // Read once stopped.
  const std::vector<float>& heard() const { return heard_; }  // the run's samples only
  const std::vector<Call>& calls() const { return calls_; }
  // The run's moment heard at `when`, a device sample being heard `latency`
  // samples after the call that took it, the device playing on up to the
  // end of what it took (-1: nothing yet); while the device plays silence of
  // its own, what was heard before it.
  core::Periods heard_at(Clock::time_point when, int latency) const {
    const Call* last = nullptr;
    for (const Call& c : calls_) {
      if (c.when > when) break;
      last = &c;
    }
    if (last == nullptr) return -1;
    const double since =
        std::chrono::duration<double>(when - last->when).count() * feed_.device().sample_rate;
    const std::int64_t d = last->device_from - latency +
                           std::min(last->length + latency, static_cast<std::int64_t>(since));
    std::int64_t sample = -1;
    for (const Call& c : calls_) {
      if (c.device_from > d) break;
      sample = c.from + std::min(d - c.device_from, c.count);
    }
    return sample < 0 ? -1 : core::time_of_sample(sample, feed_.device().sample_rate);
  }
  Clock::time_point stall_began, stall_ended;
  std::int64_t position_at_stall = -1;  // run samples taken before the stall

 private:
  // The clock moves on by `d` while the device does nothing.
  void idle(Clock::duration d) {
    const auto step = std::chrono::duration_cast<Clock::duration>(1ms * plan_.idle_pace);
    for (Clock::duration left = d; left > Clock::duration{} && !quit_; left -= step) {
      clock_.advance(std::min(step, left));
      std::this_thread::sleep_for(1ms);
    }
  }
  void run() {
    const int buffer = feed_.device().buffer;
    std::vector<float> out(static_cast<std::size_t>(buffer));
    idle(plan_.start_after);
    const Clock::time_point start = clock_.now();
    // The device's own time: what it has taken, at its speed.
    const double per_sample = 1.0 / (feed_.device().sample_rate * plan_.speed);
    Clock::duration shift{};
    bool stalled = false, gone = false;
    std::uint32_t random = 12345;
    std::int64_t device_taken = 0;
    Clock::time_point last_call = start;
    while (!quit_) {
      if (plan_.waits_for_sound && feed_.available() == 0) {
        // Nothing to take: it reports, and waits a millisecond of its time.
        using Motion = platform::LiveFeed::Motion;
        feed_.played(device_taken - plan_.reported_latency, last_call,
                     device_taken > 0 ? Motion::plays_out : Motion::stands);
        const Clock::time_point was = clock_.now();
        idle(std::chrono::duration_cast<Clock::duration>(1ms * plan_.idle_pace));
        shift += clock_.now() - was;
        continue;
      }
      const auto own = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(static_cast<double>(device_taken) * per_sample));
      if (plan_.stop_at != Clock::duration{} && own >= plan_.stop_at) {
        idle(std::chrono::duration_cast<Clock::duration>(1ms * plan_.idle_pace));
        continue;
      }
      if (!stalled && plan_.stall_for != Clock::duration{} && own >= plan_.stall_at) {
        stalled = true;
        position_at_stall = static_cast<std::int64_t>(heard_.size());
        stall_began = clock_.now();
        idle(plan_.stall_for);
        stall_ended = clock_.now();
        shift = stall_ended - (start + own);
      }
      if (plan_.gone_at != Clock::duration{} && own >= plan_.gone_at && !gone) {
        gone = true;
        feed_.device_gone();
      }
      // Each call on its schedule, or late by up to plan_.late.
      Clock::duration late{};
      if (plan_.late != Clock::duration{}) {
        random = random * 1664525u + 1013904223u;
        late = plan_.late * ((random >> 8) % 1000) / 1000;
      }
      const Clock::time_point was = clock_.now();
      clock_.advance_to(start + shift + own + late);
      const Clock::time_point now = clock_.now();
      const std::int64_t from = static_cast<std::int64_t>(heard_.size());
      const std::int64_t length =
          plan_.waits_for_sound ? std::min<std::int64_t>(buffer, feed_.available()) : buffer;
      const std::size_t n = feed_.take(std::span(out).first(static_cast<std::size_t>(length)), now);
      if (plan_.reported_latency > 0) feed_.played(device_taken - plan_.reported_latency, now);
      calls_.push_back({now, device_taken, length, from, static_cast<std::int64_t>(n)});
      device_taken += length;
      last_call = now;
      heard_.insert(heard_.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
      std::this_thread::sleep_for(
          std::chrono::duration_cast<Clock::duration>((now - was) / plan_.pace));
    }
  }

  platform::LiveFeed& feed_;
  TestClock& clock_;
  DevicePlan plan_;
  std::atomic<bool> quit_{false};
  std::vector<float> heard_;
  std::vector<Call> calls_;
  std::thread thread_;
};

// What the display was shown, and what the scene's clock read when serviced.
struct Shown {
  Clock::time_point when;  // just after it went up
  std::uint8_t first_pixel;
};
struct Serviced {
  Clock::time_point when;
  core::Periods now;
  core::Periods heard;  // as the feed reckons it
};

class FeedHost final : public core::Host, private platform::LiveDisplay {
 public:
  // The feed on `clock`, its device's rate judged over 400 ms (the tests'
  // runs are short).
  FeedHost(platform::LiveFeed::Device device, TestClock& clock)
      : feed(on_clock(std::move(device), clock)), clock_(clock) {}
  core::Periods now() override { return feed.now(); }
  void wait(core::Periods deadline, const std::function<bool()>& done) override {
    feed.wait(deadline, done, screen_, *this);
  }
  void attach_voice(sound::Voice& voice) override { feed.attach_voice(voice); }
  void open_display() override { open_ = true; }
  void present(const screen::Screen& s) override {
    if (open_) screen_ = &s;
  }
  void refresh(const screen::Screen& s) override {
    present(s);
    wait(now() + core::kRefreshPeriods, {});
  }
  void close_display() override {
    if (open_) feed.drain(*this, 500ms);
    feed.forget_pictures();
    open_ = false;
    screen_ = nullptr;
  }
  void poll_input() override {}
  void write_console(std::string_view) override {}

  platform::LiveFeed feed;
  std::vector<Shown> shown;
  std::vector<Serviced> serviced;

 private:
  static platform::LiveFeed::Device on_clock(platform::LiveFeed::Device device, TestClock& clock) {
    device.clock = clock.source();
    device.rate_window = 400ms;
    return device;
  }
  void show(const screen::Screen& s, core::Periods) override {
    shown.push_back({clock_.now(), s.pixels[0]});
  }
  void service() override {
    serviced.push_back({clock_.now(), feed.now(), feed.heard()});
    if (on_service) on_service();
  }

 public:
  std::function<void()> on_service;  // on the scene thread, as keys are

 private:
  TestClock& clock_;
  bool open_ = false;
  const screen::Screen* screen_ = nullptr;
};

}  // namespace test_support
