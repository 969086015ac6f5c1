// F12 in the window: the screen as an indexed PNG, never overwriting a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/screen/screen.h"

namespace platform {

// Saves `screen` at 320 x 200 (colour type 3, the palette as shown) as the
// first of "titel-shot-001.png", "titel-shot-002.png", ... that does not yet
// exist in `directory`.  Returns the path written, or "" with `error` set.
std::string save_screenshot(const screen::Screen& screen, const std::string& directory,
                            std::string& error);

// Saves `rgba` (width x height, 0xFFRRGGBB) as an RGB PNG under the first
// free name of "titel-view-001.png", ... in `directory`.  Returns the path
// written, or "" with `error` set.
std::string save_picture(const std::vector<std::uint32_t>& rgba, int width, int height,
                         const std::string& directory, std::string& error);

}  // namespace platform
