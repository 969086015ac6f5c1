// The screen as an indexed PNG: 320 x 200, pixel values equal to the
// screen's colour indices, a 16-entry palette of the colours each index
// shows now.
#pragma once

#include <string>

#include "io/png_io.h"
#include "services/screen/screen.h"

namespace png_io {

IndexedImage screen_image(const screen::Screen& screen);
// Returns "" on success, else what went wrong.
std::string write_screen_png(const std::string& path, const screen::Screen& screen);

}  // namespace png_io
