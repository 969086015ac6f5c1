// A small BMP reader: every header version from the old 12-byte core header
// to version 5, 1, 4 and 8-bit palettes (also run-length encoded), 16, 24
// and 32-bit pixels with or without bit fields.  Every read is checked
// against the file's end; the size is refused above kMaxImageSide before the
// picture is allocated.
#include <bit>
#include <cstdint>
#include <vector>

#include "tools/titel-convert/decode.h"
#include "tools/titel-convert/picture.h"

namespace title {
namespace {

class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> b) : b_(b) {}
  bool has(std::size_t at, std::size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
  std::uint32_t le(std::size_t at, int n) const {
    std::uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k)
      v = v << 8 | b_[at + static_cast<std::size_t>(k)];
    return v;
  }
  std::uint8_t operator[](std::size_t at) const { return b_[at]; }
  std::size_t size() const { return b_.size(); }

 private:
  std::span<const std::uint8_t> b_;
};

enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kAlphaFields = 6
};

// One channel of a bit-field pixel, scaled to 0..255.
struct Field {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;

  explicit Field(std::uint32_t m = 0) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  std::uint8_t of(std::uint32_t px) const {
    if (max == 0) return 0;
    return static_cast<std::uint8_t>(((px & mask) >> shift) * 255 / max);
  }
};

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0;
};

}  // namespace

std::string decode_bmp(std::span<const std::uint8_t> file, png_io::RgbaImage& image) {
  const Bytes b(file);
  if (!b.has(0, 18)) return "is cut short";
  const std::uint32_t header = b.le(14, 4);
  if (header != 12 && header != 16 && header != 40 && header != 52 && header != 56 &&
      header != 64 && header != 108 && header != 124)
    return "has a header of " + std::to_string(header) + " bytes, which no BMP version has";
  if (!b.has(14, header)) return "is cut short";
  const bool core = header == 12;
  std::int64_t w = 0, h = 0;
  std::uint32_t bpp = 0, compression = kRgb, colours_used = 0;
  if (core) {
    w = b.le(18, 2);
    h = b.le(20, 2);
    bpp = b.le(24, 2);
  } else {
    w = static_cast<std::int32_t>(b.le(18, 4));
    h = static_cast<std::int32_t>(b.le(22, 4));
    bpp = b.le(28, 2);
    if (header >= 20) compression = b.le(30, 4);
    if (header >= 36) colours_used = b.le(46, 4);
  }
  const bool top_down = h < 0;
  if (top_down) h = -h;
  if (w > kMaxImageSide || h > kMaxImageSide)
    return "says " + std::to_string(w) + "x" + std::to_string(h) + ", larger than the " +
           std::to_string(kMaxImageSide) + "x" + std::to_string(kMaxImageSide) +
           " this converter reads";
  if (w <= 0 || h <= 0) return "is empty (" + std::to_string(w) + "x" + std::to_string(h) + ")";
  const bool rle = compression == kRle8 || compression == kRle4;
  const bool fields = compression == kBitFields || compression == kAlphaFields;
  const bool known = (compression == kRgb &&
                      (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32)) ||
                     (compression == kRle8 && bpp == 8) || (compression == kRle4 && bpp == 4) ||
                     (fields && (bpp == 16 || bpp == 32));
  if (!known)
    return "uses " + std::to_string(bpp) + " bits per pixel with compression " +
           std::to_string(compression) + ", which this reader does not take";
  if (rle && top_down) return "is run-length encoded and top-down, which BMP does not allow";

  // The bit fields: in the header from version 2 on, else just after it.
  Field red, green, blue, alpha;
  if (fields) {
    const std::size_t at = 14 + 40;
    const int count = compression == kAlphaFields || header >= 56 ? 4 : 3;
    if (!b.has(at, 4 * static_cast<std::size_t>(count))) return "is cut short";
    red = Field(b.le(at, 4));
    green = Field(b.le(at + 4, 4));
    blue = Field(b.le(at + 8, 4));
    if (count == 4) alpha = Field(b.le(at + 12, 4));
  } else if (bpp == 16) {
    red = Field(0x7C00);
    green = Field(0x03E0);
    blue = Field(0x001F);
  } else if (bpp == 32) {
    red = Field(0x00FF0000);
    green = Field(0x0000FF00);
    blue = Field(0x000000FF);
    alpha = Field(0xFF000000);  // used only if some pixel has an alpha other than 0
  }

  // The palette, right after the header (and the bit fields of a version 1
  // header, which a palette picture has not).
  std::vector<Colour> palette;
  if (bpp <= 8) {
    const std::size_t entry = core ? 3 : 4;
    std::size_t count = colours_used != 0 && colours_used < (1U << bpp) ? colours_used : 1U << bpp;
    const std::size_t at = 14 + header;
    count = std::min(count, (b.size() - std::min(b.size(), at)) / entry);
    if (count == 0) return "has no palette";
    for (std::size_t i = 0; i < count; ++i)
      palette.push_back({b[at + i * entry + 2], b[at + i * entry + 1], b[at + i * entry]});
  }
  const std::size_t data = b.le(10, 4);
  if (data >= b.size()) return "is cut short (its pixels would begin past its end)";

  const int width = static_cast<int>(w), height = static_cast<int>(h);
  // Uncompressed rows are 4-byte aligned; all of them must be there.
  const std::size_t stride = (static_cast<std::size_t>(width) * bpp + 31) / 32 * 4;
  if (!rle && !b.has(data, stride * static_cast<std::size_t>(height - 1) +
                               (static_cast<std::size_t>(width) * bpp + 7) / 8))
    return "is cut short (its pixels need " + std::to_string(stride * height) + " bytes)";
  try {
    image.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
  } catch (const std::bad_alloc&) {
    image = {};
    return out_of_memory(width, height);
  }
  image.width = width;
  image.height = height;
  // Row r of the file is row y of the picture.
  auto pixel = [&](int x, int r) {
    const int y = top_down ? r : height - 1 - r;
    return &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  };
  auto put_index = [&](int x, int r, std::uint32_t index) {
    if (index >= palette.size()) index = 0;
    std::uint8_t* p = pixel(x, r);
    p[0] = palette[index].r;
    p[1] = palette[index].g;
    p[2] = palette[index].b;
    p[3] = 255;
  };

  if (rle) {
    // Pairs of bytes: a count and an index (two for RLE4), or 0 and an
    // escape: 0 end of line, 1 end of picture, 2 a move, else that many
    // indices as they stand.  What is never drawn stays transparent.
    const bool four = compression == kRle4;
    std::size_t at = data;
    int x = 0, r = 0;
    auto put = [&](std::uint32_t index) {
      if (x < width && r < height) put_index(x, r, index);
      ++x;
    };
    while (r < height && b.has(at, 2)) {
      const std::uint32_t n = b[at], v = b[at + 1];
      at += 2;
      if (n > 0) {
        for (std::uint32_t k = 0; k < n; ++k)
          put(four ? (k % 2 == 0 ? v >> 4 : v & 15) : v);
      } else if (v == 0) {
        x = 0;
        ++r;
      } else if (v == 1) {
        break;
      } else if (v == 2) {
        if (!b.has(at, 2)) break;
        x += b[at];
        r += b[at + 1];
        at += 2;
      } else {
        const std::size_t bytes = four ? (v + 1) / 2 : v;
        if (!b.has(at, bytes)) break;
        for (std::uint32_t k = 0; k < v; ++k)
          put(four ? (k % 2 == 0 ? b[at + k / 2] >> 4 : b[at + k / 2] & 15) : b[at + k]);
        at += bytes + (bytes & 1);
      }
    }
    return "";
  }

  bool any_alpha = false;
  for (int r = 0; r < height; ++r) {
    const std::size_t row = data + stride * static_cast<std::size_t>(r);
    for (int x = 0; x < width; ++x) {
      if (bpp <= 8) {
        const std::size_t bit = static_cast<std::size_t>(x) * bpp;
        const std::uint32_t byte = b[row + bit / 8];
        const std::uint32_t shift = 8 - bpp - bit % 8;
        put_index(x, r, (byte >> shift) & ((1U << bpp) - 1));
        continue;
      }
      std::uint8_t* p = pixel(x, r);
      const std::size_t at = row + static_cast<std::size_t>(x) * (bpp / 8);
      if (bpp == 24) {
        p[0] = b[at + 2];
        p[1] = b[at + 1];
        p[2] = b[at];
        p[3] = 255;
        continue;
      }
      const std::uint32_t px = b.le(at, static_cast<int>(bpp / 8));
      p[0] = red.of(px);
      p[1] = green.of(px);
      p[2] = blue.of(px);
      p[3] = alpha.mask != 0 ? alpha.of(px) : 255;
      any_alpha = any_alpha || (alpha.mask != 0 && (px & alpha.mask) != 0);
    }
  }
  // A picture whose alpha is 0 everywhere means none (most 32-bit ones
  // keep their fourth byte 0): it is opaque.
  if (alpha.mask != 0 && !any_alpha)
    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
      image.rgba[i] = 255;
  return "";
}

}  // namespace title
