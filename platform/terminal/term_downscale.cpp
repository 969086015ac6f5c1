#include "platform/terminal/term_downscale.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "platform/terminal/term_colours.h"
#include "platform/terminal/term_text.h"
#include "services/screen/screen.h"

namespace platform::term {
namespace {

constexpr int kScreenWidth = screen::kWidth;
constexpr int kScreenHeight = screen::kHeight;

struct Weight {
  int source;
  int amount;
};

// Box filter along one axis: output pixel k covers [k * n, (k + 1) * n) and
// source pixel i covers [i * out, (i + 1) * out), so the overlaps are exact
// integers summing to n for every output pixel.
std::vector<std::vector<Weight>> axis_weights(int n, int out) {
  std::vector<std::vector<Weight>> weights(out);
  for (int k = 0; k < out; ++k) {
    const long begin = static_cast<long>(k) * n;
    const long end = begin + n;
    for (long i = begin / out; i < n && i * out < end; ++i) {
      const long overlap = std::min(end, (i + 1) * out) - std::max(begin, i * out);
      if (overlap > 0) weights[k].push_back({static_cast<int>(i), static_cast<int>(overlap)});
    }
  }
  return weights;
}

// A detail needs this much more brightness than its background to be kept
// in its own colour.
constexpr int kMinContrast = 40;
// ... and the neighbourhood (the cell pixel and the eight around it) may
// hold no more than this share of colours other than the background, or
// this many screen pixels of them where cell pixels are small: a star in
// the sky, not a line, a pattern or a lit window among many.
constexpr int kPlainShare = 33;  // 1 / 33 = 3 %
constexpr int kPlainPixels = 3;

// The colours of one cell pixel and how much of it each covers.  The screen
// shows 16 colours at most.
class Tally {
 public:
  void add(std::uint32_t colour, std::uint32_t weight) {
    for (int k = 0; k < size_; ++k) {
      if (entries_[k].colour == colour) {
        entries_[k].weight += weight;
        return;
      }
    }
    if (size_ < static_cast<int>(entries_.size())) entries_[size_++] = {colour, weight};
  }
  int size() const { return size_; }
  std::uint32_t colour(int k) const { return entries_[k].colour; }
  std::uint32_t weight(int k) const { return entries_[k].weight; }
  int dominant() const {
    int best = 0;
    for (int k = 1; k < size_; ++k)
      if (entries_[k].weight > entries_[best].weight) best = k;
    return best;
  }

 private:
  struct Entry {
    std::uint32_t colour;
    std::uint32_t weight;
  };
  std::array<Entry, 32> entries_{};
  int size_ = 0;
};

// What the first pass finds for a cell pixel.
struct Sample {
  Linear average;
  std::uint32_t background = 0;  // the colour covering most
  std::uint32_t covered = 0;     // its weight
  std::uint32_t total = 0;
  std::uint32_t detail = 0;  // the brightest colour standing out from a background ...
  bool has_detail = false;   // ... of at least half the area
};

Sample sample(const Tally& tally) {
  Sample s;
  float r = 0, g = 0, b = 0;
  for (int k = 0; k < tally.size(); ++k) {
    const Linear c = to_linear(tally.colour(k));
    const auto w = static_cast<float>(tally.weight(k));
    r += w * c.r;
    g += w * c.g;
    b += w * c.b;
    s.total += tally.weight(k);
  }
  const float total = static_cast<float>(std::max<std::uint32_t>(1, s.total));
  s.average = {r / total, g / total, b / total};
  const int dominant = tally.dominant();
  s.background = tally.colour(dominant);
  s.covered = tally.weight(dominant);
  if (2 * s.covered < s.total) return s;
  const int base = luma(s.background);
  int best_contrast = kMinContrast - 1;
  for (int k = 0; k < tally.size(); ++k) {
    const int contrast = luma(tally.colour(k)) - base;
    if (k == dominant || contrast <= best_contrast) continue;
    best_contrast = contrast;
    s.detail = tally.colour(k);
    s.has_detail = true;
  }
  return s;
}

// The colour that shows `c`: itself, or the nearest of the picture's.
std::uint32_t shown(const Linear& c, const Palette* palette) {
  return palette ? palette->nearest(c) : to_rgb(c);
}

Cell split_in_two(std::span<const std::uint32_t> pixels, const Palette* palette) {
  const int n = static_cast<int>(std::min<std::size_t>(pixels.size(), 6));
  // The split is judged on the colours' sRGB values, closer to how far apart
  // they look than light is (two stars of a cell stay together, apart from
  // the sky); each group shows the blend of its light.
  std::array<Linear, 6> linear{}, look{};
  for (int k = 0; k < n; ++k) {
    linear[k] = to_linear(pixels[k]);
    look[k] = {static_cast<float>((pixels[k] >> 16) & 0xFF) / 255,
               static_cast<float>((pixels[k] >> 8) & 0xFF) / 255,
               static_cast<float>(pixels[k] & 0xFF) / 255};
  }
  if (std::all_of(pixels.begin(), pixels.begin() + n,
                  [&](std::uint32_t p) { return p == pixels[0]; }))
    return {pixels[0], pixels[0]};
  // Every split with pixel 0 in the first group; the error of a group is
  // the spread of its pixels around their mean.
  float best_error = -1;
  unsigned best = 0;
  std::array<Linear, 2> best_mean{};
  for (unsigned mask = 1; mask < (1u << (n - 1)); ++mask) {
    const unsigned group = mask << 1;  // pixels in the second group
    const auto means = [&](const std::array<Linear, 6>& c) {
      std::array<Linear, 2> mean{};
      std::array<int, 2> count{};
      for (int k = 0; k < n; ++k) {
        const int g = group >> k & 1;
        mean[g].r += c[k].r;
        mean[g].g += c[k].g;
        mean[g].b += c[k].b;
        ++count[g];
      }
      for (int g = 0; g < 2; ++g)
        mean[g] = {mean[g].r / count[g], mean[g].g / count[g], mean[g].b / count[g]};
      return mean;
    };
    const std::array<Linear, 2> mean = means(look);
    float error = 0;
    for (int k = 0; k < n; ++k) {
      const Linear& m = mean[group >> k & 1];
      error += (look[k].r - m.r) * (look[k].r - m.r) + (look[k].g - m.g) * (look[k].g - m.g) +
               (look[k].b - m.b) * (look[k].b - m.b);
    }
    if (best_error < 0 || error < best_error) {
      best_error = error;
      best = group;
      best_mean = means(linear);
    }
  }
  const int in_second = std::popcount(best);
  std::uint32_t first = shown(best_mean[0], palette), second = shown(best_mean[1], palette);
  // The larger group is the background; of a tie the darker.
  const bool second_is_background =
      in_second * 2 > n || (in_second * 2 == n && luma(second) < luma(first));
  Cell cell;
  if (second_is_background) {
    cell = {first, second, 0, static_cast<std::uint8_t>(~best & ((1u << n) - 1))};
  } else {
    cell = {second, first, 0, static_cast<std::uint8_t>(best)};
  }
  if (cell.upper == cell.lower) cell.mask = 0;
  return cell;
}

}  // namespace

Cell two_colours(std::span<const std::uint32_t> pixels) {
  return split_in_two(pixels, nullptr);
}

Frame sample_frame(std::span<const std::uint32_t> rgba, const Layout& layout, int pixel_rows,
                   int pixel_columns, bool blend) {
  Frame frame;
  frame.width = layout.width;
  frame.height = layout.height;
  frame.cells.resize(static_cast<std::size_t>(layout.width) * layout.height);
  if (frame.cells.empty() || rgba.size() < std::size_t{kScreenWidth * kScreenHeight}) return frame;
  pixel_columns = std::clamp(pixel_columns, 1, 2);
  pixel_rows = std::clamp(pixel_rows, 1, pixel_columns == 1 ? 2 : 3);

  // The text written as characters is not sampled as pixels.
  std::vector<TextGlyph> text;
  std::vector<std::uint32_t> without_text;
  if (text_as_characters(layout, pixel_rows)) {
    text = readable_text(rgba);
    if (!text.empty()) {
      without_text.assign(rgba.begin(), rgba.begin() + kScreenWidth * kScreenHeight);
      erase_text(without_text, text);
      rgba = without_text;
    }
  }
  const Palette palette = blend ? Palette{} : Palette::of(rgba.first(kScreenWidth * kScreenHeight));
  const Palette* snap = blend ? nullptr : &palette;

  const int across_pixels = pixel_columns * layout.width;
  const int down_pixels = pixel_rows * layout.height;
  const auto across = axis_weights(kScreenWidth, across_pixels);
  const auto down = axis_weights(kScreenHeight, down_pixels);
  std::vector<Sample> samples(static_cast<std::size_t>(across_pixels) * down_pixels);
  for (int py = 0; py < down_pixels; ++py) {
    for (int px = 0; px < across_pixels; ++px) {
      Tally tally;
      for (const Weight& wy : down[py]) {
        const std::uint32_t* row = rgba.data() + wy.source * kScreenWidth;
        for (const Weight& wx : across[px])
          tally.add(row[wx.source] & 0xFFFFFF, static_cast<std::uint32_t>(wx.amount * wy.amount));
      }
      samples[static_cast<std::size_t>(py) * across_pixels + px] = sample(tally);
    }
  }

  // A whole screen pixel inside a cell pixel weighs this much.
  const std::uint64_t pixel_weight = static_cast<std::uint64_t>(across_pixels) * down_pixels;
  // The colour of each cell pixel, cell by cell.
  const auto colour_at = [&](int px, int py) {
    const Sample& s = samples[static_cast<std::size_t>(py) * across_pixels + px];
    if (s.has_detail) {
      std::uint64_t other = 0, all = 0;
      bool plain = true;
      for (int y = std::max(0, py - 1); plain && y <= std::min(down_pixels - 1, py + 1); ++y) {
        for (int x = std::max(0, px - 1); x <= std::min(across_pixels - 1, px + 1); ++x) {
          const Sample& n = samples[static_cast<std::size_t>(y) * across_pixels + x];
          if (n.background != s.background) {
            plain = false;
            break;
          }
          other += n.total - n.covered;
          all += n.total;
        }
      }
      if (plain && (other * kPlainShare <= all || other <= kPlainPixels * pixel_weight))
        return s.detail;
    }
    return shown(s.average, snap);
  };
  std::array<std::uint32_t, 6> pixels{};
  for (int y = 0; y < layout.height; ++y) {
    for (int x = 0; x < layout.width; ++x) {
      for (int sy = 0; sy < pixel_rows; ++sy)
        for (int sx = 0; sx < pixel_columns; ++sx)
          pixels[sy * pixel_columns + sx] = colour_at(x * pixel_columns + sx, y * pixel_rows + sy);
      Cell& cell = frame.cells[static_cast<std::size_t>(y) * layout.width + x];
      if (pixel_columns == 2) {
        cell = split_in_two(std::span(pixels.data(), 2 * pixel_rows), snap);
      } else {
        cell = {pixels[0], pixels[pixel_rows - 1]};
      }
    }
  }
  write_text(frame, layout, text);
  return frame;
}

}  // namespace platform::term
