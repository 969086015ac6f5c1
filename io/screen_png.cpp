/*
 * Copies a screen's pixels and current colours into an indexed image, keeping the indices
 * unchanged, and hands it to write_indexed, which checks sizes and writes the file.
 */
#include "io/screen_png.h"

namespace png_io {

IndexedImage screen_image(const screen::Screen& screen) {
  IndexedImage image;
  image.width = screen::kWidth;
  image.height = screen::kHeight;
  image.indices.assign(screen.pixels.begin(), screen.pixels.end());
  for (const screen::Rgb& c : screen::palette_rgb(screen.palette)) {
    image.palette.push_back({c.r, c.g, c.b});
  }
  return image;
}

std::string write_screen_png(const std::string& path, const screen::Screen& screen) {
  return write_indexed(path, screen_image(screen));
}

}  // namespace png_io
