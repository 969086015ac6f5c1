// Shared by the screen's source files; not part of its interface.
#pragma once

#include "services/screen/screen.h"

namespace screen::detail {

inline bool on_screen(int x, int y) {
  return x >= 0 && x < kWidth && y >= 0 && y < kHeight;
}

// Fails with code 5 unless mode 7 has been entered.
void require_mode(CallSite site);

}  // namespace screen::detail
