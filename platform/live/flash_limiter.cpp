/*
 * Weighs a palette change by the mean luminance old and new palettes give the same pixels, holding
 * back one that brightens too soon after the last.
 */
#include "platform/live/flash_limiter.h"

#include <array>

namespace platform {
namespace {

double code_luminance(std::uint8_t code) {
  return screen::relative_luminance(screen::code_rgb(code));
}

double mean_with(const screen::Screen& s, const screen::Palette& palette) {
  std::array<long, 16> count{};
  for (std::uint8_t p : s.pixels)
    ++count[p & 15];
  double sum = 0;
  for (int i = 0; i < 16; ++i)
    sum += count[i] * code_luminance(palette[i]);
  return sum / static_cast<double>(s.pixels.size());
}

}  // namespace

const screen::Screen& FlashLimiter::filter(const screen::Screen& s, core::Periods t) {
  if (!enabled_) return s;
  if (have_shown_ && s.palette != shown_) {
    // Both means use the new pixels, so drawing alone never counts as a light phase.
    const bool lighter = mean_with(s, s.palette) - mean_with(s, shown_) >= kThreshold;
    if (lighter && have_light_ && t - last_light_ < kGap) {
      // shown_ and last_light_ stay untouched, so the next call judges the palette afresh: after a
      // light phase at 0 s, 0.2 s is held, 0.35 s passes.
      held_ = s;
      held_.palette = shown_;
      return held_;
    }
    if (lighter) {
      last_light_ = t;
      have_light_ = true;
    }
  }
  have_shown_ = true;
  shown_ = s.palette;
  return s;
}

}  // namespace platform
