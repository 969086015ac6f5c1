/*
 * Works out in whole pixels where the picture goes and whether it is blended. place() starts from
 * the largest 4:3 rectangle, which only the integer mode may swap for a smaller one.
 */
#include "platform/sdl/letterbox.h"

#include <algorithm>

#include "services/screen/screen.h"

namespace platform {
namespace {

Rect centred(int width, int height, int w, int h) {
  return {(width - w) / 2, (height - h) / 2, w, h};
}

// The largest 4:3 rectangle in whole pixels.
Rect fill(int width, int height) {
  // 1000 x 700 gives 933 x 699; the floor of 1 keeps a tiny output from getting an empty
  // rectangle.
  const int w = std::max(1, std::min(width, height * 4 / 3));
  return centred(width, height, w, std::max(1, w * 3 / 4));
}

bool whole_multiple(const Rect& r) {
  return r.w % screen::kWidth == 0 && r.h == r.w * 3 / 4;
}

}  // namespace

std::optional<Scale> parse_scale(std::string_view name) {
  if (name == "sharp") return Scale::sharp;
  if (name == "integer") return Scale::integer;
  if (name == "nearest") return Scale::nearest;
  return std::nullopt;
}

Placement place(int width, int height, Scale scale, bool fullscreen) {
  if (width <= 0 || height <= 0) return {};
  const Rect largest = fill(width, height);
  switch (scale) {
    case Scale::automatic:
      // The rectangle is tested, not the window: 1300 x 960 also yields 1280 x 960, unblended.
      if (!fullscreen && whole_multiple(largest)) return {largest, false};
      return {largest, true};
    case Scale::sharp:
      return {largest, true};
    case Scale::integer: {
      // 1000 x 700 gives min(3, 2) = 2, so 640 x 480 at (180, 110).
      const int k = std::min(width / screen::kWidth, height / screen::kShownHeight);
      if (k < 1) return {largest, false};
      return {centred(width, height, screen::kWidth * k, screen::kShownHeight * k), false};
    }
    case Scale::nearest:
      return {largest, false};
  }
  return {};
}

Rect default_window(int desktop_width, int desktop_height) {
  // Both sides must fit: a 1280 x 900 desktop gets 960 x 720.
  if (desktop_width >= 1280 && desktop_height >= 960) return {0, 0, 1280, 960};
  if (desktop_width >= 960 && desktop_height >= 720) return {0, 0, 960, 720};
  return {0, 0, 640, 480};
}

}  // namespace platform
