// The reading of numbers from the read blocks of a number file: the field and
// separator rules of input_number, apart from where the blocks come from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/failure.h"
#include "core/numbers.h"

namespace files::detail {

inline constexpr std::size_t kBlockSize = 128;  // bytes per read block
inline constexpr std::size_t kFieldSize = 255;  // bytes per field

inline constexpr std::uint8_t kEndOfData = 0x1A;  // ends the data; never consumed

class BlockReader {
 public:
  virtual ~BlockReader() = default;

  // Reads the first block.  Call once, before next_number.
  void start(core::CallSite site);
  // The next number (steps 2 to 5 of input_number).  Fails with 62 at the end
  // of the data or at a 0x1A byte, and with the source's codes.
  core::Wide next_number(core::CallSite site);

  std::uint64_t block_start() const { return block_start_; }
  std::size_t position() const { return position_; }
  std::size_t count() const { return count_; }  // 0 at the end of the data

 protected:
  // Fills `block` with up to its size of the next bytes of the data and
  // returns how many; 0 means the end of the data.  Never called again after
  // it returned 0.  A failure throws core::Failure.
  virtual std::size_t read_block(std::span<std::uint8_t, kBlockSize> block,
                                 core::CallSite site) = 0;

 private:
  // The byte at the position, loading the next block when the current one is
  // used up; nullopt at the end of the data.
  std::optional<std::uint8_t> peek(core::CallSite site) {
    if (position_ < count_) return block_[position_];
    return peek_next_block(site);
  }
  std::optional<std::uint8_t> peek_next_block(core::CallSite site);
  void take() { ++position_; }
  void skip_separator(core::CallSite site);

  std::uint64_t block_start_ = 0;  // file offset of `block_`
  std::size_t position_ = 0;       // next unread byte in `block_`
  std::size_t count_ = 0;          // valid bytes in `block_`
  std::array<std::uint8_t, kBlockSize> block_{};
};

// Blocks taken from bytes in memory (which must outlive the reader).
class MemoryReader final : public BlockReader {
 public:
  explicit MemoryReader(std::span<const std::uint8_t> data) : data_(data) {}

 protected:
  std::size_t read_block(std::span<std::uint8_t, kBlockSize> block, core::CallSite site) override;

 private:
  std::span<const std::uint8_t> data_;
  std::size_t offset_ = 0;
};

}  // namespace files::detail
