/*
 * Resizes packed 32-bit pictures one axis at a time. sharp_scale works out the taps of both axes
 * first, stretches each source row to the output width in a buffer, then mixes pairs of those rows
 * into output lines, so the position arithmetic runs once per column and once per line.
 * nearest_scale blends nothing and copies straight from the source.
 */
#include "platform/sdl/sharp_scale.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

// Red and blue share one multiplication: each product needs at most 16 bits, so blue cannot spill
// into red. A mixed pixel comes out opaque, while the early return keeps the alpha of `p`.
std::uint32_t blend(std::uint32_t p, std::uint32_t q, int w) {
  if (w == 0 || p == q) return p;
  const std::uint32_t rb =
      (((p & 0xFF00FFu) * static_cast<std::uint32_t>(256 - w) + (q & 0xFF00FFu) * w) >> 8) &
      0xFF00FFu;
  const std::uint32_t g =
      (((p & 0x00FF00u) * static_cast<std::uint32_t>(256 - w) + (q & 0x00FF00u) * w) >> 8) &
      0x00FF00u;
  return 0xFF000000u | rb | g;
}

}  // namespace

// For 2 pixels scaled to 3, k is 2 and the prescaled line has 4 pixels. Output pixel 1 lands at p
// = 1.5, between source pixels 0 and 1, with weight 128; its neighbours each fall inside one
// source pixel and get weight 0.
std::vector<Tap> sharp_taps(int in, int out) {
  std::vector<Tap> taps(static_cast<std::size_t>(std::max(0, out)));
  if (in <= 0 || out <= 0) return taps;
  // The whole prescale factor: at least the final scale, so the linear step
  // only shrinks and each output pixel blends across one edge at most.
  const int k = std::max(1, (out + in - 1) / in);
  const int big = in * k;
  for (int o = 0; o < out; ++o) {
    // The centre of output pixel o on the prescaled picture, which is then
    // sampled linearly between its pixel centres.
    const double p = (o + 0.5) * big / out - 0.5;
    const int i0 = std::clamp(static_cast<int>(std::floor(p)), 0, big - 1);
    const int i1 = std::min(i0 + 1, big - 1);
    const double f = std::clamp(p - i0, 0.0, 1.0);
    Tap& t = taps[o];
    t.a = i0 / k;
    t.b = i1 / k;
    t.weight = t.a == t.b ? 0 : static_cast<int>(std::lround(f * 256));
    // A weight rounded up to 256 is pure `b`, so it is stored as a plain tap, which needs no
    // blending.
    if (t.weight == 256) t = {t.b, t.b, 0};
  }
  return taps;
}

void sharp_scale(const std::uint32_t* src, int in_w, int in_h, int out_w, int out_h,
                 std::vector<std::uint32_t>& dst) {
  // `src` must not point into `dst`, which is overwritten here before any pixel is read.
  dst.assign(static_cast<std::size_t>(out_w) * out_h, 0xFF000000u);
  if (in_w <= 0 || in_h <= 0 || out_w <= 0 || out_h <= 0) return;
  const std::vector<Tap> xs = sharp_taps(in_w, out_w);
  const std::vector<Tap> ys = sharp_taps(in_h, out_h);
  // Each source row scaled across once, then rows blended down.
  std::vector<std::uint32_t> rows(static_cast<std::size_t>(in_h) * out_w);
  for (int y = 0; y < in_h; ++y) {
    const std::uint32_t* s = src + static_cast<std::size_t>(y) * in_w;
    std::uint32_t* r = rows.data() + static_cast<std::size_t>(y) * out_w;
    for (int x = 0; x < out_w; ++x)
      r[x] = blend(s[xs[x].a], s[xs[x].b], xs[x].weight);
  }
  for (int y = 0; y < out_h; ++y) {
    const std::uint32_t* a = rows.data() + static_cast<std::size_t>(ys[y].a) * out_w;
    const std::uint32_t* b = rows.data() + static_cast<std::size_t>(ys[y].b) * out_w;
    std::uint32_t* d = dst.data() + static_cast<std::size_t>(y) * out_w;
    if (ys[y].weight == 0) {
      std::copy(a, a + out_w, d);
    } else {
      for (int x = 0; x < out_w; ++x)
        d[x] = blend(a[x], b[x], ys[y].weight);
    }
  }
}

void nearest_scale(const std::uint32_t* src, int in_w, int in_h, int out_w, int out_h,
                   std::vector<std::uint32_t>& dst) {
  dst.assign(static_cast<std::size_t>(std::max(0, out_w)) * std::max(0, out_h), 0xFF000000u);
  if (in_w <= 0 || in_h <= 0 || out_w <= 0 || out_h <= 0) return;
  for (int y = 0; y < out_h; ++y) {
    const std::uint32_t* s = src + static_cast<std::size_t>(y * in_h / out_h) * in_w;
    std::uint32_t* d = dst.data() + static_cast<std::size_t>(y) * out_w;
    for (int x = 0; x < out_w; ++x)
      d[x] = s[x * in_w / out_w];
  }
}

}  // namespace platform
