// Colours for the terminal: the terminal's own tables (256 and 16 colours),
// brightness, and light as it adds up (linear sRGB) with the perceptual
// distance (CIE L*a*b*, ΔE76) that the cells are chosen by.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace platform::term {

// The nearest colour of the 256-colour cube and grey ramp (16..255), and of
// the 16 standard colours (0..15, ANSI order), to 0xRRGGBB.
int nearest_256(std::uint32_t rgb);
int nearest_16(std::uint32_t rgb);
// A colour's brightness, 0..255.
int luma(std::uint32_t rgb);
// The squared distance of 0xRRGGBB `a` from (r, g, b).
int distance(std::uint32_t a, int r, int g, int b);

// A colour in linear light, each channel 0..1.
struct Linear {
  float r = 0, g = 0, b = 0;
};
Linear to_linear(std::uint32_t rgb);
// The nearest 0xRRGGBB.
std::uint32_t to_rgb(const Linear& c);

struct Lab {
  float l = 0, a = 0, b = 0;
};
Lab to_lab(const Linear& c);
float delta_e(const Lab& p, const Lab& q);

// A picture's own colours (at most 16), to snap blends to.
class Palette {
 public:
  // The distinct colours of `rgba` (0x..RRGGBB), the first 16 found.
  static Palette of(std::span<const std::uint32_t> rgba);
  // The colour of the palette perceptually nearest to `c`.
  std::uint32_t nearest(const Linear& c) const;
  int size() const { return size_; }

 private:
  std::array<std::uint32_t, 16> rgb_{};
  std::array<Lab, 16> lab_{};
  int size_ = 0;
};

}  // namespace platform::term
