// title-art: draws the default title picture, a night city under a setting
// sun with the title lettering in the sky, into a 320 x 200 buffer of the 16
// title colours.  Remake the picture and its data file, from the top of the
// tree, with
//   cmake --build build --target title-art titel-convert &&
//   build/tools/title-art/title-art assets/title.png &&
//   build/tools/titel-convert/titel-convert assets/title.png assets/Titel.dat
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "services/screen/screen.h"
#include "tools/titel-convert/picture.h"
#include "tools/titel-convert/titel_file.h"

namespace {

constexpr int W = screen::kWidth, H = screen::kHeight;
constexpr int kHorizon = 128;  // the first row of the ground

enum Colour : std::uint8_t {
  black = 0,
  blue = 1,
  green = 2,
  cyan = 3,
  red = 4,
  magenta = 5,
  rose = 6,  // light red through the title palette
  light_grey = 7,
  dark_grey = 8,
  light_blue = 9,
  light_green = 10,
  light_cyan = 11,
  light_red = 12,
  light_magenta = 13,
  yellow = 14,
  white = 15,
};

struct Canvas {
  std::array<std::uint8_t, W * H> px{};
  void set(int x, int y, std::uint8_t c) {
    if (x >= 0 && x < W && y >= 0 && y < H) px[y * W + x] = c;
  }
  std::uint8_t at(int x, int y) const { return px[y * W + x]; }
};

// The 4 x 4 ordered-dither threshold of a pixel, in (0, 1).
double bayer(int x, int y) {
  static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return (m[y & 3][x & 3] + 0.5) / 16.0;
}

struct Stop {
  double at;
  std::uint8_t colour;
};

// The colour at `t` along a ramp of stops, dithered between neighbours.
std::uint8_t ramp(const std::vector<Stop>& stops, double t, int x, int y) {
  if (t <= stops.front().at) return stops.front().colour;
  for (std::size_t i = 1; i < stops.size(); ++i) {
    if (t <= stops[i].at) {
      double f = (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
      return f > bayer(x, y) ? stops[i].colour : stops[i - 1].colour;
    }
  }
  return stops.back().colour;
}

// A small deterministic random sequence.
struct Random {
  std::uint32_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  double unit() { return (next() >> 8) / double(1 << 24); }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

// ---- sky, stars, sun -------------------------------------------------------

void draw_sky(Canvas& c) {
  // Solid bands joined by short dithered steps.
  const std::vector<Stop> sky = {{0, black},    {36, black},    {48, blue},      {74, blue},
                                 {86, magenta}, {112, magenta}, {124, light_red}};
  for (int y = 0; y < kHorizon; ++y)
    for (int x = 0; x < W; ++x)
      c.set(x, y, ramp(sky, y, x, y));
}

void draw_stars(Canvas& c) {
  Random r{0x5EED1234u};
  for (int i = 0; i < 150; ++i) {
    int x = r.below(W), y = r.below(68);
    std::uint8_t here = c.at(x, y);
    if (here != black && here != blue) continue;
    double v = r.unit();
    c.set(x, y, v < 0.5 ? dark_grey : v < 0.8 ? light_grey : v < 0.92 ? light_cyan : white);
  }
  // A few bright stars with rays.
  const int big[][2] = {{22, 12}, {291, 8}, {262, 62}, {44, 66}, {121, 5}, {203, 60}};
  for (const auto& s : big) {
    int x = s[0], y = s[1];
    for (int d = 1; d <= 3; ++d) {
      std::uint8_t ray = d == 1 ? light_cyan : d == 2 ? light_blue : blue;
      c.set(x - d, y, ray);
      c.set(x + d, y, ray);
      c.set(x, y - d, ray);
      c.set(x, y + d, ray);
    }
    c.set(x, y, white);
  }
  // A shooting star: a streak that fades behind its head.
  const double hx = 238, hy = 66, len = 34;
  for (int i = 0; i <= len; ++i) {
    double t = i / len;
    int x = static_cast<int>(hx + i * 1.0), y = static_cast<int>(hy - i * 0.42);
    std::uint8_t col = t < 0.15 ? white : t < 0.45 ? light_cyan : t < 0.75 ? cyan : light_blue;
    if (t > 0.6 && bayer(x, y) < (t - 0.6) * 2.5) continue;
    c.set(x, y, col);
  }
  c.set(static_cast<int>(hx) - 1, static_cast<int>(hy), white);
}

void draw_sun(Canvas& c) {
  const double cx = 160, cy = 106, r = 40;
  const std::vector<Stop> sun = {{0, yellow}, {0.35, yellow}, {0.7, rose}};
  for (int y = static_cast<int>(cy - r); y < kHorizon; ++y) {
    double t = (y - (cy - r)) / (2 * r);  // 0 at the top of the disc
    // Bands cut out of the lower half, wider towards the horizon.
    if (y > cy - 14) {
      int k = static_cast<int>(y - (cy - 14));
      if (k % 7 < 1 + k / 10) continue;
    }
    for (int x = static_cast<int>(cx - r); x <= static_cast<int>(cx + r); ++x) {
      double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (dx * dx + dy * dy > r * r) continue;
      c.set(x, y, ramp(sun, t, x, y));
    }
  }
}

// ---- the city --------------------------------------------------

void draw_city(Canvas& c) {
  Random r{0xC17Eu};
  int x = -r.below(8);
  while (x < W) {
    int w = 7 + r.below(13);
    // Towers at the sides, a low quarter in the middle where the sun sets.
    double edge = std::abs(x + w / 2.0 - 160) / 160.0;
    int h = edge < 0.3 ? 2 + r.below(5) : static_cast<int>(8 + (edge - 0.3) * 70 + r.below(14));
    int top = kHorizon - h;
    for (int y = top; y < kHorizon; ++y)
      for (int xx = x; xx < x + w; ++xx)
        c.set(xx, y, black);
    if (h > 24 && r.below(3) == 0) {  // a mast with a red light
      int mx = x + w / 2, mh = 4 + r.below(6);
      for (int y = top - mh; y < top; ++y)
        c.set(mx, y, black);
      c.set(mx, top - mh - 1, light_red);
    }
    // Windows on a 3 x 3 grid, about a third of them lit.
    for (int wy = top + 2; wy < kHorizon - 2; wy += 3)
      for (int wx = x + 2; wx < x + w - 2; wx += 3) {
        double v = r.unit();
        if (v < 0.3) c.set(wx, wy, v < 0.1 ? light_cyan : v < 0.24 ? yellow : white);
      }
    x += w;
  }
}

// ---- the ground grid ----------------------------------------------------------

void draw_ground(Canvas& c) {
  for (int y = kHorizon; y < H; ++y)
    for (int x = 0; x < W; ++x)
      c.set(x, y, black);
  const double vx = 160, vy = kHorizon - 20;  // vanishing point above the horizon line
  // Cross lines at depths z = 1, 2, 3...: row = vy + k / z.
  const double k = 120;
  for (double z = 1.0;; z *= 1.45) {
    int y = static_cast<int>(vy + k / z);
    if (y <= kHorizon) break;
    std::uint8_t col = y > 165 ? light_magenta : y > 140 ? magenta : blue;
    for (int x = 0; x < W; ++x)
      c.set(x, y, col);
  }
  // Lines running towards the vanishing point.
  for (int i = -14; i <= 14; ++i) {
    double bx = vx + i * 34.0;  // where the line leaves the bottom row
    for (int y = kHorizon; y < H; ++y) {
      double t = (y - vy) / (H - 1 - vy);
      int x = static_cast<int>(std::lround(vx + (bx - vx) * t));
      std::uint8_t col = y > 165 ? light_magenta : y > 140 ? magenta : blue;
      c.set(x, y, col);
    }
  }
  // The sun's reflection: short dashes that thin out towards the viewer.
  for (int y = kHorizon + 1; y < kHorizon + 26; y += 2) {
    double d = (y - kHorizon) / 26.0;
    int half = static_cast<int>(36 * (1 - d) + 4);
    for (int x = 160 - half; x <= 160 + half; ++x) {
      double edge = std::abs(x - 160.0) / half;
      if (bayer(x, y) < d * 0.9 + edge * edge * 0.6) continue;
      c.set(x, y, d < 0.3 ? yellow : rose);
    }
  }
  // The horizon line itself.
  for (int x = 0; x < W; ++x)
    c.set(x, kHorizon, light_magenta);
}

// ---- the title lettering ------------------------------------------------------

struct Seg {
  double x1, y1, x2, y2;
};
using Glyph = std::vector<Seg>;

// A polyline through points of the unit box (x right, y down).
Glyph path(std::initializer_list<std::pair<double, double>> pts) {
  Glyph g;
  auto it = pts.begin();
  auto prev = *it++;
  for (; it != pts.end(); ++it) {
    g.push_back({prev.first, prev.second, it->first, it->second});
    prev = *it;
  }
  return g;
}
Glyph operator+(Glyph a, const Glyph& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Glyph glyph(char ch) {
  const double k = 0.22;  // the cut corners
  switch (ch) {
    case 'S':
      return path({{1, k},
                   {1 - k, 0},
                   {k, 0},
                   {0, k},
                   {0, 0.5 - k},
                   {k, 0.5},
                   {1 - k, 0.5},
                   {1, 0.5 + k},
                   {1, 1 - k},
                   {1 - k, 1},
                   {k, 1},
                   {0, 1 - k}});
    case 'T':
      return path({{0, 0}, {1, 0}}) + path({{0.5, 0}, {0.5, 1}});
    case 'E':
      return path({{1, 0}, {0, 0}, {0, 1}, {1, 1}}) + path({{0, 0.5}, {0.78, 0.5}});
    case 'R':
      return path({{0, 1}, {0, 0}, {1 - k, 0}, {1, k}, {1, 0.5 - k}, {1 - k, 0.5}, {0, 0.5}}) +
             path({{0.5, 0.5}, {1, 1}});
    case 'N':
      return path({{0, 1}, {0, 0}, {1, 1}, {1, 0}});
    case 'A':
      return path({{0, 1}, {0, k}, {k, 0}, {1 - k, 0}, {1, k}, {1, 1}}) +
             path({{0, 0.55}, {1, 0.55}});
    case 'D':
      return path({{0, 0}, {0, 1}, {1 - k, 1}, {1, 1 - k}, {1, k}, {1 - k, 0}, {0, 0}});
    default:
      return {};
  }
}

double seg_distance(double px, double py, const Seg& s) {
  double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? std::clamp(((px - s.x1) * dx + (py - s.y1) * dy) / len2, 0.0, 1.0) : 0;
  double ex = s.x1 + t * dx - px, ey = s.y1 + t * dy - py;
  return std::sqrt(ex * ex + ey * ey);
}

struct Lettering {
  std::string text;
  double left, top, letter_w, letter_h, gap, half_stroke, slant;
};

// Distance from a pixel centre to the nearest stroke of the lettering, in
// pixels; `fy` is set to the pixel's height within the letters (0 top, 1 bottom).
double lettering_distance(const Lettering& l, double px, double py, double& fy) {
  fy = (py - l.top) / l.letter_h;
  double sx = px - l.slant * (1 - fy) * l.letter_h;  // undo the slant
  double best = 1e9;
  for (std::size_t i = 0; i < l.text.size(); ++i) {
    double ox = l.left + i * (l.letter_w + l.gap);
    if (sx < ox - 12 || sx > ox + l.letter_w + 12) continue;
    for (const Seg& s : glyph(l.text[i])) {
      Seg p{ox + s.x1 * l.letter_w, l.top + s.y1 * l.letter_h, ox + s.x2 * l.letter_w,
            l.top + s.y2 * l.letter_h};
      best = std::min(best, seg_distance(sx, py, p));
    }
  }
  return best;
}

void draw_lettering(Canvas& c, const Lettering& l) {
  // Chrome: sky-coloured above a bright horizon line, sunset-coloured below.
  const std::vector<Stop> upper = {
      {0, light_blue}, {0.18, light_blue}, {0.42, light_cyan}, {0.52, white}};
  const std::vector<Stop> lower = {{0.56, magenta}, {0.75, light_magenta}, {0.95, white}};
  const double r = l.half_stroke;
  int y0 = static_cast<int>(l.top - r - 6), y1 = static_cast<int>(l.top + l.letter_h + r + 6);
  // The drop shadow first, then the outline and fill.
  std::vector<std::uint8_t> mask(W * H, 0);
  for (int y = y0; y <= y1; ++y)
    for (int x = 0; x < W; ++x) {
      double fy;
      double d = lettering_distance(l, x + 0.5, y + 0.5, fy);
      if (d <= r)
        mask[y * W + x] = 2;
      else if (d <= r + 1.3)
        mask[y * W + x] = 1;
    }
  for (int y = y0; y <= y1; ++y)
    for (int x = 0; x < W; ++x)
      if (mask[y * W + x] && y + 3 < H && x + 3 < W && !mask[(y + 3) * W + x + 3])
        c.set(x + 3, y + 3, black);
  for (int y = y0; y <= y1; ++y)
    for (int x = 0; x < W; ++x) {
      std::uint8_t m = mask[y * W + x];
      if (m == 1) c.set(x, y, blue);
      if (m != 2) continue;
      double fy = (y + 0.5 - l.top) / l.letter_h;
      std::uint8_t col;
      if (fy < 0.53)
        col = ramp(upper, fy, x, y);
      else if (fy < 0.57)
        col = blue;
      else
        col = ramp(lower, fy, x, y);
      c.set(x, y, col);
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: title-art OUTPUT.png\n");
    return 1;
  }
  Canvas c;
  draw_sky(c);
  draw_stars(c);
  draw_sun(c);
  draw_city(c);
  draw_ground(c);
  draw_lettering(c, {"STERNSTADT", 17, 20, 21, 30, 8, 2.6, 0.22});

  title::Picture picture;
  picture.width = W;
  picture.height = H;
  picture.indices.assign(c.px.begin(), c.px.end());
  if (std::string err = title::write_screen_png(argv[1], picture); !err.empty()) {
    std::fprintf(stderr, "title-art: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
