#include "tools/titel-convert/picture.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace title {
namespace {

struct Linear {
  double r = 0, g = 0, b = 0;
};
struct Lab {
  double l, a, b;
};

using screen::linear_to_srgb;
using screen::srgb_to_linear;

Linear to_linear(screen::Rgb c) {
  return {srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b)};
}

Lab to_oklab(Linear c) {
  double l = std::cbrt(0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b);
  double m = std::cbrt(0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b);
  double s = std::cbrt(0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// The title colours as candidates for matching, one index per distinct
// colour.  Index 6 shows the same light red as 12; 12 is the one kept,
// because it is light red under every palette of the screen.
struct Candidates {
  std::array<screen::Rgb, 16> rgb;
  std::vector<int> index;
  std::vector<Linear> linear;
  std::vector<Lab> lab;

  Candidates() : rgb(title_colours()) {
    for (int i = 0; i < 16; ++i) {
      auto same = std::find_if(index.begin(), index.end(), [&](int j) { return rgb[j] == rgb[i]; });
      if (same != index.end()) {
        *same = i;
        continue;
      }
      index.push_back(i);
    }
    for (int i : index) {
      linear.push_back(to_linear(rgb[i]));
      lab.push_back(to_oklab(linear.back()));
    }
  }

  std::optional<int> exact(screen::Rgb c) const {
    for (int i : index)
      if (rgb[i] == c) return i;
    return std::nullopt;
  }

  // The candidate (position in `index`) nearest to `c` in OKLab.
  std::size_t nearest(Linear c) const {
    Lab p = to_oklab(c);
    std::size_t best = 0;
    double best_d = INFINITY;
    for (std::size_t k = 0; k < lab.size(); ++k) {
      double dl = p.l - lab[k].l, da = p.a - lab[k].a, db = p.b - lab[k].b;
      double d = dl * dl + da * da + db * db;
      if (d < best_d) {
        best_d = d;
        best = k;
      }
    }
    return best;
  }
};

const Candidates& candidates() {
  static const Candidates c;
  return c;
}

// Premultiplied linear light: the colour as seen over black, and its alpha.
struct Sample {
  Linear c;
  double alpha = 0;
};

Sample sample_of(const std::uint8_t* p) {
  double a = p[3] / 255.0;
  return {{srgb_to_linear(p[0]) * a, srgb_to_linear(p[1]) * a, srgb_to_linear(p[2]) * a}, a};
}

std::vector<Sample> to_samples(const png_io::RgbaImage& image) {
  std::vector<Sample> out(static_cast<std::size_t>(image.width) * image.height);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = sample_of(&image.rgba[i * 4]);
  return out;
}

// Area-averaging resample of `count` lines of `from` samples, `at(line, j)`
// giving sample j of a line, to `to` samples, stored at
// line * out_line_step + i * out_stride.
template <typename At>
void resample_axis(At at, int from, int to, int count, int out_stride, int out_line_step,
                   std::vector<Sample>& out) {
  double scale = static_cast<double>(from) / to;
  for (int line = 0; line < count; ++line) {
    for (int i = 0; i < to; ++i) {
      double lo = i * scale, hi = (i + 1) * scale;
      Sample acc;
      for (int j = static_cast<int>(lo); j < from && j < hi; ++j) {
        double w = std::min<double>(hi, j + 1) - std::max<double>(lo, j);
        if (w <= 0) continue;
        const Sample s = at(line, j);
        acc.c.r += s.c.r * w;
        acc.c.g += s.c.g * w;
        acc.c.b += s.c.b * w;
        acc.alpha += s.alpha * w;
      }
      acc.c.r /= scale;
      acc.c.g /= scale;
      acc.c.b /= scale;
      acc.alpha /= scale;
      out[static_cast<std::size_t>(line) * out_line_step + i * out_stride] = acc;
    }
  }
}

// The image scaled down to nw x nh, rows first straight from its bytes, so
// only the narrowed rows are held as samples.
std::vector<Sample> resample(const png_io::RgbaImage& image, int nw, int nh) {
  const int w = image.width, h = image.height;
  std::vector<Sample> rows(static_cast<std::size_t>(nw) * h);
  resample_axis(
      [&](int y, int x) {
        return sample_of(&image.rgba[(static_cast<std::size_t>(y) * w + x) * 4]);
      },
      w, nw, h, 1, nw, rows);
  std::vector<Sample> out(static_cast<std::size_t>(nw) * nh);
  resample_axis([&](int x, int y) { return rows[static_cast<std::size_t>(y) * nw + x]; }, h, nh, nw,
                nw, 1, out);
  return out;
}

// Below half a step of 8-bit alpha a pixel counts as fully transparent.
constexpr double kTransparent = 0.5 / 255.0;

Linear clamp01(Linear c) {
  return {std::clamp(c.r, 0.0, 1.0), std::clamp(c.g, 0.0, 1.0), std::clamp(c.b, 0.0, 1.0)};
}

// The 8x8 Bayer matrix: thresholds 0..63 in an order that spreads them.
int bayer(int x, int y) {
  int v = 0;
  for (int bit = 0; bit < 3; ++bit) {
    const int xb = (x >> bit) & 1, yb = (y >> bit) & 1;
    v |= ((xb ^ yb) << (5 - 2 * bit)) | (yb << (4 - 2 * bit));
  }
  return v;
}

// A mix of two candidates: `share` of b, the rest a.
struct Mix {
  std::size_t a = 0, b = 0;
  double share = 0;
};

// The mixes of every two title colours, for the ordered dither.
class OrderedPairs {
 public:
  explicit OrderedPairs(const Candidates& cand) : cand_(cand) {
    const std::size_t n = cand.linear.size();
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t b = a + 1; b < n; ++b)
        pairs_.push_back({a, b});
  }

  // The mix nearest to `c`: its distance to the mix, plus a part of the
  // pattern's own contrast (a pair far apart shows a coarse pattern even
  // where it mixes the right colour), in linear light.
  Mix nearest(Linear c) const {
    Mix best;
    best.a = best.b = cand_.nearest(c);
    double best_cost = distance2(c, cand_.linear[best.a]);
    for (const auto& [a, b] : pairs_) {
      const Linear& p = cand_.linear[a];
      const Linear& q = cand_.linear[b];
      const Linear d{q.r - p.r, q.g - p.g, q.b - p.b};
      const double dd = d.r * d.r + d.g * d.g + d.b * d.b;
      const double t =
          std::clamp(((c.r - p.r) * d.r + (c.g - p.g) * d.g + (c.b - p.b) * d.b) / dd, 0.0, 1.0);
      const Linear m{p.r + t * d.r, p.g + t * d.g, p.b + t * d.b};
      const double cost = distance2(c, m) + kContrast * t * (1 - t) * dd;
      if (cost < best_cost) {
        best_cost = cost;
        best = {a, b, t};
      }
    }
    return best;
  }

 private:
  static double distance2(Linear x, Linear y) {
    const double r = x.r - y.r, g = x.g - y.g, b = x.b - y.b;
    return r * r + g * g + b * b;
  }
  static constexpr double kContrast = 0.1;

  const Candidates& cand_;
  std::vector<std::pair<std::size_t, std::size_t>> pairs_;
};

void quantise(const std::vector<Sample>& samples, const std::vector<int>& exact, Dither dither,
              Picture& out) {
  const Candidates& cand = candidates();
  const int w = out.width, h = out.height;
  if (dither == Dither::ordered) {
    // Each pixel is shown by the two title colours whose mix (in linear
    // light) comes nearest to it: the share of the lighter one is its
    // position between them, and the Bayer threshold of its place picks one
    // of the two, so that an area shows them in that share.
    const OrderedPairs pairs(cand);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        if (exact[i] >= 0) {
          out.indices[i] = static_cast<std::uint8_t>(exact[i]);
          continue;
        }
        if (samples[i].alpha < kTransparent) {
          out.indices[i] = 0;
          continue;
        }
        const Mix mix = pairs.nearest(clamp01(samples[i].c));
        const double threshold = (bayer(x, y) + 0.5) / 64;
        out.indices[i] =
            static_cast<std::uint8_t>(cand.index[mix.share > threshold ? mix.b : mix.a]);
      }
    return;
  }
  if (dither == Dither::none) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (exact[i] >= 0)
        out.indices[i] = static_cast<std::uint8_t>(exact[i]);
      else if (samples[i].alpha < kTransparent)
        out.indices[i] = 0;
      else
        out.indices[i] = static_cast<std::uint8_t>(cand.index[cand.nearest(clamp01(samples[i].c))]);
    }
    return;
  }
  // Floyd-Steinberg, serpentine, the error carried in linear light.
  std::vector<Linear> err_this(w + 2), err_next(w + 2);
  for (int y = 0; y < h; ++y) {
    std::fill(err_next.begin(), err_next.end(), Linear{});
    bool reverse = y % 2 == 1;
    for (int k = 0; k < w; ++k) {
      int x = reverse ? w - 1 - k : k;
      std::size_t i = static_cast<std::size_t>(y) * w + x;
      if (samples[i].alpha < kTransparent) {
        out.indices[i] = 0;
        continue;
      }
      const Linear& e = err_this[x + 1];
      Linear want = clamp01({samples[i].c.r + e.r, samples[i].c.g + e.g, samples[i].c.b + e.b});
      std::size_t best = cand.nearest(want);
      out.indices[i] = static_cast<std::uint8_t>(cand.index[best]);
      Linear d{want.r - cand.linear[best].r, want.g - cand.linear[best].g,
               want.b - cand.linear[best].b};
      int ahead = reverse ? -1 : 1;
      auto spread = [&](std::vector<Linear>& row, int dx, double f) {
        Linear& t = row[x + 1 + dx];
        t.r += d.r * f;
        t.g += d.g * f;
        t.b += d.b * f;
      };
      spread(err_this, ahead, 7.0 / 16);
      spread(err_next, -ahead, 3.0 / 16);
      spread(err_next, 0, 5.0 / 16);
      spread(err_next, ahead, 1.0 / 16);
    }
    std::swap(err_this, err_next);
  }
}

}  // namespace

std::array<screen::Rgb, 16> title_colours() {
  return screen::palette_rgb(screen::default_palette);
}

void fit_size(int width, int height, int& fit_width, int& fit_height) {
  // A screen pixel is 1/320 of 4 units wide and 1/200 of 3 units tall.
  constexpr double kPixelAspect = (3.0 / screen::kHeight) / (4.0 / screen::kWidth);  // 1.2
  double s = std::min(
      {1.0, double(screen::kWidth) / width, double(screen::kHeight) * kPixelAspect / height});
  fit_width = std::clamp(static_cast<int>(std::lround(width * s)), 1, screen::kWidth);
  fit_height =
      std::clamp(static_cast<int>(std::lround(height * s / kPixelAspect)), 1, screen::kHeight);
}

namespace {

// `picture` moved to the middle of a cleared 320 x 200 screen.
void center_on_screen(Picture& picture) {
  Picture screen;
  screen.width = screen::kWidth;
  screen.height = screen::kHeight;
  screen.approximated = picture.approximated;
  screen.indices.assign(static_cast<std::size_t>(screen.width) * screen.height, 0);
  const int x0 = (screen.width - picture.width) / 2, y0 = (screen.height - picture.height) / 2;
  for (int y = 0; y < picture.height; ++y)
    std::copy_n(&picture.indices[static_cast<std::size_t>(y) * picture.width], picture.width,
                &screen.indices[static_cast<std::size_t>(y + y0) * screen.width + x0]);
  picture = std::move(screen);
}

}  // namespace

std::string convert_image(const png_io::RgbaImage& rgba, const png_io::IndexedImage* indexed,
                          const ConvertOptions& options, Picture& out) {
  const int w = rgba.width, h = rgba.height;
  if (w <= 0 || h <= 0) return "the image is empty";
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  if (w > kMaxImageSide || h > kMaxImageSide)
    return "the image is " + size + ", larger than the " + std::to_string(kMaxImageSide) + "x" +
           std::to_string(kMaxImageSide) + " this converter reads";
  bool too_big = w > screen::kWidth || h > screen::kHeight;
  if (too_big && !options.fit)
    return "the image is " + size + ", larger than the 320x200 screen; --fit scales it down";

  const Candidates& cand = candidates();
  std::vector<Sample> samples;
  std::vector<int> exact;
  out.width = w;
  out.height = h;
  if (too_big) {
    fit_size(w, h, out.width, out.height);
    samples = resample(rgba, out.width, out.height);
    exact.assign(samples.size(), -1);
    // An area of one title colour keeps it exactly.
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const Sample& p = samples[i];
      if (p.alpha < kTransparent) {
        exact[i] = 0;
      } else if (p.alpha > 1 - kTransparent) {
        exact[i] = cand.exact({linear_to_srgb(p.c.r), linear_to_srgb(p.c.g), linear_to_srgb(p.c.b)})
                       .value_or(-1);
      }
    }
  } else {
    samples = to_samples(rgba);
    exact.assign(samples.size(), -1);
    std::vector<int> entry;  // title index of each indexed palette entry, or -1
    bool use_indexed = indexed && indexed->width == w && indexed->height == h;
    if (use_indexed) {
      for (std::size_t p = 0; p < indexed->palette.size(); ++p) {
        screen::Rgb c{indexed->palette[p].r, indexed->palette[p].g, indexed->palette[p].b};
        if (p < 16 && cand.rgb[p] == c)
          entry.push_back(static_cast<int>(p));
        else
          entry.push_back(cand.exact(c).value_or(-1));
      }
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::uint8_t* p = &rgba.rgba[i * 4];
      if (p[3] == 0) {
        exact[i] = 0;
      } else if (p[3] == 255) {
        std::uint8_t e = use_indexed ? indexed->indices[i] : 0;
        if (use_indexed && e < entry.size() && entry[e] >= 0)
          exact[i] = entry[e];
        else
          exact[i] = cand.exact({p[0], p[1], p[2]}).value_or(-1);
      }
    }
  }
  out.indices.assign(samples.size(), 0);
  out.approximated =
      static_cast<int>(std::count_if(exact.begin(), exact.end(), [](int e) { return e < 0; }));
  if (out.approximated == 0) {
    for (std::size_t i = 0; i < exact.size(); ++i)
      out.indices[i] = static_cast<std::uint8_t>(exact[i]);
  } else {
    quantise(samples, exact, options.dither, out);
  }
  if (options.center) center_on_screen(out);
  return "";
}

}  // namespace title
