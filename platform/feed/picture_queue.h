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
    if (have_last_ && same(last_, s)) return;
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
    std::size_t n = 0;
    while (n < count_ && waiting(n).at <= heard)
      ++n;
    return n > 0 ? take(n, heard) : nullptr;
  }

  // A refresh of the display: the frame that reaches the screen at `at`,
  // `refresh` after the one before.  `scene_now`: how far the scene has
  // drawn (the last waiting screen stands at least until then).
  struct Frame {
    core::Periods at;
    core::Periods refresh;
    core::Periods scene_now;
  };

  // The screen to put up for `frame`, or nullptr to leave the one up.  As
  // due(frame.at), the screen that stands when the frame is seen, except
  // where that would lose a change altogether: a screen that stands less
  // than a refresh can fall between two frames, and a burst of flashes (two
  // looks in turn, each briefer than a refresh) would then start or end a
  // flash late or early.  So the next screen, if it would fall between this
  // frame and the next, is put up in this frame instead, less than a refresh
  // early,
  //  - when the screen standing now has been seen in an earlier frame (it
  //    loses nothing: so a burst's first flash is seen), or
  //  - when the one standing now is as brief, and the next one is a flicker
  //    (the screen after it looks as the one standing now) whose look does
  //    not come again soon: so a burst's last flash is seen, and a brief
  //    one in its middle is lost instead.
  // Called once a frame; a second call for the same frame (its time may
  // wobble by less than half a refresh) chooses again as the scene has drawn
  // on.
  const Picture* for_frame(const Frame& frame) {
    if (frame.refresh <= 0) return due(frame.at);
    // The waiting screens up to the one standing at the frame, and the next.
    std::size_t standing = 0;
    while (standing < count_ && waiting(standing).at <= frame.at)
      ++standing;
    const std::size_t next = standing;  // waiting(next) is after the frame
    const bool next_lost = next + 1 < count_ && waiting(next + 1).at <= frame.at + frame.refresh;
    if (next_lost) {
      // The screen standing at the frame: a waiting one, or the one up.
      const bool up = standing == 0;
      const bool seen = up && (!have_taken_ || frame.at - taken_for_ >= frame.refresh / 2);
      const Picture& now = up ? taken_ : waiting(standing - 1);
      const bool brief = waiting(next).at - now.at < frame.refresh;
      if (seen || (brief && last_flicker(now, next, frame))) return take(next + 1, frame.at);
    }
    return standing > 0 ? take(standing, frame.at) : nullptr;
  }

  // The time of the next waiting screen, or core::kNever.
  core::Periods next_at() const { return count_ > 0 ? ring_[head_].at : core::kNever; }
  bool empty() const { return count_ == 0; }
  // Nothing waits, and the next screen is kept even if it equals the last.
  void clear() {
    count_ = 0;
    have_last_ = false;
    have_taken_ = false;
  }
  // Screens never shown because a later one was due by the time they were.
  std::size_t passed_over() const { return passed_over_; }

 private:
  const Picture& waiting(std::size_t i) const { return ring_[(head_ + i) % ring_.size()]; }

  static bool same(const screen::Screen& a, const screen::Screen& b) {
    return a.pixels == b.pixels && a.palette == b.palette;
  }

  // Whether waiting(next) stands between two screens that look as `before`
  // does, and its own look is not seen again within two refreshes (as far
  // as the scene has drawn: not yet known is not "no").
  bool last_flicker(const Picture& before, std::size_t next, const Frame& frame) const {
    const Picture& flicker = waiting(next);
    if (!same(waiting(next + 1).screen, before.screen)) return false;
    const core::Periods soon = flicker.at + 2 * frame.refresh;
    for (std::size_t i = next + 2; i < count_ && waiting(i).at < soon; ++i) {
      if (same(waiting(i).screen, flicker.screen)) return false;
    }
    return frame.scene_now >= soon;
  }

  // Takes the first `n` (> 0) waiting screens, passing over all but the
  // last, which goes up for the frame at `frame`.
  const Picture* take(std::size_t n, core::Periods frame) {
    passed_over_ += n - 1;
    taken_ = waiting(n - 1);
    have_taken_ = true;
    taken_for_ = frame;
    for (std::size_t i = 0; i < n; ++i)
      pop();
    return &taken_;
  }

  void pop() {
    head_ = (head_ + 1) % ring_.size();
    --count_;
  }

  std::vector<Picture> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  screen::Screen last_;
  bool have_last_ = false;
  Picture taken_{};  // the screen last put up
  bool have_taken_ = false;
  core::Periods taken_for_ = 0;  // the frame it was put up for
  std::size_t passed_over_ = 0;
};

}  // namespace platform
