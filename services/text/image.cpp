/*
 * Converts between blocks of four bit planes and one-byte colour indices, and combines a block
 * with the pixels on the screen. image_size checks the header against the bytes present, and
 * decode_image and put_image read pixels only after it has accepted the block. Both take each
 * pixel through pixel_colour, while encode_image lays the bits out the opposite way. put_image
 * settles its checks before it sets the first pixel, so a refused call leaves the screen as it
 * was.
 */
#include "services/text/image.h"

#include <stdexcept>

#include "services/screen/screen.h"

namespace text {
namespace {

constexpr std::size_t kHeaderBytes = 4;
constexpr int kMaxSide = 65535;

// Rounds up to whole bytes: width 8 needs 1, width 9 needs 2 and width 0 none.
std::size_t plane_bytes(int width) {
  return (static_cast<std::size_t>(width) + 7) / 8;
}

// One pixel row is four plane rows of `plane` bytes, planes 3, 2, 1, 0; the
// first plane read becomes the index's bit of value 8.
std::uint8_t pixel_colour(const std::uint8_t* row, std::size_t plane, int j) {
  // For j = 10 this is byte 1, bit 5. Plane bits 1, 0, 1, 0 then build up 1, 2, 5, 10.
  const std::size_t byte = static_cast<std::size_t>(j) / 8;
  const int bit = 7 - j % 8;
  std::uint8_t c = 0;
  for (std::size_t p = 0; p < 4; ++p)
    c = static_cast<std::uint8_t>(c << 1 | ((row[p * plane + byte] >> bit) & 1));
  return c;
}

// Each colour bit combined separately; copy inverted is 15 - block.
std::uint8_t combine(std::uint8_t old, std::uint8_t block, BlitAction action) {
  switch (action) {
    case BlitAction::blit_xor:
      return old ^ block;
    case BlitAction::blit_or:
      return old | block;
    case BlitAction::blit_and:
      return old & block;
    case BlitAction::blit_copy:
      return block;
    case BlitAction::blit_copy_inverted:
      // The ~ works on an int and sets the high bits too; the mask leaves four, so 5 becomes 10.
      return static_cast<std::uint8_t>(~block & 15);
  }
  // Reached only with a value outside the enumeration, which put_image refuses beforehand.
  return old;
}

}  // namespace

std::size_t image_block_size(int width, int height) {
  const int w = width < 0 ? 0 : width;
  const int h = height < 0 ? 0 : height;
  return kHeaderBytes + 4 * plane_bytes(w) * static_cast<std::size_t>(h);
}

std::optional<ImageSize> image_size(ImageBlock block) {
  if (block.size() < kHeaderBytes) return std::nullopt;
  // Low byte first: 0x40, 0x01 reads as 320.
  const ImageSize size{block[0] | block[1] << 8, block[2] | block[3] << 8};
  // A longer block passes, and its extra bytes are not read.
  if (block.size() < image_block_size(size.width, size.height)) return std::nullopt;
  return size;
}

bool decode_image(ImageBlock block, std::span<std::uint8_t> indices_out) {
  const std::optional<ImageSize> size = image_size(block);
  if (!size) return false;
  const auto w = static_cast<std::size_t>(size->width);
  const auto h = static_cast<std::size_t>(size->height);
  if (indices_out.size() < w * h) return false;
  const std::size_t plane = plane_bytes(size->width);
  for (std::size_t i = 0; i < h; ++i) {
    const std::uint8_t* row = block.data() + kHeaderBytes + 4 * plane * i;
    for (std::size_t j = 0; j < w; ++j)
      indices_out[i * w + j] = pixel_colour(row, plane, static_cast<int>(j));
  }
  return true;
}

std::vector<std::uint8_t> encode_image(int width, int height,
                                       std::span<const std::uint8_t> indices) {
  if (width < 0 || width > kMaxSide || height < 0 || height > kMaxSide)
    throw std::invalid_argument("encode_image: width and height must lie in 0..65535");
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  if (indices.size() < w * h) throw std::invalid_argument("encode_image: too few pixels");
  // Zeroed, because the loop below only sets bits; clear pixels and the padding at the end of each
  // plane row stay 0.
  std::vector<std::uint8_t> block(image_block_size(width, height), 0);
  block[0] = static_cast<std::uint8_t>(width);
  block[1] = static_cast<std::uint8_t>(width >> 8);
  block[2] = static_cast<std::uint8_t>(height);
  block[3] = static_cast<std::uint8_t>(height >> 8);
  const std::size_t plane = plane_bytes(width);
  for (std::size_t i = 0; i < h; ++i) {
    std::uint8_t* row = block.data() + kHeaderBytes + 4 * plane * i;
    for (std::size_t j = 0; j < w; ++j) {
      const std::uint8_t c = indices[i * w + j] & 15;
      for (std::size_t p = 0; p < 4; ++p)  // plane 3 first
        if ((c >> (3 - p)) & 1)
          row[p * plane + j / 8] |= static_cast<std::uint8_t>(0x80 >> (j % 8));
    }
  }
  return block;
}

void put_image(core::Wide x, core::Wide y, ImageBlock block, BlitAction action,
               core::CallSite site) {
  const std::optional<std::int16_t> x0 = core::to_int16(x);
  const std::optional<std::int16_t> y0 = core::to_int16(y);
  screen::Screen& s = screen::the_screen();
  // The code below reads *x0, *y0 and *size, so it relies on core::fail not returning.
  if (!x0 || !y0 || !s.mode_active) core::fail(core::code::argument, site);
  const std::optional<ImageSize> size = image_size(block);
  if (!size || size->width < 1 || size->height < 1) core::fail(core::code::argument, site);
  // Held in int, because the sum can pass the 16-bit range: 32767 + 65535 - 1 = 98301.
  const int x1 = *x0 + size->width - 1;
  const int y1 = *y0 + size->height - 1;
  if (*x0 < 0 || *y0 < 0 || x1 >= screen::kWidth || y1 >= screen::kHeight)
    core::fail(core::code::argument, site);
  // A cast can put values above 4 into the enumeration's byte, so the range is tested here.
  if (static_cast<unsigned>(action) > static_cast<unsigned>(BlitAction::blit_copy_inverted))
    core::fail(core::code::argument, site);

  const std::size_t plane = plane_bytes(size->width);
  for (int i = 0; i < size->height; ++i) {
    const std::uint8_t* row = block.data() + kHeaderBytes + 4 * plane * static_cast<std::size_t>(i);
    for (int j = 0; j < size->width; ++j) {
      const int px = *x0 + j;
      const int py = *y0 + i;
      s.set(px, py, combine(s.at(px, py), pixel_colour(row, plane, j), action));
    }
  }
}

}  // namespace text
