// How a live host shows the intro, as chosen on the command line.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Told of a setting changed while playing ("mute", "yes"), to be remembered.
using Remember = std::function<void(std::string_view name, std::string value)>;

struct ViewOptions {
  bool hold = false;             // keep the last picture until a key or a close
  bool reduce_flashing = false;  // see FlashLimiter
  Remember remember;             // may be empty
};

}  // namespace platform
