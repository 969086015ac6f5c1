// Reduced flashing: what a presenter shows instead of a screen that would
// flash faster than three times a second.  Only the picture changes; the
// intro's timeline and its sound stay exactly as they are.
#pragma once

#include "core/host.h"
#include "services/screen/screen.h"

namespace platform {

// A light phase begins where the picture grows lighter by at least 0.1 of
// the full range, the general-flash threshold of the web accessibility
// guidelines.  The limiter lets a new palette through only when it begins no
// light phase, or when the last light phase it let through began at least
// kGap earlier: no more than 3 light phases in any second.  Meanwhile the
// pixels are shown with the palette shown before, so the pictures drawn in
// the meantime still come through.
class FlashLimiter {
 public:
  static constexpr core::Periods kGap = core::kToneClockHz * 35 / 100;
  static constexpr double kThreshold = 0.1;

  explicit FlashLimiter(bool enabled = false) : enabled_(enabled) {}
  void enable(bool on) { enabled_ = on; }

  // What to show of `s` at time `t` (times never decrease): `s` itself, or
  // a copy with the palette last shown.
  const screen::Screen& filter(const screen::Screen& s, core::Periods t);

 private:
  bool enabled_;
  bool have_shown_ = false;
  screen::Palette shown_{};
  core::Periods last_light_ = 0;
  bool have_light_ = false;
  screen::Screen held_;
};

}  // namespace platform
