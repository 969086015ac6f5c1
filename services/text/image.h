// Image blocks: pictures in the four-plane layout of the 16-colour screen,
// and the blit that combines one with the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/failure.h"
#include "core/numbers.h"
#include "services/screen/screen.h"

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

// The size in bytes of a block of width w and height h (0..65535 each; a
// negative value counts as 0): 4 + 4 * B * h, B = (w + 7) / 8.
std::size_t image_block_size(int width, int height);

struct ImageSize {
  int width;
  int height;
};
// The header of `block`; nullopt when the block is shorter than 4 bytes or
// than the size its header gives.
std::optional<ImageSize> image_size(ImageBlock block);

// The colour indices of the block's pixels, row by row (index y * width + x).
// Returns false and writes nothing when image_size(block) is nullopt or
// `indices_out` holds fewer than width * height entries.
bool decode_image(ImageBlock block, std::span<std::uint8_t> indices_out);

// The block of a width x height picture of colour indices (low 4 bits used,
// index y * width + x).  Throws std::invalid_argument when width or height
// lies outside 0..65535 or `indices` is shorter than width * height.
std::vector<std::uint8_t> encode_image(int width, int height,
                                       std::span<const std::uint8_t> indices);

// A block of the whole screen as the signed 32-bit numbers of a title file
// hold it: (4 + 4 * 40 * 200) / 4 = 8001.
inline constexpr int kScreenBlockNumbers =
    static_cast<int>((4 + 4 * ((screen::kWidth + 7) / 8) * screen::kHeight) / 4);

// Combines `block` with the screen at (x, y), reading exactly its first
// 4 + 4 * B * h bytes.  A block that does not lie wholly on the screen (a
// width or height of 0 included), a block shorter than its header says, or a
// call before mode 7 is entered fails with 5 and draws nothing.
void put_image(core::Wide x, core::Wide y, ImageBlock block, BlitAction action,
               core::CallSite site = {});

}  // namespace text
