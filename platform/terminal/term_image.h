// The screen as one terminal image (kitty graphics, sixel or iTerm2 inline
// image), encoded by libchafa.  The picture is scaled to the image's pixels
// by repeating pixels (nearest neighbour), so every screen pixel keeps its
// exact colour.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/terminal/term_caps.h"

struct ChafaCanvas;
struct ChafaTermInfo;

namespace platform::term {

class ImageEncoder {
 public:
  // `graphics` is kitty, sixel or iterm.
  explicit ImageEncoder(Graphics graphics);
  ~ImageEncoder();
  ImageEncoder(const ImageEncoder&) = delete;
  ImageEncoder& operator=(const ImageEncoder&) = delete;

  // The bytes that show the 320 x 200 picture `rgba` (0xFFRRGGBB) over the
  // layout's picture cells, `cell_width` x `cell_height` pixels each: the
  // cursor moved to the picture's top-left cell, then the image (for kitty,
  // after deleting the one shown before).
  std::string encode(std::span<const std::uint32_t> rgba, const Layout& layout, int cell_width,
                     int cell_height);

  // The image's size in pixels for the last encode.
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  Graphics graphics_;
  ChafaTermInfo* info_ = nullptr;
  ChafaCanvas* canvas_ = nullptr;
  int canvas_columns_ = 0, canvas_rows_ = 0, width_ = 0, height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace platform::term
