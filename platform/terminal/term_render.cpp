#include "platform/terminal/term_render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "services/text/cp437.h"
#include "services/text/font.h"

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

// A colour needs this much more (or less) brightness than the background
// to win a cell pixel it covers only partly.
constexpr int kMinContrast = 40;

// The colours of one cell pixel and how much of it each covers.  The screen
// shows 16 colours at most, so a short list searched in order is enough.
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

  std::uint32_t most() const {
    int best = 0;
    for (int k = 1; k < size_; ++k)
      if (entries_[k].weight > entries_[best].weight) best = k;
    return entries_[best].colour;
  }

  std::uint32_t pick(std::uint32_t total) const {
    int dominant = 0;
    for (int k = 1; k < size_; ++k)
      if (entries_[k].weight > entries_[dominant].weight) dominant = k;
    const std::uint32_t background = entries_[dominant].colour;
    if (2 * entries_[dominant].weight < total) return background;
    const int base = luma(background);
    int best = -1, best_contrast = 0;
    for (int k = 0; k < size_; ++k) {
      const int contrast = std::abs(luma(entries_[k].colour) - base);
      if (k == dominant || contrast < kMinContrast) continue;
      if (best < 0 || contrast > best_contrast ||
          (contrast == best_contrast && entries_[k].weight > entries_[best].weight)) {
        best = k;
        best_contrast = contrast;
      }
    }
    return best < 0 ? background : entries_[best].colour;
  }

 private:
  struct Entry {
    std::uint32_t colour;
    std::uint32_t weight;
  };
  std::array<Entry, 32> entries_{};
  int size_ = 0;
};

// The character whose set pixels are `mask` (bit 2 * row + column) among
// 2 x 2 or 2 x 3, drawn in the foreground.
void append_block(std::string& out, Blocks blocks, unsigned mask) {
  static const char* const kQuadrants[16] = {
      " ",      "\u2598", "\u259D", "\u2580", "\u2596", "\u258C", "\u259E", "\u259B",
      "\u2597", "\u259A", "\u2590", "\u259C", "\u2584", "\u2599", "\u259F", "\u2588"};
  if (blocks == Blocks::quadrants) {
    out += kQuadrants[mask & 15];
    return;
  }
  mask &= 63;
  // The sextants leave out the four a space or a block already draws: none,
  // the left column, the right column, all.
  if (mask == 0 || mask == 21 || mask == 42 || mask == 63) {
    out += mask == 0 ? " " : mask == 21 ? "\u258C" : mask == 42 ? "\u2590" : "\u2588";
    return;
  }
  const unsigned code = 0x1FB00 + mask - 1 - (mask > 21 ? 1 : 0) - (mask > 42 ? 1 : 0);
  out += static_cast<char>(0xF0);
  out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code & 0x3F));
}

void append_number(std::string& out, unsigned n) {
  char buffer[12];
  const int length = std::snprintf(buffer, sizeof buffer, "%u", n);
  out.append(buffer, length);
}

class Writer {
 public:
  Writer(std::string& out, const Layout& layout, const Style& style)
      : out_(out), layout_(layout), style_(style) {}

  void clear() {
    row_ = -1;
    if (style_.colours == Colours::none) {
      out_ += "\x1b[0m\x1b[2J";
      return;
    }
    out_ += "\x1b[0m\x1b[";
    bg_ = pen(0);
    set_colour(false, bg_);
    out_ += "m\x1b[2J";
    fg_ = kUnknown;
  }

  // Draws cell (x, y) of the picture, moving the cursor there unless it is
  // there already.
  void cell(int x, int y, const Cell& c) {
    const int row = layout_.top + y;
    const int column = layout_.left + x;
    if (row != row_ || column != column_) {
      char buffer[24];
      const int n = std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dH", row + 1, column + 1);
      out_.append(buffer, n);
      row_ = row;
      column_ = column;
    }
    if (c.glyph != 0) {
      if (style_.colours != Colours::none) colours(pen(c.upper), pen(c.lower));
      character(c.glyph);
    } else if (style_.colours == Colours::none) {
      glyph_without_colour(c);
    } else if (style_.utf8 && style_.blocks != Blocks::halves) {
      const unsigned all = style_.blocks == Blocks::sextants ? 63 : 15;
      const std::uint32_t fg = pen(c.upper), bg = pen(c.lower);
      const unsigned mask = fg == bg ? 0 : c.mask & all;
      if (mask == 0 || mask == all) {
        colours(std::nullopt, mask == 0 ? bg : fg);
        out_ += ' ';
      } else {
        colours(fg, bg);
        append_block(out_, style_.blocks, mask);
      }
    } else {
      const std::uint32_t upper = pen(c.upper), lower = pen(c.lower);
      if (upper == lower || !style_.utf8) {
        colours(std::nullopt, lower);
        out_ += ' ';
      } else {
        colours(upper, lower);
        out_ += "\u2580";
      }
    }
    // Past the last column the terminal holds a pending wrap: position anew.
    if (++column_ >= layout_.columns) row_ = -1;
  }

  int column() const { return column_ - layout_.left; }
  bool on_row(int y) const { return row_ == layout_.top + y; }

 private:
  // What the terminal is told for a colour: the colour itself, or its
  // number in the terminal's table.
  std::uint32_t pen(std::uint32_t rgb) const {
    switch (style_.colours) {
      case Colours::c256:
        return static_cast<std::uint32_t>(nearest_256(rgb));
      case Colours::c16:
        return static_cast<std::uint32_t>(nearest_16(rgb));
      default:
        return rgb;
    }
  }

  void character(std::uint8_t c) {
    if (c < 0x80) {
      out_ += static_cast<char>(c);
    } else {
      // Outside UTF-8 an accented letter (0x80..0xA5) is its plain one.
      static constexpr char kPlain[] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounN";
      if (style_.utf8) {
        out_ += text::cp437_to_utf8(std::string(1, static_cast<char>(c)));
      } else {
        out_ += c - 0x80 < static_cast<int>(sizeof kPlain - 1) ? kPlain[c - 0x80] : '?';
      }
    }
  }

  void glyph_without_colour(const Cell& c) {
    const bool fg_lit = luma(c.upper) >= kMinContrast, bg_lit = luma(c.lower) >= kMinContrast;
    if (style_.utf8 && style_.blocks != Blocks::halves) {
      const unsigned all = style_.blocks == Blocks::sextants ? 63 : 15;
      append_block(out_, style_.blocks, (fg_lit ? c.mask : 0) | (bg_lit ? ~c.mask & all : 0));
    } else if (style_.utf8) {
      // Lit halves as blocks: shapes survive, shades do not.
      static const char* const kBlocks[] = {" ", "\u2584", "\u2580", "\u2588"};
      out_ += kBlocks[(fg_lit ? 2 : 0) | (bg_lit ? 1 : 0)];
    } else {
      static constexpr char kShades[] = " .:-=+*#%@";
      out_ += kShades[std::max(luma(c.upper), luma(c.lower)) * 10 / 256];
    }
  }

  void set_colour(bool foreground, std::uint32_t p) {
    switch (style_.colours) {
      case Colours::full:
        out_ += foreground ? "38;2;" : "48;2;";
        append_number(out_, (p >> 16) & 0xFF);
        out_ += ';';
        append_number(out_, (p >> 8) & 0xFF);
        out_ += ';';
        append_number(out_, p & 0xFF);
        break;
      case Colours::c256:
        out_ += foreground ? "38;5;" : "48;5;";
        append_number(out_, p);
        break;
      default:
        append_number(out_, (p < 8 ? (foreground ? 30 : 40) : (foreground ? 90 - 8 : 100 - 8)) + p);
        break;
    }
  }

  void colours(std::optional<std::uint32_t> fg, std::uint32_t bg) {
    const bool set_fg = fg && *fg != fg_;
    const bool set_bg = bg != bg_;
    if (!set_fg && !set_bg) return;
    out_ += "\x1b[";
    if (set_fg) {
      set_colour(true, *fg);
      fg_ = *fg;
    }
    if (set_bg) {
      if (set_fg) out_ += ';';
      set_colour(false, bg);
      bg_ = bg;
    }
    out_ += 'm';
  }

  std::string& out_;
  const Layout& layout_;
  const Style& style_;
  // The pens the terminal has now, kUnknown before any is set.
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFF;
  std::uint32_t fg_ = kUnknown;
  std::uint32_t bg_ = kUnknown;
  int row_ = -1;  // -1: unknown
  int column_ = -1;
};

// Unchanged cells up to this many are rewritten rather than skipped with a
// cursor movement, which costs about as much.
constexpr int kRewriteGap = 2;

int distance(std::uint32_t a, int r, int g, int b) {
  const int dr = static_cast<int>((a >> 16) & 0xFF) - r;
  const int dg = static_cast<int>((a >> 8) & 0xFF) - g;
  const int db = static_cast<int>(a & 0xFF) - b;
  return dr * dr + dg * dg + db * db;
}

// The characters worth reading as text: ASCII's printable ones and the
// accented letters, by the bit pattern of their glyph (row 0 in the top
// byte).  Patterns that two characters share are left out.
const std::unordered_map<std::uint64_t, std::uint8_t>& glyph_patterns() {
  static const auto patterns = [] {
    std::unordered_map<std::uint64_t, std::uint8_t> map;
    std::unordered_map<std::uint64_t, int> uses;
    for (int c = 33; c <= 0xA5; ++c) {
      if (c > 126 && c < 0x80) continue;
      std::uint64_t bits = 0;
      for (int row = 0; row < 8; ++row)
        bits = bits << 8 | text::font8x8[c][row];
      if (bits == 0) continue;
      map[bits] = static_cast<std::uint8_t>(c);
      ++uses[bits];
    }
    for (const auto& [bits, count] : uses)
      if (count > 1) map.erase(bits);
    return map;
  }();
  return patterns;
}

// The character whose glyph `bits` shows: exactly, or with up to two of its
// pixels covered by something else (a star passing over a letter), when
// that leaves only one candidate.  -1 for none.
int match_glyph(const std::unordered_map<std::uint64_t, std::uint8_t>& patterns,
                std::uint64_t bits) {
  if (const auto exact = patterns.find(bits); exact != patterns.end()) return exact->second;
  if (std::popcount(bits) < 6) return -1;
  int found = -1;
  for (const auto& [glyph, character] : patterns) {
    if ((bits & ~glyph) != 0 || std::popcount(glyph & ~bits) > 2) continue;
    if (found >= 0) return -1;
    found = character;
  }
  return found;
}

bool alphanumeric(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

// Draws the screen's text as characters over a frame whose cells are too
// small for its glyphs.  Text is a run of two or more glyphs side by side
// on a text row, one of them a letter or digit (a lone line or dot in a
// picture is no text).  Each run's colour is taken out of the cells its
// glyphs cover, and the run is written as a word, one cell a character,
// centred where it is.
void letter_text(Frame& frame, const Layout& layout, int pixel_rows,
                 std::span<const std::uint32_t> rgba) {
  if (layout.width < 40 || pixel_rows * layout.height >= 4 * 25) return;
  const std::vector<TextGlyph> glyphs = find_text(rgba);
  // find_text lists them row by row, left to right.
  for (std::size_t first = 0; first < glyphs.size();) {
    std::size_t end = first + 1;
    while (end < glyphs.size() && glyphs[end].row == glyphs[first].row &&
           glyphs[end].column == glyphs[end - 1].column + 1)
      ++end;
    const auto run = std::span(glyphs).subspan(first, end - first);
    first = end;
    if (run.size() < 2 || std::none_of(run.begin(), run.end(), [](const TextGlyph& g) {
          return alphanumeric(g.character);
        }))
      continue;
    for (const TextGlyph& g : run) {
      const int x0 = 8 * g.column * layout.width / kScreenWidth;
      const int x1 = (8 * g.column + 7) * layout.width / kScreenWidth;
      const int y0 = 8 * g.row * layout.height / kScreenHeight;
      const int y1 = (8 * g.row + 7) * layout.height / kScreenHeight;
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
          Cell& c = frame.cells[static_cast<std::size_t>(y) * frame.width + x];
          if (c.glyph != 0) continue;
          if (c.upper == g.colour) c.upper = g.background;
          if (c.lower == g.colour) c.lower = g.background;
          if (c.upper == c.lower) c.mask = 0;
        }
      }
    }
    const int length = static_cast<int>(run.size());
    const int middle = (8 * run[0].column + 4 * length) * layout.width / kScreenWidth;
    const int start = std::clamp(middle - length / 2, 0, std::max(0, layout.width - length));
    const int y = (8 * run[0].row + 4) * layout.height / kScreenHeight;
    for (int k = 0; k < length && start + k < layout.width; ++k) {
      Cell& c = frame.cells[static_cast<std::size_t>(y) * frame.width + start + k];
      if (c.glyph == 0) c = {run[k].colour, run[k].background, run[k].character};
    }
  }
}

}  // namespace

std::vector<TextGlyph> find_text(std::span<const std::uint32_t> rgba) {
  std::vector<TextGlyph> found;
  if (rgba.size() < std::size_t{kScreenWidth * kScreenHeight}) return found;
  const auto& patterns = glyph_patterns();
  for (int row = 0; row < kScreenHeight / 8; ++row) {
    for (int column = 0; column < kScreenWidth / 8; ++column) {
      const std::uint32_t* cell = rgba.data() + row * 8 * kScreenWidth + column * 8;
      // Each colour of the cell in turn as the glyph's.
      std::array<std::uint32_t, 64> seen{};
      int colours = 0;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const std::uint32_t p = cell[y * kScreenWidth + x] & 0xFFFFFF;
          if (std::find(seen.begin(), seen.begin() + colours, p) == seen.begin() + colours)
            seen[colours++] = p;
        }
      }
      if (colours < 2) continue;
      for (int k = 0; k < colours; ++k) {
        std::uint64_t bits = 0;
        Tally others;
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            const std::uint32_t p = cell[y * kScreenWidth + x] & 0xFFFFFF;
            bits = bits << 1 | (p == seen[k] ? 1 : 0);
            if (p != seen[k]) others.add(p, 1);
          }
        }
        const int character = match_glyph(patterns, bits);
        if (character < 0) continue;
        found.push_back(
            {column, row, static_cast<std::uint8_t>(character), seen[k], others.most()});
        break;
      }
    }
  }
  return found;
}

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
    if (distance(rgb, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF) <
        distance(rgb, (kTable[best] >> 16) & 0xFF, (kTable[best] >> 8) & 0xFF, kTable[best] & 0xFF))
      best = k;
  }
  return best;
}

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

Layout fit_layout(int columns, int rows, double cell_aspect) {
  Layout layout{columns, rows, 0, 0, 0, 0};
  if (columns <= 0 || rows <= 0 || !(cell_aspect > 0)) return layout;
  // A cell is cell_aspect cell widths high, so w cells across and h cells
  // down look 4:3 when w = 4/3 * h * cell_aspect.
  int width = columns;
  int height = static_cast<int>(std::lround(3.0 * width / (4.0 * cell_aspect)));
  if (height > rows) {
    height = rows;
    width = std::min(columns, static_cast<int>(std::lround(4.0 * cell_aspect * height / 3.0)));
  }
  layout.width = std::max(1, width);
  layout.height = std::clamp(height, 1, rows);
  layout.left = (columns - layout.width) / 2;
  layout.top = (rows - layout.height) / 2;
  return layout;
}

Cell two_colours(std::span<const std::uint32_t> pixels) {
  const int n = static_cast<int>(std::min<std::size_t>(pixels.size(), 6));
  std::array<int, 6> count{};
  for (int k = 0; k < n; ++k)
    for (int j = 0; j <= k; ++j)
      if (pixels[j] == pixels[k]) {
        ++count[j];
        break;
      }
  int bg = 0;
  for (int k = 1; k < n; ++k)
    if (count[k] > count[bg] ||
        (count[k] == count[bg] && count[k] > 0 && luma(pixels[k]) < luma(pixels[bg])))
      bg = k;
  int fg = -1;
  const auto contrast = [&](int k) { return std::abs(luma(pixels[k]) - luma(pixels[bg])); };
  for (int k = 0; k < n; ++k) {
    if (count[k] == 0 || pixels[k] == pixels[bg]) continue;
    if (fg < 0 || contrast(k) > contrast(fg) ||
        (contrast(k) == contrast(fg) && count[k] > count[fg]))
      fg = k;
  }
  Cell cell{pixels[bg], pixels[bg]};
  if (fg < 0) return cell;
  cell.upper = pixels[fg];
  const auto rgb = [](std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  for (int k = 0; k < n; ++k) {
    const std::uint32_t p = pixels[k], f = cell.upper, b = cell.lower;
    if (p == f || (p != b && distance(p, rgb(f, 16), rgb(f, 8), rgb(f, 0)) <
                                 distance(p, rgb(b, 16), rgb(b, 8), rgb(b, 0))))
      cell.mask = static_cast<std::uint8_t>(cell.mask | 1u << k);
  }
  return cell;
}

Frame sample_frame(std::span<const std::uint32_t> rgba, const Layout& layout, int pixel_rows,
                   int pixel_columns) {
  Frame frame;
  frame.width = layout.width;
  frame.height = layout.height;
  frame.cells.resize(static_cast<std::size_t>(layout.width) * layout.height);
  if (frame.cells.empty() || rgba.size() < std::size_t{kScreenWidth * kScreenHeight}) return frame;
  pixel_columns = std::clamp(pixel_columns, 1, 2);
  pixel_rows = std::clamp(pixel_rows, 1, pixel_columns == 1 ? 2 : 3);

  const auto across = axis_weights(kScreenWidth, pixel_columns * layout.width);
  const auto down = axis_weights(kScreenHeight, pixel_rows * layout.height);
  constexpr std::uint32_t kTotal = kScreenWidth * kScreenHeight;
  // The cell pixels of one row of cells, cell by cell.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(layout.width) * pixel_columns *
                                    pixel_rows);
  for (int y = 0; y < layout.height; ++y) {
    for (int sy = 0; sy < pixel_rows; ++sy) {
      const int py = y * pixel_rows + sy;
      for (int px = 0; px < pixel_columns * layout.width; ++px) {
        Tally tally;
        for (const Weight& wy : down[py]) {
          const std::uint32_t* row = rgba.data() + wy.source * kScreenWidth;
          for (const Weight& wx : across[px])
            tally.add(row[wx.source] & 0xFFFFFF, static_cast<std::uint32_t>(wx.amount * wy.amount));
        }
        const int x = px / pixel_columns;
        pixels[(x * pixel_rows + sy) * pixel_columns + px % pixel_columns] = tally.pick(kTotal);
      }
    }
    for (int x = 0; x < layout.width; ++x) {
      const std::uint32_t* p = &pixels[static_cast<std::size_t>(x) * pixel_rows * pixel_columns];
      Cell& cell = frame.cells[static_cast<std::size_t>(y) * layout.width + x];
      if (pixel_columns == 2) {
        cell = two_colours(std::span(p, 2 * pixel_rows));
      } else {
        cell = {p[0], p[pixel_rows - 1]};
      }
    }
  }
  letter_text(frame, layout, pixel_rows, rgba);
  return frame;
}

std::string render_frame(const Frame& next, const Frame* previous, const Layout& layout,
                         const Style& style) {
  std::string out;
  Writer writer(out, layout, style);
  const bool full =
      previous == nullptr || previous->width != next.width || previous->height != next.height;
  if (full) writer.clear();
  for (int y = 0; y < next.height; ++y) {
    for (int x = 0; x < next.width; ++x) {
      if (!full && previous->at(x, y) == next.at(x, y)) continue;
      if (writer.on_row(y) && writer.column() < x && x - writer.column() <= kRewriteGap) {
        for (int k = writer.column(); k < x; ++k)
          writer.cell(k, y, next.at(k, y));
      }
      writer.cell(x, y, next.at(x, y));
    }
  }
  if (out.empty()) return out;
  // Synchronised update: terminals that know it show the frame at once.
  return "\x1b[?2026h" + out + "\x1b[?2026l";
}

}  // namespace platform::term
