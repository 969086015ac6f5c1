#include "platform/sdl/letterbox.h"

#include <algorithm>

#include "services/screen/screen.h"

namespace platform {

Rect letterbox(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  // The largest 4:3 rectangle in whole pixels.
  int w = std::max(1, std::min(width, height * 4 / 3));
  int h = std::max(1, w * 3 / 4);
  // Sharp pixels where that costs little: a whole multiple of 320 x 240
  // when it is at least 85 % as wide.
  const int k = std::min(width / screen::kWidth, height / screen::kShownHeight);
  if (k >= 1 && screen::kWidth * k * 100 >= 85 * w) {
    w = screen::kWidth * k;
    h = screen::kShownHeight * k;
  }
  return {(width - w) / 2, (height - h) / 2, w, h};
}

Rect default_window(int desktop_width, int desktop_height) {
  if (desktop_width >= 1280 && desktop_height >= 960) return {0, 0, 1280, 960};
  if (desktop_width >= 960 && desktop_height >= 720) return {0, 0, 960, 720};
  return {0, 0, 640, 480};
}

}  // namespace platform
