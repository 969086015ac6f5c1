// How a live host shows the intro, as chosen on the command line.
#pragma once

namespace platform {

struct ViewOptions {
  bool hold = false;             // keep the last picture until a key or a close
  bool reduce_flashing = false;  // see FlashLimiter
};

}  // namespace platform
