// Where the 320 x 200 screen goes in a window, and how it is scaled: shown
// at 4:3 (a pixel 1.2 times as tall as wide), centred, black around it.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const Rect&) const = default;
};

// How the screen is scaled (--scale).
enum class Scale {
  automatic,  // integer for a window that is a whole multiple, else sharp
  sharp,      // the largest 4:3 rectangle, sharp-bilinear
  integer,    // the largest whole multiple of 320 x 240, nearest-neighbour
  nearest,    // the largest 4:3 rectangle, nearest-neighbour
};
std::optional<Scale> parse_scale(std::string_view name);

struct Placement {
  Rect rect;
  bool sharp = false;  // sharp-bilinear, else nearest-neighbour
  bool operator==(const Placement&) const = default;
};

// In an output of `width` x `height` pixels, windowed or `fullscreen`.
// integer falls back to nearest below 320 x 240.  Empty for an empty output.
Placement place(int width, int height, Scale scale, bool fullscreen);

// The window's default size: 1280 x 960 when the desktop holds it, else
// 960 x 720, else 640 x 480.
Rect default_window(int desktop_width, int desktop_height);

}  // namespace platform
