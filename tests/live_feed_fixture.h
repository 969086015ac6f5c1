// A live host on the feed with a fake audio device: a thread that takes
// buffers at a chosen pace, may start late, stall or stop, and keeps the
// run's samples it took.  The display keeps what it was shown and when.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/host.h"
#include "platform/feed/live_feed.h"
#include "services/screen/screen.h"
#include "services/sound/synth.h"

namespace test_support {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct DevicePlan {
  double speed = 1.0;             // samples taken per sample of real time
  Clock::duration start_after{};  // before the first call
  Clock::duration stall_at{};     // of the device's own time; zero: never
  Clock::duration stall_for{};    // no calls meanwhile
  Clock::duration stop_at{};      // no calls from then on; zero: never
};

class FakeDevice {
 public:
  FakeDevice(platform::LiveFeed& feed, const DevicePlan& plan) : feed_(feed), plan_(plan) {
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
    std::int64_t from;   // run samples taken before it
    std::int64_t count;  // run samples it took
  };
  // Read once stopped.
  const std::vector<float>& heard() const { return heard_; }  // the run's samples only
  const std::vector<Call>& calls() const { return calls_; }
  // The run's moment heard at `when`, a sample being heard `latency`
  // samples after the call that took it (-1: nothing yet).
  core::Periods heard_at(Clock::time_point when, int latency) const {
    const Call* last = nullptr;
    for (const Call& c : calls_) {
      if (c.when > when) break;
      last = &c;
    }
    if (last == nullptr) return -1;
    const double since =
        std::chrono::duration<double>(when - last->when).count() * feed_.device().sample_rate;
    const std::int64_t sample =
        last->from + std::min(last->count, static_cast<std::int64_t>(since)) - latency;
    return sample < 0 ? -1 : core::time_of_sample(sample, feed_.device().sample_rate);
  }
  Clock::time_point stall_began, stall_ended;
  std::int64_t position_at_stall = -1;  // run samples taken before the stall

 private:
  void run() {
    const int buffer = feed_.device().buffer;
    std::vector<float> out(static_cast<std::size_t>(buffer));
    for (const Clock::time_point begin = Clock::now();
         !quit_ && Clock::now() - begin < plan_.start_after;)
      std::this_thread::sleep_for(1ms);
    const Clock::time_point start = Clock::now();
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(buffer / (feed_.device().sample_rate * plan_.speed)));
    Clock::time_point next = start;
    Clock::duration shift{};
    bool stalled = false;
    while (!quit_) {
      const Clock::duration own = next - start - shift;
      if (plan_.stop_at != Clock::duration{} && own >= plan_.stop_at) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      if (!stalled && plan_.stall_for != Clock::duration{} && own >= plan_.stall_at) {
        stalled = true;
        position_at_stall = static_cast<std::int64_t>(heard_.size());
        stall_began = Clock::now();
        std::this_thread::sleep_for(plan_.stall_for);
        stall_ended = Clock::now();
        next = stall_ended;
        shift += plan_.stall_for;
      }
      const Clock::time_point now = Clock::now();
      const std::size_t n = feed_.take(out, now);
      calls_.push_back(
          {now, static_cast<std::int64_t>(heard_.size()), static_cast<std::int64_t>(n)});
      heard_.insert(heard_.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
      next += period;
      std::this_thread::sleep_until(next);
    }
  }

  platform::LiveFeed& feed_;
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
  explicit FeedHost(const platform::LiveFeed::Device& device) : feed(device) {}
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
  void show(const screen::Screen& s, core::Periods) override {
    shown.push_back({Clock::now(), s.pixels[0]});
  }
  void service() override {
    serviced.push_back({Clock::now(), feed.now(), feed.heard()});
    if (on_service) on_service();
  }

 public:
  std::function<void()> on_service;  // on the scene thread, as keys are

 private:
  bool open_ = false;
  const screen::Screen* screen_ = nullptr;
};

}  // namespace test_support
