// Image blocks: pictures in the four-plane layout of the 16-colour screen,
// and the blit that combines one with the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "services/program/failure.h"
#include "services/program/numbers.h"

namespace text {

// Layout: 16-bit width and height (little-endian), then `height` pixel rows,
// each as four plane rows (planes 3, 2, 1, 0) of (width - 1) / 8 + 1 bytes;
// the most significant bit of a byte is its leftmost pixel.
using ImageBlock = std::span<const std::uint8_t>;

enum class BlitAction : std::uint8_t {
  blit_xor = 0,
  blit_or = 1,
  blit_and = 2,
  blit_copy = 3,
  blit_copy_inverted = 4,
};

// The size in bytes of a block of width w and height h: 4 + 4 * B * h.
std::size_t image_block_size(int width, int height);

// Combines `block` with the screen at (x, y).  A block that does not lie
// wholly on the screen (a width or height of 0 included), or a block shorter
// than its header says, fails with 5 and draws nothing.
void put_image(program::Wide x, program::Wide y, ImageBlock block, BlitAction action,
               program::CallSite site = program::CallSite::current());

}  // namespace text
