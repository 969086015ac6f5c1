#include "platform/terminal/term_render.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/terminal/term_colours.h"
#include "services/text/cp437.h"

namespace platform::term {
namespace {

// Without colour, a cell pixel at least this bright is lit.
constexpr int kLit = 40;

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
    const bool fg_lit = luma(c.upper) >= kLit, bg_lit = luma(c.lower) >= kLit;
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

}  // namespace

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
