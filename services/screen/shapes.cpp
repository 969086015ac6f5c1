// Lines and circle outlines.  The intro erases them by drawing them again in
// colour 0, so the pixels set here must not depend on anything but the
// arguments.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "services/screen/detail.h"
#include "services/screen/screen.h"

namespace screen {
namespace {

// Each endpoint needs at most two clips when the arithmetic is exact; with
// binary32 values a point can alternate between two edges just outside a
// corner (Y = K just above 199, then X just below 0), so the loop is bounded.
constexpr int kMaxClips = 8;

int outcode(float x, float y) {
  int code = 0;
  if (x < 0) code |= 1;
  if (x > kWidth - 1) code |= 2;
  if (y < 0) code |= 4;
  if (y > kHeight - 1) code |= 8;
  return code;
}

int nearest(float v) {
  return static_cast<int>(std::nearbyint(v));
}

// Clips the segment to the screen in binary32 working values (every stored
// result rounded to float, the arithmetic between stores in Wide).  Returns
// false when nothing is to be drawn; otherwise the endpoints lie on the
// screen, still in their order.
bool clip_line(int& x1, int& y1, int& x2, int& y2) {
  float X1 = static_cast<float>(x1), Y1 = static_cast<float>(y1);
  float X2 = static_cast<float>(x2), Y2 = static_cast<float>(y2);
  float M = 0, K = 0;
  const bool vertical = X1 == X2;
  if (!vertical) {
    const float D = static_cast<float>(Wide{X2} - X1);
    M = static_cast<float>((Wide{Y2} - Y1) / D);
    K = static_cast<float>(Wide{Y1} - Wide{X1} * M);
  }
  constexpr Wide kRight = kWidth - 1, kBottom = kHeight - 1;
  bool inside = false;
  for (int clips = 0; clips <= kMaxClips; ++clips) {
    const int c1 = outcode(X1, Y1), c2 = outcode(X2, Y2);
    if ((c1 | c2) == 0) {
      inside = true;
      break;
    }
    if (c1 & c2) return false;
    if (clips == kMaxClips) break;
    float& X = c1 ? X1 : X2;
    float& Y = c1 ? Y1 : Y2;
    if (vertical) {
      if (Y < 0) Y = 0;
      if (Y > kBottom) Y = static_cast<float>(kBottom);
    } else if (X < 0) {
      X = 0;
      Y = static_cast<float>(0 * Wide{M} + K);
    } else if (X > kRight) {
      X = static_cast<float>(kRight);
      Y = static_cast<float>(kRight * M + K);
    } else if (Y < 0) {
      Y = 0;
      X = static_cast<float>((0 - Wide{K}) / M);
    } else {
      Y = static_cast<float>(kBottom);
      X = static_cast<float>((kBottom - K) / M);
    }
  }
  // Values stuck just outside a corner still round onto the screen.
  x1 = nearest(X1), y1 = nearest(Y1), x2 = nearest(X2), y2 = nearest(Y2);
  return inside || (detail::on_screen(x1, y1) && detail::on_screen(x2, y2));
}

// Both endpoints on the screen.
void rasterise(int x1, int y1, int x2, int y2, std::uint8_t c) {
  std::uint8_t* px = the_screen().pixels.data();
  if (x1 >= x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int dx = x2 - x1;
  const int dy = std::abs(y2 - y1);
  const int s = y1 < y2 ? 1 : -1;
  int x = x1, y = y1;
  if (dy == 0) {
    for (; x <= x2; ++x)
      px[y * kWidth + x] = c;
  } else if (dx >= dy) {
    int e = 2 * dy - dx;
    px[y * kWidth + x] = c;
    for (int n = 0; n < dx; ++n) {
      if (e >= 0) {
        e += 2 * dy - 2 * dx;
        y += s;
      } else {
        e += 2 * dy;
      }
      ++x;
      px[y * kWidth + x] = c;
    }
  } else {
    int e = 2 * dx - dy;
    px[y * kWidth + x] = c;
    for (int n = 0; n < dy; ++n) {
      if (e >= 0) {
        e += 2 * dx - 2 * dy;
        ++x;
      } else {
        e += 2 * dx;
      }
      y += s;
      px[y * kWidth + x] = c;
    }
  }
}

}  // namespace

void draw_line(Wide x1, Wide y1, Wide x2, Wide y2, int colour, CallSite site) {
  detail::require_mode(site);
  const auto ax = core::to_int16(x1), ay = core::to_int16(y1);
  const auto bx = core::to_int16(x2), by = core::to_int16(y2);
  // An endpoint outside the 16-bit range: nothing is drawn.
  if (!ax || !ay || !bx || !by) return;
  int ix1 = *ax, iy1 = *ay, ix2 = *bx, iy2 = *by;
  if (!(detail::on_screen(ix1, iy1) && detail::on_screen(ix2, iy2)) &&
      !clip_line(ix1, iy1, ix2, iy2)) {
    return;
  }
  rasterise(ix1, iy1, ix2, iy2, static_cast<std::uint8_t>(colour & 15));
}

void draw_circle(Wide x, Wide y, Wide r, int colour, CallSite site) {
  detail::require_mode(site);
  const auto cx = core::to_int16(x), cy = core::to_int16(y);
  const auto ra = core::to_int16(r);
  const auto rb = core::to_int16(r * Wide{circle_aspect});
  // A centre or radius outside the 16-bit range, or a negative radius:
  // nothing is drawn.
  if (!cx || !cy || !ra || !rb || *ra < 0 || *rb < 0) return;
  // 64-bit arithmetic gives the 32-bit results wherever those do not
  // overflow (radii up to 4634) and carries on the outline beyond.
  const std::int64_t a = *ra == 0 ? 1 : *ra;
  const std::int64_t b = *rb == 0 ? 1 : *rb;
  const std::uint8_t c = static_cast<std::uint8_t>(colour & 15);
  std::uint8_t* px = the_screen().pixels.data();
  auto set = [&](std::int64_t px_x, std::int64_t px_y) {
    if (px_x >= 0 && px_x < kWidth && px_y >= 0 && px_y < kHeight) px[px_y * kWidth + px_x] = c;
  };
  auto set4 = [&](std::int64_t dx, std::int64_t dy) {
    set(*cx + dx, *cy + dy);
    set(*cx + dx, *cy - dy);
    set(*cx - dx, *cy - dy);
    set(*cx - dx, *cy + dy);
  };

  const std::int64_t m = a > b ? a : b;
  const std::int64_t S = 100 * m * m;
  const std::int64_t A = S / a / a;
  const std::int64_t B = S / b / b;
  std::int64_t px_x = 0, px_y = b, TX = 0, TY = 2 * B * b, F = B * b * b - S;
  while (true) {
    set4(px_x, px_y);
    const std::int64_t u = TX + A, v = TY - B;
    if (2 * F + 2 * u >= v) {
      --px_y;
      F -= v;
      TY = v - B;
    }
    ++px_x;
    F += u;
    TX = u + A;
    if (!(TX < TY)) break;
  }
  while (true) {
    set4(px_x, px_y);
    const std::int64_t u = TX + A, v = TY - B;
    if (u / 2 + F <= v) {
      ++px_x;
      F += u;
      TX = u + A;
    }
    --px_y;
    F -= v;
    TY = v - B;
    if (px_y < 0) break;
  }
}

}  // namespace screen
