// The window's icon: assets/titel-intro.png, built into the program.
#pragma once

#include "io/png_io.h"

namespace platform {

// The icon as 256 x 256 RGBA; empty if it cannot be decoded.
png_io::RgbaImage window_icon();

}  // namespace platform
