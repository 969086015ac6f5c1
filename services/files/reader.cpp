/*
 * Turns a stream of fixed-size blocks into numbers. `next_number` gathers one field byte by byte,
 * consumes the separator after it and has the text converted; `peek` and `take` hide the block
 * borders, so a field may span two blocks.
 */
#include "services/files/reader.h"

#include <algorithm>

#include "services/files/number_syntax.h"

namespace files::detail {
namespace {

constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kReturn = 0x0D;
constexpr std::uint8_t kSpace = 0x20;
constexpr std::uint8_t kQuote = 0x22;
constexpr std::uint8_t kComma = 0x2C;

}  // namespace

void BlockReader::start(core::CallSite site) {
  block_start_ = 0;
  position_ = 0;
  count_ = read_block(block_, site);
}

std::optional<std::uint8_t> BlockReader::peek_next_block(core::CallSite site) {
  if (count_ == 0) return std::nullopt;  // the end of the data: nothing more is read
  // With blocks of 128, 128 and 44 bytes, the start moves through 128 and 256 to 300 at the end.
  block_start_ += count_;
  position_ = 0;
  count_ = 0;  // stays 0 (the end) if the read fails
  count_ = read_block(block_, site);
  if (count_ == 0) return std::nullopt;
  return block_[position_];
}

core::Wide BlockReader::next_number(core::CallSite site) {
  std::optional<std::uint8_t> b = peek(site);
  while (b == kSpace) {
    take();
    b = peek(site);
  }
  if (!b || *b == kEndOfData) core::fail(core::code::end_of_data, site);

  std::array<char, kFieldSize> field;
  std::size_t length = 0;
  bool separator = false;  // ended at , space CR or the length limit
  for (;;) {
    if (length == kFieldSize) {
      separator = true;
      break;
    }
    b = peek(site);
    if (!b || *b == kEndOfData) break;
    if (*b == kComma || *b == kSpace || *b == kReturn) {
      separator = true;
      break;
    }
    take();
    // Tabs and line feeds are dropped without ending the field: "12", a line feed and "34" read as
    // 1234.
    if (*b != kTab && *b != kLineFeed) field[length++] = static_cast<char>(*b);
  }
  if (separator) skip_separator(site);
  // An empty field gives 0, so "1,,2" reads as 1, 0, 2.
  return number_value(std::string_view(field.data(), length));
}

void BlockReader::skip_separator(core::CallSite site) {
  std::optional<std::uint8_t> b = peek(site);
  while (b == kSpace || b == kTab || b == kLineFeed || b == kQuote) {
    take();
    b = peek(site);
  }
  // At most one comma or line end is consumed: in "12 , 34" the space and comma go, and the next
  // call skips the space before 34.
  if (b == kComma) {
    take();
  } else if (b == kReturn) {
    take();
    if (peek(site) == kLineFeed) take();
  }
}

std::size_t MemoryReader::read_block(std::span<std::uint8_t, kBlockSize> block, core::CallSite) {
  const std::size_t n = std::min(block.size(), data_.size() - offset_);
  std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(offset_), n, block.begin());
  offset_ += n;
  return n;
}

}  // namespace files::detail
