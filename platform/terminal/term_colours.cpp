/*
 * Converts colours between packed sRGB, linear light and Lab, and finds the nearest one a terminal
 * or a small palette offers. The matches for 16 and 256 colours compare plain sRGB distances in
 * integers, while Palette compares in Lab, closer to how the eye judges. The sRGB curve is read
 * from tables built at first use, which spares computing it for each pixel.
 */
#include "platform/terminal/term_colours.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "services/screen/screen.h"

namespace platform::term {
namespace {

const std::array<float, 256>& linear_table() {
  static const auto table = [] {
    std::array<float, 256> t{};
    for (int v = 0; v < 256; ++v)
      t[v] = static_cast<float>(screen::srgb_to_linear(static_cast<std::uint8_t>(v)));
    return t;
  }();
  return table;
}

// Linear light back to sRGB through a table of 4096 steps, each less than
// one sRGB step even near black.
constexpr int kSteps = 4096;
int to_srgb(float linear) {
  static const auto table = [] {
    std::array<std::uint8_t, kSteps + 1> t{};
    for (int k = 0; k <= kSteps; ++k)
      t[k] = screen::linear_to_srgb(static_cast<double>(k) / kSteps);
    return t;
  }();
  // Light outside 0 to 1 is clamped so that the index stays within the table.
  const float c = std::clamp(linear, 0.0f, 1.0f);
  return table[std::lround(c * kSteps)];
}

// Below d cubed (about 0.0089) a straight line replaces the cube root, which is infinitely steep
// at 0. Both give 6/29 where they meet, so there is no jump.
float lab_f(float t) {
  constexpr float d = 6.0f / 29.0f;
  return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0f / 29.0f;
}

}  // namespace

// The squared distance, at most 195075; leaving out the root does not change which colour is
// nearest.
int distance(std::uint32_t a, int r, int g, int b) {
  const int dr = static_cast<int>((a >> 16) & 0xFF) - r;
  const int dg = static_cast<int>((a >> 8) & 0xFF) - g;
  const int db = static_cast<int>(a & 0xFF) - b;
  return dr * dr + dg * dg + db * db;
}

// The weights add up to 256 and 128 rounds, so a grey keeps its value: white gives 65408 >> 8 =
// 255.
int luma(std::uint32_t rgb) {
  return static_cast<int>(
      (54 * ((rgb >> 16) & 0xFF) + 183 * ((rgb >> 8) & 0xFF) + 19 * (rgb & 0xFF) + 128) >> 8);
}

int nearest_16(std::uint32_t rgb) {
  // The standard colours as most terminals show them by default (VGA).
  static constexpr std::uint32_t kTable[16] = {
      0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
      0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};
  int best = 0;
  for (int k = 1; k < 16; ++k) {
    const std::uint32_t c = kTable[k];
    // On a tie the lower index stays.
    if (distance(rgb, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF) <
        distance(rgb, (kTable[best] >> 16) & 0xFF, (kTable[best] >> 8) & 0xFF, kTable[best] & 0xFF))
      best = k;
  }
  return best;
}

// Picks the better of the colour cube and the grey ramp, the cube on a tie. For 0x808080 the cube
// offers 135 per channel (index 102, distance 147) and the ramp exactly 128, so the result is 244.
// Indices 0 to 15 are never returned.
int nearest_256(std::uint32_t rgb) {
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  const auto level = [](int v) {
    int best = 0;
    for (int k = 1; k < 6; ++k)
      if (std::abs(kLevels[k] - v) < std::abs(kLevels[best] - v)) best = k;
    return best;
  };
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  const int cr = level(r), cg = level(g), cb = level(b);
  const int cube = 16 + 36 * cr + 6 * cg + cb;
  const int cube_distance = distance(rgb, kLevels[cr], kLevels[cg], kLevels[cb]);
  // Grey ramp 232..255: 8, 18, ..., 238.
  const int grey = std::clamp(((r + g + b) / 3 - 8 + 5) / 10, 0, 23);
  const int v = 8 + 10 * grey;
  return distance(rgb, v, v, v) < cube_distance ? 232 + grey : cube;
}

Linear to_linear(std::uint32_t rgb) {
  const auto& t = linear_table();
  return {t[(rgb >> 16) & 0xFF], t[(rgb >> 8) & 0xFF], t[rgb & 0xFF]};
}

// The top byte stays 0, so the result carries no alpha.
std::uint32_t to_rgb(const Linear& c) {
  return static_cast<std::uint32_t>(to_srgb(c.r) << 16 | to_srgb(c.g) << 8 | to_srgb(c.b));
}

Lab to_lab(const Linear& c) {
  // sRGB primaries, D65 white.
  const float x = (0.4124564f * c.r + 0.3575761f * c.g + 0.1804375f * c.b) / 0.95047f;
  const float y = 0.2126729f * c.r + 0.7151522f * c.g + 0.0721750f * c.b;
  const float z = (0.0193339f * c.r + 0.1191920f * c.g + 0.9503041f * c.b) / 1.08883f;
  // y needs no division by the white point, as its three factors already add up to 1.
  const float fy = lab_f(y);
  return {116 * fy - 16, 500 * (lab_f(x) - fy), 200 * (fy - lab_f(z))};
}

float delta_e(const Lab& p, const Lab& q) {
  return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) +
                   (p.b - q.b) * (p.b - q.b));
}

// Collects the distinct colours in order of first appearance, ignoring alpha. It stops at 16, so
// colours that first appear later are left out.
Palette Palette::of(std::span<const std::uint32_t> rgba) {
  Palette p;
  for (const std::uint32_t pixel : rgba) {
    const std::uint32_t c = pixel & 0xFFFFFF;
    if (std::find(p.rgb_.begin(), p.rgb_.begin() + p.size_, c) != p.rgb_.begin() + p.size_)
      continue;
    p.rgb_[p.size_] = c;
    p.lab_[p.size_] = to_lab(to_linear(c));
    if (++p.size_ == 16) break;
  }
  return p;
}

std::uint32_t Palette::nearest(const Linear& c) const {
  // An empty palette restricts nothing: the colour itself comes back, rounded to sRGB.
  if (size_ == 0) return to_rgb(c);
  const Lab lab = to_lab(c);
  int best = 0;
  float best_distance = delta_e(lab, lab_[0]);
  for (int k = 1; k < size_; ++k) {
    const float d = delta_e(lab, lab_[k]);
    if (d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  return rgb_[best];
}

}  // namespace platform::term
