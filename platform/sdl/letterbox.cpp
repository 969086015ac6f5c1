#include "platform/sdl/letterbox.h"

#include <algorithm>

namespace platform {

Rect letterbox(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const int k = std::min(width / 320, height / 240);
  int w = 320 * k;
  int h = 240 * k;
  if (k == 0) {
    // 4:3 in whole pixels, the larger side that fits.
    w = std::min(width, height * 4 / 3);
    h = w * 3 / 4;
    if (w == 0 || h == 0) w = h = 1;
  }
  return {(width - w) / 2, (height - h) / 2, w, h};
}

Rect default_window(int desktop_width, int desktop_height) {
  if (desktop_width >= 1280 && desktop_height >= 960) return {0, 0, 1280, 960};
  if (desktop_width >= 960 && desktop_height >= 720) return {0, 0, 960, 720};
  return {0, 0, 640, 480};
}

}  // namespace platform
