#include "platform/look/crt_look.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {
namespace {

constexpr int kLines = screen::kHeight;
constexpr int kPixels = screen::kWidth;

// A Gaussian of unit area and standard deviation `sigma` at `d`.
double profile(double d, double sigma) {
  return std::exp(-0.5 * (d / sigma) * (d / sigma)) / (sigma * std::sqrt(2 * std::numbers::pi));
}

// One pass of a box blur of radius R along a run of `n` values `stride`
// apart (values beyond the ends are dark).
template <int R>
void box_pass(const float* in, float* out, int n, int stride) {
  float sum = 0;
  for (int k = 0; k < std::min(R, n); ++k)
    sum += in[k * stride];
  for (int k = 0; k < n; ++k) {
    if (k + R < n) sum += in[(k + R) * stride];
    out[k * stride] = sum * (1.0F / (2 * R + 1));
    if (k - R >= 0) sum -= in[(k - R) * stride];
  }
}

// Wider vector units where the processor has them (the same results).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define INTRO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define INTRO_VECTOR_CLONES
#endif

// One output row's encode_ indices: the beams of the line above (current
// `ca`, wide share `wa`) and below, through the grille, and the two lines'
// glow `ga`, `gb` in front of it.
INTRO_VECTOR_CLONES
void row_indices(const float* ca, const float* wa, const float* ga, const float* cb,
                 const float* wb, const float* gb, const float* mask, const CrtRow& r, int n,
                 std::uint16_t* index) {
  const float na = r.narrow_above, da = r.wide_above, nb = r.narrow_below, db = r.wide_below;
  const float g = r.glow_below;
  constexpr float kTop = CrtLook::kEncodeSize - 1;
  for (int k = 0; k < n; ++k) {
    const float lit = ca[k] * na + wa[k] * da + cb[k] * nb + wb[k] * db;
    const float sum = lit * mask[k] + ga[k] + (gb[k] - ga[k]) * g;
    index[k] = static_cast<std::uint16_t>(std::clamp(sum, 0.0F, kTop));
  }
}

// One line at the output's width: each column's current, wide share and
// glow, blended across the edge between its two source pixels (nine values
// each in `pixel`).
INTRO_VECTOR_CLONES
void expand_line(const float* pixel, const CrtColumn* columns, int width, float* current,
                 float* wide, float* glows) {
  for (int x = 0; x < width; ++x) {
    const CrtColumn& c = columns[x];
    const float* pa = pixel + 9 * c.a;
    const float* pb = pixel + 9 * c.b;
    const float w = c.weight;
    for (int gun = 0; gun < 3; ++gun) {
      current[3 * x + gun] = pa[gun] + (pb[gun] - pa[gun]) * w;
      wide[3 * x + gun] = pa[3 + gun] + (pb[3 + gun] - pa[3 + gun]) * w;
      glows[3 * x + gun] = pa[6 + gun] + (pb[6 + gun] - pa[6 + gun]) * w;
    }
  }
}

// A box blur of radius 1 down the 200 lines of 320 x 3 values (the lines
// beyond the ends dark).
INTRO_VECTOR_CLONES
void blur_down(const float* in, float* out) {
  constexpr int n = screen::kWidth * 3;
  for (int y = 0; y < screen::kHeight; ++y) {
    const float* up = y > 0 ? in + (y - 1) * n : nullptr;
    const float* here = in + y * n;
    const float* down = y + 1 < screen::kHeight ? in + (y + 1) * n : nullptr;
    float* o = out + y * n;
    for (int k = 0; k < n; ++k)
      o[k] = (here[k] + (up ? up[k] : 0.0F) + (down ? down[k] : 0.0F)) * (1.0F / 3);
  }
}

}  // namespace

std::optional<Look> parse_look(std::string_view name) {
  if (name == "sharp") return Look::sharp;
  if (name == "crt") return Look::crt;
  return std::nullopt;
}

std::string_view look_name(Look look) {
  return look == Look::crt ? "crt" : "sharp";
}

CrtLook::CrtLook() : encode_(kEncodeSize) {
  for (int i = 0; i < kEncodeSize; ++i) {
    double l = 2.0 * i / kEncodeSize;
    if (l > crt::kKnee) {
      const double room = 1 - crt::kKnee;
      l = crt::kKnee + room * (1 - std::exp(-(l - crt::kKnee) / room));
    }
    encode_[i] = screen::linear_to_srgb(l);
  }
}

void CrtLook::resize(int width, int height) {
  width_ = width;
  height_ = height;
  columns_.resize(width);
  mask_.resize(static_cast<std::size_t>(width) * 3);
  const bool grille = width >= crt::kMinMaskWidth;
  const double mean = (1 + 2 * crt::kMaskDim) / 3;
  for (int x = 0; x < width; ++x) {
    const double u = (x + 0.5) * kPixels / width - 0.5;
    const double i = std::floor(u);
    const double w = std::clamp((u - i - 0.5) / crt::kEdge + 0.5, 0.0, 1.0);
    CrtColumn& c = columns_[x];
    c.a = std::clamp(static_cast<int>(i), 0, kPixels - 1);
    c.b = std::clamp(static_cast<int>(i) + 1, 0, kPixels - 1);
    c.weight = static_cast<float>(w);
    for (int gun = 0; gun < 3; ++gun) {
      const double m = !grille ? mean : (x % 3 == gun ? 1.0 : crt::kMaskDim);
      mask_[3 * x + gun] = static_cast<float>(m);
    }
  }
  rows_.resize(height);
  const double gain = crt::kGain * kEncodeSize / 2;
  for (int y = 0; y < height; ++y) {
    const double t = (y + 0.5) * kLines / height - 0.5;
    const double above = std::floor(t);
    const double d = t - above;
    CrtRow& r = rows_[y];
    const int a = static_cast<int>(above);
    r.above = a < 0 || a >= kLines ? kLines : a;
    r.below = a + 1 >= kLines ? kLines : a + 1;
    // current * (narrow + share * (wide - narrow)), the share being wide_.
    r.narrow_above = static_cast<float>(gain * profile(d, crt::kSigmaDark));
    r.wide_above = static_cast<float>(gain * profile(d, crt::kSigmaFull)) - r.narrow_above;
    r.narrow_below = static_cast<float>(gain * profile(1 - d, crt::kSigmaDark));
    r.wide_below = static_cast<float>(gain * profile(1 - d, crt::kSigmaFull)) - r.narrow_below;
    r.glow_below = static_cast<float>(d);
  }
  const std::size_t size = static_cast<std::size_t>(width) * 3 * (kLines + 1);
  current_.assign(size, 0);
  wide_.assign(size, 0);
  glow_.assign(size, 0);
  blur_.assign(static_cast<std::size_t>(kPixels) * kLines * 3, 0);
  blur_tmp_.assign(blur_.size(), 0);
  index_.assign(static_cast<std::size_t>(width) * 3, 0);
}

void CrtLook::make_lines(const screen::Screen& s) {
  // A line's glow reaches two lines up and down (two passes of radius 1).
  std::array<bool, kLines> changed{};
  const bool all = !have_last_ || last_.palette != s.palette;
  for (int y = 0; y < kLines; ++y) {
    const auto row = s.pixels.begin() + static_cast<std::ptrdiff_t>(y) * kPixels;
    changed[y] =
        all || !std::equal(row, row + kPixels,
                           last_.pixels.begin() + static_cast<std::ptrdiff_t>(y) * kPixels);
  }
  bool any = false;
  for (int y = 0; y < kLines; ++y) {
    bool d = false;
    for (int k = std::max(0, y - 2); k <= std::min(kLines - 1, y + 2); ++k)
      d = d || changed[k];
    dirty_[y] = d;
    any = any || d;
  }
  dirty_[kLines] = false;
  last_ = s;
  have_last_ = true;
  if (!any) return;
  // Each palette entry's three currents, linear.
  const std::array<screen::Rgb, 16> rgb = screen::palette_rgb(s.palette);
  std::array<std::array<float, 3>, 16> level{};
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t channel[3] = {rgb[i].r, rgb[i].g, rgb[i].b};
    for (int gun = 0; gun < 3; ++gun)
      level[i][gun] = static_cast<float>(screen::srgb_to_linear(channel[gun]));
  }
  // The glow: the picture blurred at the screen's resolution, two box
  // passes each way (about 1.4 pixels across, 0.8 lines down).
  for (std::size_t k = 0; k < s.pixels.size(); ++k)
    for (int gun = 0; gun < 3; ++gun)
      blur_[3 * k + gun] = level[s.pixels[k] & 15][gun];
  for (int y = 0; y < kLines; ++y) {
    for (int gun = 0; gun < 3; ++gun) {
      const std::size_t at = static_cast<std::size_t>(y) * kPixels * 3 + gun;
      box_pass<2>(&blur_[at], &blur_tmp_[at], kPixels, 3);
      box_pass<2>(&blur_tmp_[at], &blur_[at], kPixels, 3);
    }
  }
  // Down the lines, a whole line at a time.
  for (int pass = 0; pass < 2; ++pass) {
    float* from = pass == 0 ? blur_.data() : blur_tmp_.data();
    float* to = pass == 0 ? blur_tmp_.data() : blur_.data();
    blur_down(from, to);
  }
  const auto glow = static_cast<float>(crt::kGlow * kEncodeSize / 2);
  std::array<std::array<float, 3>, 16> wide_level{};
  for (int i = 0; i < 16; ++i)
    for (int gun = 0; gun < 3; ++gun)
      wide_level[i][gun] = level[i][gun] * std::sqrt(level[i][gun]);
  // Along each line the beams follow the pixels with soft edges: each
  // source pixel's nine values, then blended across the edges.
  const std::size_t line = static_cast<std::size_t>(width_) * 3;
  std::array<float, kPixels * 9> pixel{};
  for (int y = 0; y < kLines; ++y) {
    if (!dirty_[y]) continue;
    const std::uint8_t* src = s.pixels.data() + static_cast<std::size_t>(y) * kPixels;
    const float* blurred = blur_.data() + static_cast<std::size_t>(y) * kPixels * 3;
    for (int i = 0; i < kPixels; ++i) {
      for (int gun = 0; gun < 3; ++gun) {
        pixel[9 * i + gun] = level[src[i] & 15][gun];
        pixel[9 * i + 3 + gun] = wide_level[src[i] & 15][gun];
        pixel[9 * i + 6 + gun] = glow * blurred[3 * i + gun];
      }
    }
    expand_line(pixel.data(), columns_.data(), width_, current_.data() + y * line,
                wide_.data() + y * line, glow_.data() + y * line);
  }
}

const std::vector<std::uint32_t>& CrtLook::render(const screen::Screen& s, int width, int height) {
  if (width <= 0 || height <= 0) {
    out_.clear();
    return out_;
  }
  if (width != width_ || height != height_) {
    resize(width, height);
    out_.assign(static_cast<std::size_t>(width) * height, 0xFF000000u);
    have_last_ = false;
  }
  make_lines(s);
  const std::size_t line = static_cast<std::size_t>(width) * 3;
  const int n = width * 3;
  const float* mask = mask_.data();
  std::uint16_t* index = index_.data();
  const std::uint8_t* encode = encode_.data();
  for (int y = 0; y < height; ++y) {
    const CrtRow& r = rows_[y];
    if (!dirty_[r.above] && !dirty_[r.below]) continue;
    const float* ca = current_.data() + r.above * line;
    const float* wa = wide_.data() + r.above * line;
    const float* ga = glow_.data() + r.above * line;
    const float* cb = current_.data() + r.below * line;
    const float* wb = wide_.data() + r.below * line;
    const float* gb = glow_.data() + r.below * line;
    row_indices(ca, wa, ga, cb, wb, gb, mask, r, n, index);
    std::uint32_t* dst = out_.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      dst[x] = 0xFF000000u | std::uint32_t{encode[index[3 * x]]} << 16 |
               std::uint32_t{encode[index[3 * x + 1]]} << 8 | encode[index[3 * x + 2]];
    }
  }
  return out_;
}

}  // namespace platform
