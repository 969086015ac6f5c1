// What a presenter last put on its display, so that an unchanged screen is
// not drawn again.
#pragma once

#include <algorithm>
#include <vector>

#include "services/screen/screen.h"

namespace platform {

class ShownScreen {
 public:
  // Whether the display shows `s` already (never after forget()).
  bool shows(const screen::Screen& s) const {
    return palette_ == s.palette &&
           std::equal(s.pixels.begin(), s.pixels.end(), pixels_.begin(), pixels_.end());
  }
  void remember(const screen::Screen& s) {
    pixels_.assign(s.pixels.begin(), s.pixels.end());
    palette_ = s.palette;
  }
  void forget() { pixels_.clear(); }

 private:
  std::vector<std::uint8_t> pixels_;
  screen::Palette palette_{};
};

}  // namespace platform
