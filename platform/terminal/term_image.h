// The screen as terminal images: sixel and the kitty graphics protocol by
// encoders of our own, iTerm2 inline images by libchafa.  The picture is
// scaled to the image's pixels by repeating pixels (nearest neighbour), so
// every screen pixel keeps its exact colour.
//
// - sixel: the palette is exactly the screen's colours (at most 16), each
//   defined once an image, so terminals with few colour registers (a VT340
//   has 16) show them as they are.
// - kitty: zlib-compressed RGB, one image the terminal keeps; after the
//   first, only the rectangle that changed is sent, as an edit of it.
// - iTerm2: chafa on one thread.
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
  // `graphics` is kitty, sixel or iterm.  With `tmux_passthrough` every
  // image goes through tmux to the terminal it runs in.
  explicit ImageEncoder(Graphics graphics, bool tmux_passthrough = false);
  ~ImageEncoder();
  ImageEncoder(const ImageEncoder&) = delete;
  ImageEncoder& operator=(const ImageEncoder&) = delete;

  // The bytes that show the 320 x 200 picture `rgba` (0xFFRRGGBB) over the
  // layout's picture cells, `cell_width` x `cell_height` pixels each: the
  // cursor moved to the picture's top-left cell, then the image; for kitty
  // the changes to the image shown before, nothing when there are none.
  std::string encode(std::span<const std::uint32_t> rgba, const Layout& layout, int cell_width,
                     int cell_height);
  // The terminal has lost what was shown (cleared, resized): the next
  // encode sends everything.
  void forget() { have_previous_ = false; }

  // The image's size in pixels for the last encode.
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  std::string sixel(std::span<const std::uint32_t> rgba);
  std::string kitty(std::span<const std::uint32_t> rgba, const Layout& layout);
  std::string iterm(std::span<const std::uint32_t> rgba, const Layout& layout, int cell_width,
                    int cell_height);

  Graphics graphics_;
  bool passthrough_ = false;
  ChafaTermInfo* info_ = nullptr;
  ChafaCanvas* canvas_ = nullptr;
  int canvas_columns_ = 0, canvas_rows_ = 0, width_ = 0, height_ = 0;
  std::vector<std::uint8_t> pixels_;
  // kitty: the picture the terminal holds, and how it is placed.
  std::vector<std::uint32_t> previous_;
  bool have_previous_ = false;
  Layout placed_{};
  int scale_ = 1;
};

// Wraps `sequence` (one escape sequence) for tmux's passthrough: DCS tmux;
// with every ESC doubled, then ST.
std::string tmux_wrap(std::string_view sequence);

// Standard base64 of `bytes`.
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace platform::term
