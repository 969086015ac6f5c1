// How closely character cells show a picture: the mean CIE76 colour
// difference of every cell pixel (a half cell with half blocks) against the
// picture's average over the area that pixel covers, averaged in linear
// light.  Written from the definitions (sRGB, CIE XYZ under D65, CIE L*a*b*),
// apart from the player's code, so a test can hold the player to it.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace quality {

inline double to_linear(int v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct Lab {
  double l, a, b;
};

inline Lab lab_of_linear(double r, double g, double b) {
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  const auto f = [](double t) {
    constexpr double d = 6.0 / 29.0;
    return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
  };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

inline Lab lab_of_rgb(std::uint32_t rgb) {
  return lab_of_linear(to_linear((rgb >> 16) & 0xFF), to_linear((rgb >> 8) & 0xFF),
                       to_linear(rgb & 0xFF));
}

inline double delta_e(const Lab& p, const Lab& q) {
  return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) +
                   (p.b - q.b) * (p.b - q.b));
}

// The picture's average over the area of cell pixel (px, py) of a grid of
// `across` x `down` cell pixels laid over the `width` x `height` picture
// (0xRRGGBB, alpha ignored), each picture pixel weighted by the part of it
// inside.
inline Lab area_average(std::span<const std::uint32_t> picture, int width, int height, int across,
                        int down, int px, int py) {
  const double x0 = static_cast<double>(px) * width / across;
  const double x1 = static_cast<double>(px + 1) * width / across;
  const double y0 = static_cast<double>(py) * height / down;
  const double y1 = static_cast<double>(py + 1) * height / down;
  double sum[3] = {0, 0, 0}, total = 0;
  for (int y = static_cast<int>(y0); y < height && y < y1; ++y) {
    const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
    for (int x = static_cast<int>(x0); x < width && x < x1; ++x) {
      const double w = wy * (std::min<double>(x + 1, x1) - std::max<double>(x, x0));
      if (w <= 0) continue;
      const std::uint32_t c = picture[static_cast<std::size_t>(y) * width + x];
      sum[0] += w * to_linear((c >> 16) & 0xFF);
      sum[1] += w * to_linear((c >> 8) & 0xFF);
      sum[2] += w * to_linear(c & 0xFF);
      total += w;
    }
  }
  return lab_of_linear(sum[0] / total, sum[1] / total, sum[2] / total);
}

// The mean difference of `shown` (the colour of each cell pixel, 0xRRGGBB,
// row by row, `across` x `down`) against the picture.
inline double mean_delta_e(std::span<const std::uint32_t> picture, int width, int height,
                           std::span<const std::uint32_t> shown, int across, int down) {
  double sum = 0;
  for (int py = 0; py < down; ++py)
    for (int px = 0; px < across; ++px)
      sum += delta_e(lab_of_rgb(shown[static_cast<std::size_t>(py) * across + px]),
                     area_average(picture, width, height, across, down, px, py));
  return sum / (static_cast<double>(across) * down);
}

}  // namespace quality
