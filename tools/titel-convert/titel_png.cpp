/*
 * Copies the picture's indices unchanged beside a palette in title_colours() order, so index i
 * names colour i, and passes on write_indexed's result.
 */
#include "io/png_io.h"
#include "tools/titel-convert/titel_file.h"

namespace title {

std::string write_screen_png(const std::string& path, const Picture& picture) {
  png_io::IndexedImage image;
  image.width = picture.width;
  image.height = picture.height;
  image.indices = picture.indices;
  for (const screen::Rgb& c : title_colours())
    image.palette.push_back({c.r, c.g, c.b});
  return png_io::write_indexed(path, image);
}

}  // namespace title
