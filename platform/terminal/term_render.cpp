#include "platform/terminal/term_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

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

void append_colour(std::string& out, std::uint32_t rgb) {
  char buffer[16];
  const int n = std::snprintf(buffer, sizeof buffer, "%u;%u;%u", (rgb >> 16) & 0xFF,
                              (rgb >> 8) & 0xFF, rgb & 0xFF);
  out.append(buffer, n);
}

class Writer {
 public:
  Writer(std::string& out, const Layout& layout) : out_(out), layout_(layout) {}

  void clear_black() {
    out_ += "\x1b[0m\x1b[48;2;0;0;0m\x1b[2J";
    fg_ = kUnknown;
    bg_ = 0;
    row_ = -1;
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
    if (c.upper == c.lower) {
      colours(std::nullopt, c.lower);
      out_ += ' ';
    } else {
      colours(c.upper, c.lower);
      out_ += "\u2580";
    }
    // Past the last column the terminal holds a pending wrap: position anew.
    if (++column_ >= layout_.columns) row_ = -1;
  }

  bool at(int x, int y) const { return row_ == layout_.top + y && column_ == layout_.left + x; }
  int column() const { return column_ - layout_.left; }
  bool on_row(int y) const { return row_ == layout_.top + y; }

 private:
  void colours(std::optional<std::uint32_t> fg, std::uint32_t bg) {
    const bool set_fg = fg && *fg != fg_;
    const bool set_bg = bg != bg_;
    if (!set_fg && !set_bg) return;
    out_ += "\x1b[";
    if (set_fg) {
      out_ += "38;2;";
      append_colour(out_, *fg);
      fg_ = *fg;
    }
    if (set_bg) {
      out_ += set_fg ? ";48;2;" : "48;2;";
      append_colour(out_, bg);
      bg_ = bg;
    }
    out_ += 'm';
  }

  std::string& out_;
  const Layout& layout_;
  // The colours the terminal has now (0xRRGGBB), kUnknown before any is set.
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFF;
  std::uint32_t fg_ = kUnknown;
  std::uint32_t bg_ = kUnknown;
  int row_ = -1;  // -1: unknown
  int column_ = -1;
};

// Unchanged cells up to this many are rewritten rather than skipped with a
// cursor movement, which costs about as much.
constexpr int kRewriteGap = 2;

}  // namespace

Layout fit_layout(int columns, int rows, double cell_aspect) {
  Layout layout{columns, rows, 0, 0, 0, 0};
  if (columns <= 0 || rows <= 0 || !(cell_aspect > 0)) return layout;
  // A cell of height h (in cell widths) holds two pixel rows, so w cells
  // across and h cells down look 4:3 when w = 4/3 * h * cell_aspect.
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

Frame sample_frame(std::span<const std::uint32_t> rgba, const Layout& layout) {
  Frame frame;
  frame.width = layout.width;
  frame.height = layout.height;
  frame.cells.resize(static_cast<std::size_t>(layout.width) * layout.height);
  if (frame.cells.empty() || rgba.size() < std::size_t{kScreenWidth * kScreenHeight}) return frame;

  const auto across = axis_weights(kScreenWidth, layout.width);
  const auto down = axis_weights(kScreenHeight, 2 * layout.height);
  constexpr std::uint32_t kTotal = kScreenWidth * kScreenHeight;
  for (int py = 0; py < 2 * layout.height; ++py) {
    for (int x = 0; x < layout.width; ++x) {
      std::uint32_t r = 0, g = 0, b = 0;
      for (const Weight& wy : down[py]) {
        const std::uint32_t* row = rgba.data() + wy.source * kScreenWidth;
        for (const Weight& wx : across[x]) {
          const std::uint32_t p = row[wx.source];
          const auto w = static_cast<std::uint32_t>(wx.amount * wy.amount);
          r += ((p >> 16) & 0xFF) * w;
          g += ((p >> 8) & 0xFF) * w;
          b += (p & 0xFF) * w;
        }
      }
      // Rounded to nearest; at most 255 * 64000 per channel.
      const std::uint32_t colour = (r + kTotal / 2) / kTotal << 16 |
                                   (g + kTotal / 2) / kTotal << 8 | (b + kTotal / 2) / kTotal;
      Cell& cell = frame.cells[static_cast<std::size_t>(py / 2) * layout.width + x];
      (py % 2 == 0 ? cell.upper : cell.lower) = colour;
    }
  }
  return frame;
}

std::string render_frame(const Frame& next, const Frame* previous, const Layout& layout) {
  std::string out;
  Writer writer(out, layout);
  const bool full =
      previous == nullptr || previous->width != next.width || previous->height != next.height;
  if (full) writer.clear_black();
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
