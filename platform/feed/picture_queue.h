// Screens waiting to be shown when their moment is heard.  The scene runs a
// little ahead of the sound (the feed's lookahead), and the sound reaches the
// ear later still (the device's buffer and latency); so each state of the
// screen is kept, with the time from which it stands, until the host's
// reckoning of what is heard reaches that time.  Scene thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "core/time.h"
#include "services/screen/screen.h"

namespace platform {

class PictureQueue {
 public:
  struct Picture {
    core::Periods at;  // the screen stands so from this time on
    screen::Screen screen;
  };

  // Room for `capacity` waiting screens; when full, the oldest waiting one
  // is passed over (it would have stood for a moment shorter than the
  // lookahead divided by the capacity).
  explicit PictureQueue(std::size_t capacity = 48) : ring_(capacity) {}

  // The screen stands as `s` from time `at` on (times never go back).  A
  // screen equal to the one last kept adds nothing.
  void stand(core::Periods at, const screen::Screen& s) {
    if (have_last_ && last_.pixels == s.pixels && last_.palette == s.palette) return;
    if (count_ == ring_.size()) pop(), ++passed_over_;
    Picture& p = ring_[(head_ + count_) % ring_.size()];
    p.at = at;
    p.screen = s;
    ++count_;
    last_ = s;
    have_last_ = true;
  }

  // The latest waiting screen whose time has come by `heard`, or nullptr.
  // The ones before it are passed over; the one returned stays valid until
  // the next call.
  const Picture* due(core::Periods heard) {
    const Picture* found = nullptr;
    while (count_ > 0 && ring_[head_].at <= heard) {
      if (found != nullptr) ++passed_over_;
      taken_ = ring_[head_];
      found = &taken_;
      pop();
    }
    return found;
  }

  // The time of the next waiting screen, or core::kNever.
  core::Periods next_at() const { return count_ > 0 ? ring_[head_].at : core::kNever; }
  bool empty() const { return count_ == 0; }
  // Nothing waits, and the next screen is kept even if it equals the last.
  void clear() {
    count_ = 0;
    have_last_ = false;
  }
  // Screens never shown because a later one was due by the time they were.
  std::size_t passed_over() const { return passed_over_; }

 private:
  void pop() {
    head_ = (head_ + 1) % ring_.size();
    --count_;
  }

  std::vector<Picture> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  screen::Screen last_;
  bool have_last_ = false;
  Picture taken_{};
  std::size_t passed_over_ = 0;
};

}  // namespace platform
