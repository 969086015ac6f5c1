#include "io/gif_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace gif {
namespace {

constexpr int kMinCodeSize = 4;  // 16 colours
constexpr int kClear = 1 << kMinCodeSize;
constexpr int kEnd = kClear + 1;
constexpr int kMaxCodes = 4096;

std::uint32_t packed(const Rgb& c) {
  return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
}

// Codes written least significant bit first, in sub-blocks.
class BitWriter {
 public:
  void put(unsigned code, int bits) {
    acc_ |= static_cast<std::uint64_t>(code) << count_;
    count_ += bits;
    while (count_ >= 8) {
      byte(static_cast<std::uint8_t>(acc_ & 0xFF));
      acc_ >>= 8;
      count_ -= 8;
    }
  }
  std::vector<std::uint8_t> finish() {
    if (count_ > 0) byte(static_cast<std::uint8_t>(acc_ & 0xFF));
    acc_ = 0;
    count_ = 0;
    if (!block_.empty()) flush_block();
    out_.push_back(0);
    return std::move(out_);
  }

 private:
  void byte(std::uint8_t b) {
    block_.push_back(b);
    if (block_.size() == 255) flush_block();
  }
  void flush_block() {
    out_.push_back(static_cast<std::uint8_t>(block_.size()));
    out_.insert(out_.end(), block_.begin(), block_.end());
    block_.clear();
  }
  std::uint64_t acc_ = 0;
  int count_ = 0;
  std::vector<std::uint8_t> block_, out_;
};

}  // namespace

std::vector<std::uint8_t> lzw_blocks(const std::vector<std::uint8_t>& indices) {
  BitWriter bits;
  // next[code][c]: the code of the string `code` followed by colour c (0:
  // none yet; no real entry is code 0, which is a single colour).
  std::vector<std::array<std::uint16_t, 16>> next(kMaxCodes);
  int code_size = kMinCodeSize + 1;
  int codes = kEnd + 1;
  bits.put(kClear, code_size);
  if (indices.empty()) {
    bits.put(kEnd, code_size);
    return bits.finish();
  }
  int string = indices[0] & 0x0F;
  for (std::size_t i = 1; i < indices.size(); ++i) {
    const int c = indices[i] & 0x0F;
    if (const std::uint16_t longer = next[string][c]; longer != 0) {
      string = longer;
      continue;
    }
    bits.put(static_cast<unsigned>(string), code_size);
    if (codes < kMaxCodes) {
      if (codes == 1 << code_size) ++code_size;
      next[string][c] = static_cast<std::uint16_t>(codes++);
    } else {
      bits.put(kClear, code_size);
      for (auto& n : next)
        n.fill(0);
      code_size = kMinCodeSize + 1;
      codes = kEnd + 1;
    }
    string = c;
  }
  bits.put(static_cast<unsigned>(string), code_size);
  bits.put(kEnd, code_size);
  return bits.finish();
}

std::string GifWriter::open(const std::string& path, int width, int height, int out_width,
                            int out_height) {
  if (is_open()) return "a GIF is already being written";
  if (width <= 0 || height <= 0 || out_width <= 0 || out_height <= 0 || out_width > 65535 ||
      out_height > 65535)
    return "the GIF size " + std::to_string(out_width) + "x" + std::to_string(out_height) +
           " is not a size a GIF can have";
  if (std::string error = file_.open(path); !error.empty()) return error;
  path_ = path;
  width_ = width;
  height_ = height;
  out_width_ = out_width;
  out_height_ = out_height;
  const std::size_t pixels = static_cast<std::size_t>(out_width) * out_height;
  pending_.assign(pixels, 0);
  shown_.assign(pixels, ~0u);
  pending_at_ = held_at_ = -1;
  return "";
}

std::string GifWriter::check_written() {
  if (std::ferror(file_.stream()) == 0) return "";
  std::string error = "cannot write " + path_ + ": " + std::strerror(errno);
  abandon();  // reported once: nothing more is written
  return error;
}

void GifWriter::put_u16(unsigned v) {
  std::fputc(static_cast<int>(v & 0xFF), file_.stream());
  std::fputc(static_cast<int>(v >> 8 & 0xFF), file_.stream());
}

std::string GifWriter::add(const std::uint8_t* indices, const Colours& colours, double seconds) {
  if (!is_open()) return "no GIF is open";
  const long long at = std::llround(seconds * 100);
  // Nearest-neighbour: output pixel (x, y) shows source pixel
  // (x * width / out_width, y * height / out_height).
  scratch_.resize(pending_.size());
  for (int y = 0; y < out_height_; ++y) {
    const std::uint8_t* row =
        indices + static_cast<std::size_t>(y * height_ / out_height_) * width_;
    std::uint8_t* out = scratch_.data() + static_cast<std::size_t>(y) * out_width_;
    for (int x = 0; x < out_width_; ++x)
      out[x] = row[x * width_ / out_width_] & 0x0F;
  }
  if (pending_at_ < 0) {
    global_ = colours;
    // The logical screen, the colour table and "play for ever".
    std::fputs("GIF89a", file_.stream());
    put_u16(static_cast<unsigned>(out_width_));
    put_u16(static_cast<unsigned>(out_height_));
    const std::uint8_t screen[] = {0xF3, 0, 0};  // a table of 16, 8 bits a channel
    std::fwrite(screen, 1, sizeof screen, file_.stream());
    for (const Rgb& c : global_) {
      const std::uint8_t rgb[] = {c.r, c.g, c.b};
      std::fwrite(rgb, 1, 3, file_.stream());
    }
    const std::uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                 'E',  '2',  '.',  '0', 3,   1,   0,   0,   0};
    std::fwrite(loop, 1, sizeof loop, file_.stream());
    pending_at_ = at;
    pending_.swap(scratch_);
    pending_colours_ = colours;
    return check_written();
  }
  promote(at);
  if (scratch_ == pending_ && colours == pending_colours_) {
    held_at_ = -1;  // back to the picture shown: a held one is dropped
  } else if (held_at_ < 0 && at - pending_at_ >= kShortestDelay) {
    write_picture(static_cast<int>(at - pending_at_));
    pending_at_ = at;
    pending_.swap(scratch_);
    pending_colours_ = colours;
  } else {
    // Too soon after the pending picture: held back until it has had its
    // shortest delay (taking the place of one held already).
    held_at_ = at;
    held_.swap(scratch_);
    held_colours_ = colours;
  }
  return check_written();
}

void GifWriter::promote(long long now) {
  if (held_at_ < 0) return;
  const long long start = std::max(held_at_, pending_at_ + kShortestDelay);
  if (now < start) return;
  write_picture(static_cast<int>(start - pending_at_));
  pending_at_ = start;
  pending_.swap(held_);
  pending_colours_ = held_colours_;
  held_at_ = -1;
}

void GifWriter::write_picture(int delay) {
  std::FILE* f = file_.stream();
  // The rectangle whose colours differ from what is shown before.
  int x0 = out_width_, y0 = out_height_, x1 = -1, y1 = -1;
  for (int y = 0; y < out_height_; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * out_width_;
    for (int x = 0; x < out_width_; ++x) {
      if (packed(pending_colours_[pending_[row + x]]) != shown_[row + x]) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
  }
  if (x1 < 0) x0 = x1 = y0 = y1 = 0;  // unchanged: one pixel, so that the delay is kept
  const int w = x1 - x0 + 1, h = y1 - y0 + 1;
  while (delay > 0) {
    // A delay is at most 65535 hundredths; a longer one is split.
    const int part = std::min(delay, 65535);
    delay -= part;
    const std::uint8_t control[] = {0x21, 0xF9, 4, 0x04};  // drawn over what was there
    std::fwrite(control, 1, sizeof control, f);
    put_u16(static_cast<unsigned>(part));
    const std::uint8_t control_end[] = {0, 0};
    std::fwrite(control_end, 1, sizeof control_end, f);
    std::fputc(0x2C, f);
    put_u16(static_cast<unsigned>(x0));
    put_u16(static_cast<unsigned>(y0));
    put_u16(static_cast<unsigned>(w));
    put_u16(static_cast<unsigned>(h));
    const bool local = pending_colours_ != global_;
    std::fputc(local ? 0x83 : 0x00, f);
    if (local) {
      for (const Rgb& c : pending_colours_) {
        const std::uint8_t rgb[] = {c.r, c.g, c.b};
        std::fwrite(rgb, 1, 3, f);
      }
    }
    std::vector<std::uint8_t> rect;
    rect.reserve(static_cast<std::size_t>(w) * h);
    for (int y = y0; y <= y1; ++y) {
      const std::uint8_t* row = pending_.data() + static_cast<std::size_t>(y) * out_width_;
      rect.insert(rect.end(), row + x0, row + x1 + 1);
    }
    std::fputc(kMinCodeSize, f);
    const std::vector<std::uint8_t> data = lzw_blocks(rect);
    std::fwrite(data.data(), 1, data.size(), f);
    // The rest of a split delay shows the same picture again: nothing changed.
    x0 = x1 = y0 = y1 = 0;
    for (std::size_t k = 0; k < pending_.size(); ++k)
      shown_[k] = packed(pending_colours_[pending_[k]]);
  }
}

std::string GifWriter::finish(double end_seconds) {
  if (!is_open()) return "no GIF is open";
  if (pending_at_ < 0) {
    abandon();
    return "no pictures were written";
  }
  // The run's end rounded; a last picture too close to it is shown for the
  // shortest delay, a hundredth longer at most.
  const long long end = std::llround(end_seconds * 100);
  if (held_at_ >= 0 && std::max(held_at_, pending_at_ + kShortestDelay) > end - kShortestDelay) {
    // No time left to show both: the last picture of the run takes the
    // pending one's place.
    pending_.swap(held_);
    pending_colours_ = held_colours_;
    held_at_ = -1;
  }
  promote(end);
  write_picture(static_cast<int>(std::max<long long>(kShortestDelay, end - pending_at_)));
  std::fputc(0x3B, file_.stream());
  return file_.commit();
}

void GifWriter::abandon() {
  file_.discard();
  pending_at_ = held_at_ = -1;
}

}  // namespace gif
