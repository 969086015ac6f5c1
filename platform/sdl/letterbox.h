// Where the 320 x 200 screen goes in a window: shown at 4:3 (a pixel 1.2
// times as tall as wide), centred, black around it.
#pragma once

namespace platform {

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const Rect&) const = default;
};

// In an output of `width` x `height` pixels: 320k x 240k for the largest
// whole k that fits, so every screen column is k pixels wide, unless that is
// under 85 % of the width the largest 4:3 rectangle would have; then that
// rectangle (nearest-neighbour).  Empty for an empty output.
Rect letterbox(int width, int height);

// The window's default size: 1280 x 960 when the desktop holds it, else
// 960 x 720, else 640 x 480.
Rect default_window(int desktop_width, int desktop_height);

}  // namespace platform
