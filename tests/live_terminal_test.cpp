/*
 * Checks the terminal front end by comparing what it makes of made-up pictures, byte strings and
 * environments with results worked out here. Frames pass through render_frame into MiniTerminal,
 * which keeps cells, cursor and colours from one feed to the next, so a diff is judged by the
 * screen it leaves behind and not by its bytes. Image output is judged the same way: small sixel
 * and kitty decoders turn it back into pixels. Keyboard bytes, probe answers, option values and
 * terminal detection are checked through tables of cases. Pictures are 320 by 200 pixels, row by
 * row, and random ones come from fixed seeds.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/terminal/term_caps.h"
#include "platform/terminal/term_image.h"
#include "platform/terminal/term_keys.h"
#include "platform/terminal/term_osd.h"
#include "platform/terminal/term_render.h"
#include "tests/terminal_quality.h"

namespace text {
// GoogleTest finds this by argument-dependent lookup, which is why it stands in the namespace of
// Key. The casts print both parts as numbers, so control characters stay readable in a failure
// message.
void PrintTo(const Key& k, std::ostream* os) {
  *os << "{" << int(k.character) << ", " << int(k.scan_code) << "}";
}
}  // namespace text

namespace {

using platform::term::Cell;
using platform::term::fit_layout;
using platform::term::Frame;
using platform::term::Layout;
using platform::term::render_frame;
using platform::term::sample_frame;

// A terminal that understands exactly what the renderer may send: cursor
// position, SGR colours (24-bit, 256 and 16; a cell keeps the numbers it was
// given), erase display, the synchronised-update mode, and the glyphs it
// draws with.  Anything else fails the test.  Without colour a cell records
// the glyph: upper and lower are 1 where a half is lit, an ASCII shade
// records its character.
class MiniTerminal {
 public:
  // Cells start as kUnset, so a cell the renderer forgets to draw or erase differs from any
  // expected value.
  MiniTerminal(int columns, int rows, bool mono = false)
      : columns_(columns), rows_(rows), mono_(mono), cells_(columns * rows, Cell{kUnset, kUnset}) {}

  // Takes whole sequences only: nothing is carried over between calls, so an escape sequence or a
  // glyph cut at the end of `bytes` fails. A failed assertion inside control() or put() leaves
  // just that function; the loop here goes on with the next bytes.
  void feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b') {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        // A control sequence runs up to its first byte from 0x40 to 0x7E. For ESC [ 1 ; 5 H the
        // parameters are "1;5" and the final byte is H.
        std::size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E))
          ++end;
        ASSERT_LT(end, bytes.size());
        control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
      } else if (bytes.compare(i, 3, "\u2580") == 0) {
        // The upper half block paints its top half in the foreground and leaves the bottom to the
        // background, so one character carries two pixels.
        put(mono_ ? Cell{1, 0} : Cell{fg_, bg_});
        i += 3;
      } else if (mono_ && bytes.compare(i, 3, "\u2584") == 0) {
        put(Cell{0, 1});
        i += 3;
      } else if (mono_ && bytes.compare(i, 3, "\u2588") == 0) {
        put(Cell{1, 1});
        i += 3;
      } else if (bytes[i] == ' ') {
        // A space shows nothing but background, so both halves take it, whatever the foreground
        // is. The renderer may therefore leave the foreground stale before a space.
        put(mono_ ? Cell{0, 0} : Cell{bg_, bg_});
        i += 1;
      } else if (mono_ && std::string_view(".:-=+*#%@").find(bytes[i]) != std::string_view::npos) {
        // Accepted without colour only. Both halves record the character, which lets
        // expected_cell() compare the exact shade chosen.
        put(Cell{std::uint32_t(bytes[i]), std::uint32_t(bytes[i])});
        i += 1;
      } else if (std::isalpha(static_cast<unsigned char>(bytes[i]))) {
        // A character of the screen's text.
        const auto c = static_cast<std::uint8_t>(bytes[i]);
        put(mono_ ? Cell{0, 0, c} : Cell{fg_, bg_, c});
        i += 1;
      } else {
        FAIL() << "unexpected byte " << int(static_cast<unsigned char>(bytes[i]));
      }
    }
  }

  const Cell& at(int column, int row) const { return cells_[row * columns_ + column]; }
  int moves() const { return moves_; }

  // Lies above 0xFFFFFF, so neither a 24-bit colour nor a palette index can equal it.
  static constexpr std::uint32_t kUnset = 0xDEADBEEF;

 private:
  // Applies one control sequence to the cursor, the colours or the cells. A form outside the few
  // handled here fails, even one that real terminals accept.
  void control(const std::string& params, char final) {
    if (final == 'H') {
      int row = 0, column = 0;
      // Both numbers must be there: the short form without parameters, which means the top left
      // corner, is refused.
      ASSERT_EQ(std::sscanf(params.c_str(), "%d;%d", &row, &column), 2);
      // The terminal counts rows and columns from 1, the cells here from 0.
      row_ = row - 1;
      column_ = column - 1;
      ++moves_;
    } else if (final == 'm') {
      std::vector<int> p;
      // Splits at the semicolons. After the last number find() gives npos, which is clamped to the
      // size, so i becomes size + 1 and the loop ends: "38;5;12" yields 38, 5 and 12.
      for (std::size_t i = 0; i <= params.size();) {
        const std::size_t j = std::min(params.find(';', i), params.size());
        p.push_back(std::stoi(params.substr(i, j - i)));
        i = j + 1;
      }
      for (std::size_t k = 0; k < p.size();) {
        if (p[k] == 0) {
          // A reset leaves both colours unset instead of choosing a default, because a real
          // terminal's defaults are unknown. In colour, put() then fails until both have been set
          // again.
          fg_ = bg_ = kUnset;
          ++k;
        } else if ((p[k] >= 30 && p[k] <= 37) || (p[k] >= 90 && p[k] <= 97)) {
          // The normal colours 30 to 37 become 0 to 7 and the bright ones 90 to 97 become 8 to 15,
          // the numbering of nearest_16(): 94 gives 12.
          fg_ = p[k] < 90 ? p[k] - 30 : p[k] - 90 + 8;
          ++k;
        } else if ((p[k] >= 40 && p[k] <= 47) || (p[k] >= 100 && p[k] <= 107)) {
          bg_ = p[k] < 100 ? p[k] - 40 : p[k] - 100 + 8;
          ++k;
        } else {
          ASSERT_TRUE(p[k] == 38 || p[k] == 48);
          ASSERT_LE(k + 2, p.size());
          // 38 sets the foreground and 48 the background. What follows is either 5 and a table
          // index, three parameters in all, or 2 and red, green, blue, five in all: 38;2;170;85;0
          // stores 0xAA5500. One sequence may carry several such groups, so k moves on by the
          // length of each.
          std::uint32_t& target = p[k] == 38 ? fg_ : bg_;
          if (p[k + 1] == 5) {
            target = p[k + 2];
            k += 3;
          } else {
            ASSERT_EQ(p[k + 1], 2);
            ASSERT_LE(k + 4, p.size());
            target = p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4];
            k += 5;
          }
        }
      }
    } else if (final == 'J') {
      ASSERT_EQ(params, "2");
      // Erasing fills with the current background, as many terminals do. The renderer has to set
      // black before it erases, or the border cells stay unset or keep another colour and
      // expect_shows() fails.
      for (Cell& c : cells_)
        c = mono_ ? Cell{0, 0} : Cell{bg_, bg_};
    } else if (final == 'h' || final == 'l') {
      // Beginning and ending a synchronised update changes no cell; other private modes fail.
      ASSERT_EQ(params, "?2026");
    } else {
      FAIL() << "unexpected control " << params << final;
    }
  }

  // Stores a cell at the cursor and moves one column right. It needs a cursor position sent
  // earlier and, in colour, both colours set.
  void put(Cell c) {
    ASSERT_GE(row_, 0);
    ASSERT_LT(row_, rows_);
    // There is no wrapping. After the last column the cursor stands one past the edge, which is
    // allowed as long as a cursor move comes before the next character.
    ASSERT_LT(column_, columns_) << "drawn past the last column";
    ASSERT_NE(c.upper, kUnset) << "a colour drawn before it was set";
    ASSERT_NE(c.lower, kUnset);
    cells_[row_ * columns_ + column_] = c;
    ++column_;
  }

  int columns_, rows_;
  bool mono_;
  std::vector<Cell> cells_;
  // Outside the screen until the first cursor move, so a character drawn before one fails in
  // put().
  int row_ = -1, column_ = -1;
  std::uint32_t fg_ = kUnset, bg_ = kUnset;
  int moves_ = 0;
};

// Draws both halves of each cell from the first `colours` palette entries, so `colours` must be
// from 1 to 5. Few colours make equal neighbours common, which exercises runs and skipped cells.
// The generator is passed by reference, so a second frame from it goes on with new numbers.
Frame random_frame(int width, int height, std::mt19937& random, int colours) {
  Frame f{width, height, std::vector<Cell>(width * height)};
  const std::uint32_t palette[] = {0x000000, 0xFFFFFF, 0xAA0000, 0x5555FF, 0xAA5500};
  std::uniform_int_distribution<int> pick(0, colours - 1);
  for (Cell& c : f.cells)
    c = {palette[pick(random)], palette[pick(random)]};
  return f;
}

using platform::term::Colours;
using platform::term::Style;

// What the terminal should hold for a frame cell in a style.
Cell expected_cell(const Cell& c, const Style& style) {
  using namespace platform::term;
  // Mirrors what MiniTerminal records for a letter without colour: the character, with both halves
  // 0.
  if (c.glyph != 0 && style.colours == Colours::none) return {0, 0, c.glyph};
  if (c.glyph != 0 && style.colours == Colours::full) return c;
  switch (style.colours) {
    case Colours::c256:
      // The terminal keeps the index it was sent, so the expected cell holds table indices too,
      // not RGB.
      return {std::uint32_t(nearest_256(c.upper)), std::uint32_t(nearest_256(c.lower)), c.glyph};
    case Colours::c16:
      return {std::uint32_t(nearest_16(c.upper)), std::uint32_t(nearest_16(c.lower)), c.glyph};
    case Colours::none:
      // With half blocks but no colour, each half is judged alone: lit from a luma of 40 upwards.
      if (style.utf8) return {luma(c.upper) >= 40 ? 1u : 0u, luma(c.lower) >= 40 ? 1u : 0u};
      {
        // The brighter half decides the shade, so a lone bright half does not vanish. Ten
        // characters share 0 to 255: a luma of 25 gives index 0, the space, 26 gives the dot, 128
        // gives index 5, the plus sign, and 255 gives index 9.
        const char shade = " .:-=+*#%@"[std::max(luma(c.upper), luma(c.lower)) * 10 / 256];
        // A space is recorded by the terminal as {0, 0}, not as its character code.
        return shade == ' ' ? Cell{0, 0} : Cell{std::uint32_t(shade), std::uint32_t(shade)};
      }
    default:
      return c;
  }
}

// Compares the whole terminal, border included, with the frame placed by the layout. The
// assertions leave this function at the first wrong cell, but the calling test goes on.
void expect_shows(const MiniTerminal& term, const Frame& f, const Layout& layout,
                  const Style& style = {}) {
  for (int y = 0; y < layout.rows; ++y) {
    for (int x = 0; x < layout.columns; ++x) {
      // Position within the picture. It is negative or past the size in the border, which must be
      // black.
      const int px = x - layout.left, py = y - layout.top;
      if (px >= 0 && px < f.width && py >= 0 && py < f.height) {
        ASSERT_EQ(term.at(x, y), expected_cell(f.at(px, py), style)) << "cell " << x << "," << y;
      } else {
        ASSERT_EQ(term.at(x, y), expected_cell(Cell{0, 0}, style))
            << "border cell " << x << "," << y;
      }
    }
  }
}

TEST(TerminalLayout, KeepsTheFourByThreeLookCentred) {
  struct Case {
    int columns, rows;
    double aspect;
    Layout expected;
  };
  // Layout lists columns, rows, left, top, width, height. The aspect is a cell's height over its
  // width: 80 columns at 2.0 need 80 * 3 / 4 / 2 = 30 rows, leaving 5 above. Sizes round to the
  // nearest, so 100 rows give 266.7, hence 267 columns, while the margin rounds down, (320 - 267)
  // / 2 = 26. A tiny terminal still gets one cell, and one without columns gets an empty picture.
  const Case cases[] = {
      // Width-bound: 80 columns give 30 rows of cells, 60 pixel rows.
      {80, 40, 2.0, {80, 40, 0, 5, 80, 30}},
      // Height-bound: 50 rows allow 133 columns.
      {160, 50, 2.0, {160, 50, 13, 0, 133, 50}},
      // 320 x 240 half-cell pixels: the screen's columns one to one.
      {320, 120, 2.0, {320, 120, 0, 0, 320, 120}},
      {320, 100, 2.0, {320, 100, 26, 0, 267, 100}},
      // Square cells (reported pixel sizes): 100 x 75 cells look 4:3.
      {100, 100, 1.0, {100, 100, 0, 12, 100, 75}},
      {1, 1, 2.0, {1, 1, 0, 0, 1, 1}},
      {0, 24, 2.0, {0, 24, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Layout got = fit_layout(c.columns, c.rows, c.aspect);
    EXPECT_EQ(got, c.expected) << c.columns << "x" << c.rows << " aspect " << c.aspect << ": got "
                               << got.left << "," << got.top << " " << got.width << "x"
                               << got.height;
  }
}

// Drops the alpha byte, because the colours it is compared with are plain 0xRRGGBB. The argument
// is left as it was.
std::vector<std::uint32_t> rgba_rgb(const std::vector<std::uint32_t>& rgba) {
  std::vector<std::uint32_t> rgb(rgba);
  for (std::uint32_t& p : rgb)
    p &= 0xFFFFFF;
  return rgb;
}

// Squeezes the screen into 4 by 4 cell pixels to pin down the choice between background, a lone
// detail and a blend. The marks are placed so that each cell pixel meets one of these cases.
TEST(TerminalFrame, KeepsLoneDetailAndTheScreensColours) {
  // On black: a lone white pixel, a lone dark grey pixel next to a light grey
  // one, a dark blue pixel (too dim to stand out), and a block that is half
  // red and half green.
  std::vector<std::uint32_t> rgba(320 * 200, 0xFF000000);
  rgba[10 * 320 + 12] = 0xFFFFFFFF;   // cell pixel (0, 0)
  // Column 92 divided by 80 is 1, so this mark and the next fall into the same cell pixel and
  // compete.
  rgba[10 * 320 + 92] = 0xFF555555;   // (1, 0)
  rgba[11 * 320 + 93] = 0xFFAAAAAA;   // (1, 0) as well
  rgba[10 * 320 + 172] = 0xFF000022;  // (2, 0)
  // This fills cell pixel (3, 2): red and green take 35 of its 80 columns each and blue 10. No
  // colour reaches half the area, which is what forces a blend.
  for (int y = 100; y < 150; ++y)
    for (int x = 240; x < 320; ++x)
      rgba[y * 320 + x] = x < 275 ? 0xFFAA0000 : x < 310 ? 0xFF00AA00 : 0xFF0000AA;
  rgba[149 * 320 + 300] = 0xFFFFFFFF;  // one pixel of the green white

  // 4 cells across, 2 down: each cell pixel covers 80 x 50 screen pixels.
  const Layout layout{4, 2, 0, 0, 4, 2};
  const Frame f = sample_frame(rgba, layout);
  ASSERT_EQ(f.width, 4);
  ASSERT_EQ(f.height, 2);
  // One white pixel among 4000 wins over the black background; averaging would have lost it.
  EXPECT_EQ(f.at(0, 0).upper, 0xFFFFFFu) << "a lone star keeps its colour";
  EXPECT_EQ(f.at(1, 0).upper, 0xAAAAAAu) << "of two details the one that stands out most";
  EXPECT_EQ(f.at(2, 0).upper, 0u) << "a detail too dim to see stays background";
  EXPECT_EQ(f.at(0, 0).lower, 0u);
  // Cell pixel (3, 2) has no background of half its area: it shows the
  // average of its light, not the white detail.
  const quality::Lab average = quality::area_average(rgba_rgb(rgba), 320, 200, 4, 4, 3, 2);
  // Cell pixel row 2 is the upper half of cell row 1. A difference below 1.0 leaves room for
  // rounding to 8 bits per channel.
  EXPECT_LT(quality::delta_e(quality::lab_of_rgb(f.at(3, 1).upper), average), 1.0)
      << std::hex << f.at(3, 1).upper;
  // Without blends, the picture's colour nearest to that average.
  std::uint32_t nearest = 0;
  // Starts from black and replaces it on a strictly smaller difference. The candidates are the
  // colours put into the picture above.
  for (const std::uint32_t c :
       {0x000000u, 0xFFFFFFu, 0x555555u, 0xAAAAAAu, 0x000022u, 0xAA0000u, 0x00AA00u, 0x0000AAu})
    if (quality::delta_e(quality::lab_of_rgb(c), average) <
        quality::delta_e(quality::lab_of_rgb(nearest), average))
      nearest = c;
  // The last argument turns blending off, so the result has to be a colour that is in the picture,
  // as an image with few colours needs.
  EXPECT_EQ(sample_frame(rgba, layout, 2, 1, false).at(3, 1).upper, nearest);

  // One pixel per cell: the same choice over the whole cell.
  const Frame g = sample_frame(rgba, layout, 1);
  // With one pixel per cell both halves carry the same colour.
  EXPECT_EQ(g.at(0, 0), (Cell{0xFFFFFF, 0xFFFFFF}));
  EXPECT_EQ(g.at(2, 0), (Cell{0, 0}));
}

// 640 by 200 cells hold 640 by 400 pixels, so a screen pixel covers two cells side by side and
// both halves of each. The neighbours to the right and below must stay black, which catches a
// shift by one.
TEST(TerminalFrame, UpscalesByRepeatingPixels) {
  std::vector<std::uint32_t> rgba(320 * 200, 0xFF000000);
  rgba[0] = 0xFF123456;
  const Frame f = sample_frame(rgba, Layout{640, 200, 0, 0, 640, 200});
  EXPECT_EQ(f.at(0, 0).upper, 0x123456u);
  EXPECT_EQ(f.at(1, 0).upper, 0x123456u);
  EXPECT_EQ(f.at(0, 0).lower, 0x123456u);
  EXPECT_EQ(f.at(2, 0).upper, 0u);
  EXPECT_EQ(f.at(0, 1).upper, 0u);
}

// One cell of 2 x 2 or 2 x 3 pixels: its two colours, its mask and the
// character drawn.
TEST(TerminalFrame, BlocksPickTwoColoursAndTheGlyphOfTheirShape) {
  using platform::term::Blocks;
  using platform::term::Colours;
  using platform::term::Style;
  const auto colour = [](char c) -> std::uint32_t {
    switch (c) {
      case 'W':
        return 0xFFFFFF;
      case 'r':
        return 0xAA0000;
      case 'b':
        return 0x0000AA;
      default:
        return 0;
    }
  };
  // Bit n of the mask is pixel n, counted row by row from the top left. Set bits are drawn in fg
  // and the others in bg, so in "WW.W" the black third pixel gives mask 4 and the lower left
  // quadrant.
  struct Case {
    Blocks blocks;
    const char* pixels;  // row by row, two a row
    std::uint32_t fg, bg;
    unsigned mask;
    const char* glyph;  // what the cell is drawn as
  };
  // The sextant characters run in mask order from U+1FB00 for mask 1, but skip 21 and 42, the left
  // and right columns, which exist elsewhere as half blocks. Mask 22 is therefore at offset 20,
  // 0x14, and mask 44 at 41, 0x29. In the last case the background blends three AA reds with two
  // blacks: three fifths of the light of AA is 0x87.
  const Case cases[] = {
      {Blocks::quadrants, "W...", 0xFFFFFF, 0, 1, "\u2598"},
      {Blocks::quadrants, ".W..", 0xFFFFFF, 0, 2, "\u259D"},
      // Mostly white: black is the odd one out.
      {Blocks::quadrants, "WW.W", 0, 0xFFFFFF, 4, "\u2596"},
      {Blocks::quadrants, "W.WW", 0, 0xFFFFFF, 2, "\u259D"},
      // Three colours: the two whites, and the blend of red and black (in
      // linear light, half of AA is 7C), the darker of two groups of two.
      {Blocks::quadrants, "Wr.W", 0xFFFFFF, 0x7C0000, 9, "\u259A"},
      {Blocks::quadrants, "W..W", 0xFFFFFF, 0, 9, "\u259A"},  // a tie: the darker is background
      {Blocks::quadrants, ".WW.", 0xFFFFFF, 0, 6, "\u259E"},
      // A lone bright pixel on red, and one among three other colours,
      // which blend (a third of AA's light is 66).
      {Blocks::quadrants, "rrWr", 0xFFFFFF, 0xAA0000, 4, "\u2596"},
      {Blocks::quadrants, "rb.W", 0xFFFFFF, 0x660066, 8, "\u2597"},
      {Blocks::quadrants, "rrrr", 0xAA0000, 0xAA0000, 0, " "},
      {Blocks::sextants, "W.....", 0xFFFFFF, 0, 1, "\U0001FB00"},
      {Blocks::sextants, ".....W", 0xFFFFFF, 0, 32, "\U0001FB1E"},
      {Blocks::sextants, "WWWW..", 0, 0xFFFFFF, 48, "\U0001FB2D"},
      {Blocks::sextants, ".WW.W.", 0xFFFFFF, 0, 22, "\U0001FB14"},
      {Blocks::sextants, "..WW.W", 0xFFFFFF, 0, 44, "\U0001FB29"},
      {Blocks::sextants, "W.W.W.", 0xFFFFFF, 0, 21, "\u258C"},
      {Blocks::sextants, "..rrWr", 0xFFFFFF, 0x870000, 16, "\U0001FB0F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixels);
    std::vector<std::uint32_t> pixels;
    for (const char* p = c.pixels; *p; ++p)
      pixels.push_back(colour(*p));
    // Gets nothing but the pixels, so their number, four or six, is what tells quadrants from
    // sextants here.
    const Cell cell = platform::term::two_colours(pixels);
    const Layout layout{1, 1, 0, 0, 1, 1};
    const Frame f{1, 1, {cell}};
    EXPECT_EQ(f.at(0, 0), (Cell{c.fg, c.bg, 0, static_cast<std::uint8_t>(c.mask)}));
    const std::string out = render_frame(f, nullptr, layout, Style{Colours::full, true, c.blocks});
    // MiniTerminal does not know these glyphs, so the bytes are searched instead: the cursor move
    // to the only cell, the colour sequence up to its m, then the glyph right behind it.
    const std::string drawn = "\x1b[1;1H";
    const std::size_t at = out.find(drawn);
    ASSERT_NE(at, std::string::npos);
    const std::size_t colours_end = out.find('m', at + drawn.size());
    // Compares as many bytes as the expected glyph has: one for the space, three for a quadrant,
    // four for a sextant.
    EXPECT_EQ(out.substr(colours_end + 1, std::string(c.glyph).size()), c.glyph);
  }
}

// Without a previous frame the renderer must draw the lot. The terminal starts unset, so one
// skipped cell or border cell shows up.
TEST(TerminalRender, FullFrameDrawsEveryCellOnBlack) {
  std::mt19937 random(7);
  const Layout layout = fit_layout(30, 12);
  const Frame f = random_frame(layout.width, layout.height, random, 5);
  MiniTerminal term(layout.columns, layout.rows);
  term.feed(render_frame(f, nullptr, layout));
  expect_shows(term, f, layout);
}

// Applies a chain of diffs to a single terminal per style. A cell that one diff wrongly leaves out
// stays wrong on the screen, so it is caught even though the frames themselves are right.
TEST(TerminalRender, DiffTurnsThePreviousFrameIntoTheNextInEveryStyle) {
  const Style styles[] = {{Colours::full, true}, {Colours::c256, true},  {Colours::c16, true},
                          {Colours::none, true}, {Colours::full, false}, {Colours::none, false}};
  for (const Style& style : styles) {
    SCOPED_TRACE(testing::Message() << "colours " << int(style.colours) << " utf8 " << style.utf8);
    std::mt19937 random(11);
    const Layout layout = fit_layout(41, 15);
    Frame previous = random_frame(layout.width, layout.height, random, 3);
    // Without UTF-8 there are no half blocks, so a cell can show one value and its halves must
    // agree. The changes made below keep to this as well.
    if (!style.utf8)
      for (Cell& c : previous.cells)
        c.lower = c.upper;  // one pixel per cell
    MiniTerminal term(layout.columns, layout.rows, style.colours == Colours::none);
    term.feed(render_frame(previous, nullptr, layout, style));
    expect_shows(term, previous, layout, style);
    // Round n scatters up to n changes; the same cell may be hit twice or already hold the new
    // value. Round 0 changes just the end of the top row.
    for (int round = 0; round < 20; ++round) {
      Frame next = previous;
      // A few scattered changes, sometimes a whole run, sometimes the last column.
      std::uniform_int_distribution<std::size_t> where(0, next.cells.size() - 1);
      for (int k = 0; k < round; ++k)
        next.cells[where(random)] =
            style.utf8 ? Cell{0xFFFFFF, 0x000000} : Cell{0xAA5500, 0xAA5500};
      // The last column of the picture's first row: writing there leaves the cursor at an edge,
      // after which the renderer must position it again.
      if (round % 3 == 0)
        next.cells[next.width - 1] =
            style.utf8 ? Cell{0x5555FF, 0xAA5500} : Cell{0x5555FF, 0x5555FF};
      // The previous frame has to be exactly what the terminal shows now, which is why `previous`
      // is replaced after the check and not before.
      term.feed(render_frame(next, &previous, layout, style));
      expect_shows(term, next, layout, style);
      previous = next;
    }
  }
}

TEST(TerminalRender, NearestColoursOfTheTerminalsTables) {
  EXPECT_EQ(platform::term::nearest_16(0xAA5500), 3);   // brown: ANSI yellow
  EXPECT_EQ(platform::term::nearest_16(0x5555FF), 12);  // light blue: bright blue
  EXPECT_EQ(platform::term::nearest_16(0xFFFFFF), 15);
  // Black is the first entry of the colour cube, not entry 0, since users commonly change the
  // first sixteen colours.
  EXPECT_EQ(platform::term::nearest_256(0x000000), 16);
  // The cube's levels are 0, 95, 135, 175, 215 and 255. FF is level 5 and 55, which is 85, lies
  // nearest to 95, level 1, giving 203.
  EXPECT_EQ(platform::term::nearest_256(0xFF5555), 16 + 36 * 5 + 6 * 1 + 1);
  EXPECT_EQ(platform::term::nearest_256(0x808080), 244);  // the grey ramp: 8 + 10 * 12
}

TEST(TerminalRender, SendsOnlyWhatChanged) {
  const Layout layout = fit_layout(40, 15);
  Frame a{layout.width, layout.height, std::vector<Cell>(layout.width * layout.height)};
  // An unchanged frame must yield no bytes at all, not even a cursor move or an empty synchronised
  // update.
  EXPECT_EQ(render_frame(a, &a, layout), "");

  Frame b = a;
  b.cells[3 * b.width + 5] = {0xFFFFFF, 0};
  b.cells[9 * b.width + 30] = {0xFFFFFF, 0};
  MiniTerminal term(layout.columns, layout.rows);
  term.feed(render_frame(a, nullptr, layout));
  // The full drawing moves the cursor too, so the diff's own moves are counted from here.
  const int moves_before = term.moves();
  const std::string diff = render_frame(b, &a, layout);
  term.feed(diff);
  expect_shows(term, b, layout);
  EXPECT_EQ(term.moves() - moves_before, 2);  // one cursor move per changed cell
  EXPECT_LT(diff.size(), 100u);
}

// The two frames differ in size, so a cell-by-cell comparison would be meaningless. The terminal
// starts unset and has never shown `a`, which exposes a renderer that trusts it.
TEST(TerminalRender, ResizedLayoutRedrawsEverything) {
  std::mt19937 random(3);
  const Layout small = fit_layout(20, 10), large = fit_layout(44, 20);
  const Frame a = random_frame(small.width, small.height, random, 4);
  const Frame b = random_frame(large.width, large.height, random, 4);
  MiniTerminal term(large.columns, large.rows);
  term.feed(render_frame(b, &a, large));
  expect_shows(term, b, large);
}

using platform::term::InputDecoder;
using text::Key;

// Decodes one complete input. The flush stands for the pause after the last byte, which settles
// whether a trailing Escape was the key itself or the start of a sequence.
std::vector<Key> decode(const std::string& bytes, bool flush = true) {
  InputDecoder decoder;
  std::vector<Key> keys;
  decoder.feed(bytes, keys);
  if (flush) decoder.flush(keys);
  return keys;
}

TEST(TerminalKeys, DecodesTheBytesTerminalsSend) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Key> keys;
  };
  // A Key is a character and a PC scan code; keys without a character carry 0, as does the scan
  // code of an umlaut. Modifiers on arrows are ignored, and Alt gives the letter's scan code with
  // no character. The invalid byte is written as two adjacent literals because the hex escape
  // would otherwise take the following a as another digit.
  const Case cases[] = {
      {"letters", "aZ", {{'a', 30}, {'Z', 44}}},
      {"digits and space", "1 0", {{'1', 2}, {' ', 57}, {'0', 11}}},
      {"enter, tab, backspace", "\r\t\x7f\x08", {{13, 28}, {9, 15}, {8, 14}, {8, 14}}},
      {"ctrl+c", "\x03", {{3, 46}}},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {{0, 72}, {0, 80}, {0, 77}, {0, 75}}},
      {"application arrows", "\x1bOA", {{0, 72}}},
      {"F1 two ways", "\x1bOP\x1b[11~", {{0, 59}, {0, 59}}},
      {"F5, F10, F12", "\x1b[15~\x1b[21~\x1b[24~", {{0, 63}, {0, 68}, {0, 134}}},
      {"linux console F2", "\x1b[[B", {{0, 60}}},
      {"editing keys",
       "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[H\x1b[4~",
       {{0, 82}, {0, 83}, {0, 73}, {0, 81}, {0, 71}, {0, 79}}},
      {"modified arrow", "\x1b[1;5C", {{0, 77}}},
      {"application keypad: - + 9 0 enter",
       "\x1bOm\x1bOk\x1bOy\x1bOp\x1bOM",
       {text::char_key('-'),
        text::char_key('+'),
        text::char_key('9'),
        text::char_key('0'),
        {13, 28}}},
      {"alt+x", "\x1bx", {{0, 45}}},
      {"lone escape", "\x1b", {{27, 1}}},
      {"escape escape", "\x1b\x1b", {{27, 1}, {27, 1}}},
      {"unknown sequence dropped", "\x1b[99~q", {{'q', 16}}},
      {"umlaut as code page 437", "\xc3\xa4\xc3\x84", {{0x84, 0}, {0x8E, 0}}},
      {"character the code page lacks", "\xe2\x82\xac!", {{'!', 2}}},
      {"invalid UTF-8 byte",
       "\xff"
       "a",
       {{'a', 30}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

// Reads may end in the middle of a sequence or of a UTF-8 character. Until the rest arrives no key
// may come out and holding() has to say so: ESC [ 2 4 ~ comes in three pieces and is F12, and C3
// 9C, cut in two, is the U umlaut, 0x9A in code page 437.
TEST(TerminalKeys, SequencesCutBetweenReadsAreJoined) {
  InputDecoder decoder;
  std::vector<Key> keys;
  decoder.feed("\x1b[", keys);
  decoder.feed("2", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.holding());
  decoder.feed("4~\xc3", keys);
  decoder.feed("\x9c", keys);
  EXPECT_EQ(keys, (std::vector<Key>{{0, 134}, {0x9A, 0}}));
  EXPECT_FALSE(decoder.holding());
}

// The answers of a terminal (to queries of its colours, its graphics, its
// attributes) are no keys, whenever they come and however they are cut.
TEST(TerminalKeys, AnswersOfTheTerminalAreDroppedWhole) {
  // The cases cover both endings, BEL and ESC backslash. An Escape inside a string that no
  // backslash follows must not end it, or the remaining text would be typed as keys.
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"OSC ended by BEL", "\x1b]11;rgb:0000/0000/0000\a"},
      {"OSC ended by ST", "\x1b]10;rgb:ffff/ffff/ffff\x1b\\"},
      {"DCS", "\x1bP1$r0m\x1b\\"},
      {"APC, the kitty answer", "\x1b_Gi=31;OK\x1b\\"},
      {"PM", "\x1b^private\x1b\\"},
      {"SOS", "\x1bXstring\a"},
      {"device attributes", "\x1b[?63;1;2;4;6;9;15;22c"},
      {"Escape and Space inside", "\x1b]2;a \x1b x\a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The letters on both sides prove that the answer swallows neither its neighbour before nor
    // the one after.
    EXPECT_EQ(decode("a" + c.bytes + "b"), (std::vector<Key>{{'a', 30}, {'b', 48}}));
    // Cut anywhere between reads.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      // A cut after one byte leaves a bare Escape waiting. It must not become a key here, as no
      // flush has said that the input paused.
      InputDecoder decoder;
      std::vector<Key> keys;
      decoder.feed(c.bytes.substr(0, cut), keys);
      decoder.feed(c.bytes.substr(cut) + "q", keys);
      EXPECT_EQ(keys, (std::vector<Key>{{'q', 16}})) << "cut after " << cut;
    }
    // The start of one that never ends: no key, however long.
    EXPECT_EQ(decode(c.bytes.substr(0, c.bytes.size() - 1)), (std::vector<Key>{}));
  }
  // An answer that goes on for 100,000 bytes must still yield no key, and its end must still be
  // recognised.
  InputDecoder endless;
  std::vector<Key> keys;
  endless.feed("\x1bP", keys);
  for (int k = 0; k < 1000; ++k)
    endless.feed(std::string(100, 'x'), keys);
  // Even the two-byte terminator is cut. The backslash of the next read completes it, and z is the
  // first real key.
  endless.feed("\x1b", keys);
  endless.feed("\\z", keys);
  EXPECT_EQ(keys, (std::vector<Key>{{'z', 44}}));
}

// A flush drops an unfinished sequence or character instead of typing its pieces. A single Escape
// is the exception: it becomes the Escape key.
TEST(TerminalKeys, UnfinishedSequenceFlushesAsNoKeys) {
  EXPECT_EQ(decode("\x1b["), (std::vector<Key>{}));
  EXPECT_EQ(decode("\x1b[?63;1"), (std::vector<Key>{}));
  EXPECT_EQ(decode("\xc3"), (std::vector<Key>{}));
  InputDecoder decoder;
  std::vector<Key> keys;
  decoder.feed("\x1b", keys);
  // Lets a caller tell a bare Escape from other pending input before deciding to flush.
  EXPECT_TRUE(decoder.lone_escape());
  decoder.flush(keys);
  EXPECT_EQ(keys, (std::vector<Key>{{27, 1}}));
}

}  // namespace

namespace {

using platform::term::Caps;
using platform::term::Graphics;

// detect() on an environment of the given variables.
bool detect_in(std::vector<std::string> vars, Caps& caps, std::string& error,
               const platform::term::Options& options = {}, bool utf8 = true) {
  // `vars` is taken by value because the pointers need writable strings that stay alive until
  // detect() returns. They are collected into envp, which must not outlive them.
  std::vector<char*> envp;
  for (std::string& v : vars)
    envp.push_back(v.data());
  // An environment block ends with a null pointer; without it detect() would read past the last
  // variable.
  envp.push_back(nullptr);
  return platform::term::detect(options, envp.data(), utf8, caps, error);
}

TEST(TerminalDetect, FromChafasDatabaseTheEnvironmentAndTheCommandLine) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    platform::term::Options options;
    Graphics graphics;
    Colours colours;
    bool probe;
  };
  platform::term::Options sixel, sixteen;
  sixel.graphics = Graphics::sixel;
  sixteen.colours = Colours::c16;
  // A probe is expected where cells would be used but the terminal might still answer for images.
  // It is not where the kind of graphics is already known or asked for, on the Linux console, or
  // where NO_COLOR alone rules colour out. A non-empty NO_COLOR also gives up kitty images; an
  // empty one counts as unset, and colours named on the command line win over it.
  const Case cases[] = {
      {"xterm-256color", {"TERM=xterm-256color"}, {}, Graphics::symbols, Colours::full, true},
      {"xterm", {"TERM=xterm"}, {}, Graphics::symbols, Colours::c256, true},
      {"COLORTERM",
       {"TERM=xterm", "COLORTERM=truecolor"},
       {},
       Graphics::symbols,
       Colours::full,
       true},
      {"kitty", {"TERM=xterm-kitty"}, {}, Graphics::kitty, Colours::full, false},
      {"iTerm2",
       {"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"},
       {},
       Graphics::iterm,
       Colours::full,
       false},
      {"mlterm", {"TERM=mlterm"}, {}, Graphics::sixel, Colours::c256, false},
      {"linux console", {"TERM=linux"}, {}, Graphics::symbols, Colours::c16, false},
      {"NO_COLOR", {"TERM=xterm-kitty", "NO_COLOR=1"}, {}, Graphics::symbols, Colours::none, false},
      {"empty NO_COLOR",
       {"TERM=xterm-256color", "NO_COLOR="},
       {},
       Graphics::symbols,
       Colours::full,
       true},
      {"NO_COLOR and --colors",
       {"TERM=xterm", "NO_COLOR=1"},
       sixteen,
       Graphics::symbols,
       Colours::c16,
       true},
      {"--graphics", {"TERM=xterm-256color"}, sixel, Graphics::sixel, Colours::full, false},
  };
  for (const Case& c : cases) {
    Caps caps;
    std::string error;
    ASSERT_TRUE(detect_in(c.env, caps, error, c.options)) << c.name << ": " << error;
    EXPECT_EQ(caps.graphics, c.graphics) << c.name;
    EXPECT_EQ(caps.colours, c.colours) << c.name;
    EXPECT_EQ(caps.probe, c.probe) << c.name;
  }
  Caps caps;
  std::string error;
  ASSERT_TRUE(detect_in({"TERM=xterm"}, caps, error, {}, false));
  EXPECT_FALSE(caps.utf8);
}

// Inside tmux: images through its passthrough where it is on, to the
// terminal its client runs in; cells otherwise.
TEST(TerminalDetect, InsideTmuxImagesOnlyThroughItsPassthrough) {
  using platform::term::Tmux;
  // Tmux holds whether passthrough is on and the terminal type its client runs in. `forced_sixel`
  // stands for the option on the command line.
  struct Case {
    const char* name;
    std::vector<std::string> env;
    Tmux tmux;
    bool forced_sixel;
    Graphics graphics;
    bool passthrough;
  };
  // It is the TMUX variable that marks a session inside tmux. The last case lacks it, so its Tmux
  // value is ignored and TERM decides.
  const std::vector<std::string> in_tmux = {"TERM=tmux-256color", "TMUX=/tmp/tmux-0/default,1,0"};
  const Case cases[] = {
      {"passthrough on, kitty outside",
       in_tmux,
       {true, "xterm-kitty"},
       false,
       Graphics::kitty,
       true},
      {"passthrough on, mlterm outside", in_tmux, {true, "mlterm"}, false, Graphics::sixel, true},
      {"passthrough on, no images outside",
       in_tmux,
       {true, "xterm-256color"},
       false,
       Graphics::symbols,
       false},
      {"passthrough off", in_tmux, {false, ""}, false, Graphics::symbols, false},
      {"passthrough off, sixel asked for", in_tmux, {false, ""}, true, Graphics::sixel, false},
      {"passthrough on, sixel asked for", in_tmux, {true, "xterm"}, true, Graphics::sixel, true},
      {"not in tmux", {"TERM=xterm-kitty"}, {true, "mlterm"}, false, Graphics::kitty, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> vars = c.env;
    // Built by hand because detect_in() has no parameter for the tmux state. `vars` has to live as
    // long as these pointers are used.
    std::vector<char*> envp;
    for (std::string& v : vars)
      envp.push_back(v.data());
    envp.push_back(nullptr);
    platform::term::Options options;
    if (c.forced_sixel) options.graphics = Graphics::sixel;
    Caps caps;
    std::string error;
    ASSERT_TRUE(platform::term::detect(options, envp.data(), true, caps, error, &c.tmux)) << error;
    EXPECT_EQ(caps.graphics, c.graphics);
    EXPECT_EQ(caps.passthrough, c.passthrough);
    EXPECT_FALSE(caps.probe) << "tmux answers a probe itself";
  }
  // Wrapped for tmux: DCS tmux; with every ESC doubled, then ST.
  EXPECT_EQ(platform::term::tmux_wrap("\x1b_Ga=d\x1b\\"),
            "\x1bPtmux;\x1b\x1b_Ga=d\x1b\x1b\\\x1b\\");
}

// No TERM, an empty one, a dumb terminal and an unknown name must each be refused with a message
// to show the user.
TEST(TerminalDetect, TerminalsThatCannotShowAPicture) {
  for (const std::vector<std::string>& env :
       {std::vector<std::string>{}, {"TERM="}, {"TERM=dumb"}, {"TERM=no-such-terminal-anywhere"}}) {
    Caps caps;
    std::string error;
    EXPECT_FALSE(detect_in(env, caps, error)) << (env.empty() ? "unset" : env[0]);
    EXPECT_FALSE(error.empty());
  }
}

TEST(TerminalDetect, ProbeRepliesAmongOtherInput) {
  using platform::term::parse_probe_reply;
  struct Case {
    const char* name;
    std::string bytes;
    bool complete, kitty, sixel;
    std::string rest;
  };
  // The device attributes answer, ending in c, completes a reply, since terminals that ignore the
  // kitty query still send it. Sixel needs an attribute that is exactly 4, so 14 and 42 do not
  // count. Bytes belonging to no answer come back in `rest`, as keys typed meanwhile, and so does
  // an unfinished answer, to be joined with the next read.
  const Case cases[] = {
      {"kitty and sixel", "\x1b_Gi=31;OK\x1b\\\x1b[?62;4c", true, true, true, ""},
      {"kitty refusing", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62c", true, false, false, ""},
      {"VT340", "\x1b[?63;1;2;4;6;9;15;22c", true, false, true, ""},
      {"4 only as a whole number", "\x1b[?64;14;42c", true, false, false, ""},
      {"not all here yet", "\x1b[?64;4", false, false, false, "\x1b[?64;4"},
      {"keys around it", "a\x1b[?1;2cb", true, false, false, "ab"},
      {"unanswered", "", false, false, false, ""},
  };
  for (const Case& c : cases) {
    const auto reply = parse_probe_reply(c.bytes);
    EXPECT_EQ(reply.complete, c.complete) << c.name;
    EXPECT_EQ(reply.kitty, c.kitty) << c.name;
    EXPECT_EQ(reply.sixel, c.sixel) << c.name;
    EXPECT_EQ(reply.rest, c.rest) << c.name;
  }
}

TEST(TerminalDetect, OptionValues) {
  int columns = 0, rows = 0;
  EXPECT_TRUE(platform::term::parse_size("80x24", columns, rows));
  EXPECT_EQ(columns, 80);
  EXPECT_EQ(rows, 24);
  // The whole string has to match and both numbers must be positive; a valid start such as 80x24
  // in "80x24x" is not enough.
  for (const char* bad : {"80x", "x24", "0x24", "80x24x", "80*24", "-1x5", ""})
    EXPECT_FALSE(platform::term::parse_size(bad, columns, rows)) << bad;
  // `g` has no value until parsing succeeds, so the comparison stands behind the && and is skipped
  // on failure. Names are matched in lower case only.
  Graphics g;
  Colours c;
  EXPECT_TRUE(platform::term::parse_graphics("iterm", g) && g == Graphics::iterm);
  EXPECT_FALSE(platform::term::parse_graphics("Sixel", g));
  EXPECT_TRUE(platform::term::parse_colours("256", c) && c == Colours::c256);
  EXPECT_FALSE(platform::term::parse_colours("24bit", c));
}

}  // namespace

namespace {

using platform::term::Graphics;
using platform::term::ImageEncoder;

// A picture of every colour of the title scene in stripes, a lone pixel of
// each and a star field.
std::vector<std::uint32_t> test_picture(int seed) {
  // FF5555 stands in the table twice, so a picture has at most fifteen different colours and fits
  // the sixteen that a sixel image may use.
  static constexpr std::uint32_t kColours[16] = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xFF5555, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  std::vector<std::uint32_t> rgba(320 * 200);
  std::mt19937 random(static_cast<unsigned>(seed));
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      rgba[y * 320 + x] = 0xFF000000 | kColours[(x / 20 + y / 50) % 16];
  // Scatters single pixels, some of which may fall on their own colour. The generator's raw output
  // is used, which the standard fixes, so a seed gives the same picture with every library.
  for (int k = 0; k < 300; ++k)
    rgba[random() % rgba.size()] = 0xFF000000 | kColours[random() % 16];
  return rgba;
}

// The pixels of one sixel image (DCS ... q, raster attributes, colour
// definitions in percent, bands), as 0xRRGGBB with each percentage taken
// back to 0..255.
std::vector<std::uint32_t> decode_sixel(const std::string& image, int& width, int& height) {
  // Reads the size from the raster attributes and then replays the drawing commands. The checks in
  // here are EXPECT and not ASSERT because GoogleTest's fatal assertions work only in functions
  // that return void.
  std::size_t i = image.find("\"1;1;");
  EXPECT_NE(i, std::string::npos);
  EXPECT_EQ(std::sscanf(image.c_str() + i, "\"1;1;%d;%d", &width, &height), 2);
  // The fill is no 24-bit colour, so a pixel that no band paints cannot pass for a painted one.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0xDEADBEEF);
  std::uint32_t registers[256] = {};
  std::uint32_t pen = 0;
  int x = 0, band = 0;
  for (i = image.find('#', i); i < image.size(); ++i) {
    const char c = image[i];
    if (c == '#') {
      int n = 0, r = 0, g = 0, b = 0, used = 0;
      // Four numbers mean a definition, as in "#3;2;67;33;0"; a bare "#3" selects the pen. %n
      // stores the length read and does not count in the result.
      if (std::sscanf(image.c_str() + i, "#%d;2;%d;%d;%d%n", &n, &r, &g, &b, &used) == 4) {
        const auto back = [](int percent) {
          return static_cast<std::uint32_t>((percent * 255 + 50) / 100);
        };
        registers[n] = back(r) << 16 | back(g) << 8 | back(b);
      } else {
        EXPECT_EQ(std::sscanf(image.c_str() + i, "#%d%n", &n, &used), 1);
        pen = registers[n];
      }
      // One less than the length, because the loop's own ++i takes the last step.
      i += used - 1;
    } else if (c == '$') {
      // Returns to the left edge of the same band, so the next colour is laid over the same six
      // rows.
      x = 0;
    } else if (c == '-') {
      x = 0;
      band += 6;
    } else if (c == '!' || (c >= 63 && c <= 126)) {
      // A repeat such as "!12~" draws the character after the number twelve times. Adding `used`
      // moves i onto that character, so one piece of code below serves both forms.
      int run = 1, used = 0;
      if (c == '!') {
        EXPECT_EQ(std::sscanf(image.c_str() + i, "!%d%n", &run, &used), 1);
        i += used;
      }
      // Subtracting 63 leaves six bits, the lowest being the top row: '~' is 126, giving 63 and
      // all six pixels. Clear bits leave what an earlier colour painted, and pixels beyond the
      // image are dropped.
      const int bits = image[i] - 63;
      for (int k = 0; k < run; ++k, ++x)
        for (int row = 0; row < 6; ++row)
          if (bits >> row & 1 && x < width && band + row < height)
            pixels[static_cast<std::size_t>(band + row) * width + x] = pen;
    } else if (c == '\x1b') {
      break;
    }
  }
  return pixels;
}

// Each image pixel shows its screen pixel: sixel in exactly the screen's
// colours, kitty in the same colours after each edit.
TEST(TerminalImage, SixelShowsEveryPixelInTheScreensColours) {
  const std::vector<std::uint32_t> rgba = test_picture(1);
  const Layout layout = fit_layout(80, 24);
  ImageEncoder encoder(Graphics::sixel);
  const std::string out = encoder.encode(rgba, layout, 9, 18);
  ASSERT_EQ(out.rfind("\x1b[1;", 0), 0u) << "the cursor at the picture first";
  int width = 0, height = 0;
  const std::vector<std::uint32_t> pixels = decode_sixel(out, width, height);
  EXPECT_EQ(width, layout.width * 9);
  // Sixels come in bands of six rows, so the encoder must choose a height made of whole bands.
  EXPECT_EQ(height % 6, 0);
  int defined = 0;
  for (std::size_t at = out.find(";2;"); at != std::string::npos; at = out.find(";2;", at + 1))
    ++defined;
  EXPECT_LE(defined, 16);
  // Registers hold whole percentages: AA is 67 %, which a terminal shows
  // as AB.
  const auto as_percent = [](std::uint32_t c) {
    // Takes each channel to a rounded percentage and back, as decode_sixel() does: AA is 170,
    // (17000 + 127) / 255 is 67, and (67 * 255 + 50) / 100 is 171, AB. Comparing with the raw
    // colour would fail.
    std::uint32_t out = 0;
    for (const int shift : {16, 8, 0}) {
      const std::uint32_t percent = (((c >> shift) & 0xFF) * 100 + 127) / 255;
      out |= (percent * 255 + 50) / 100 << shift;
    }
    return out;
  };
  // Finds the screen pixel under each image pixel by integer scaling, rounding down. The encoder
  // has to scale the same way, or pixels along the stripe edges differ.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      ASSERT_EQ(pixels[static_cast<std::size_t>(y) * width + x],
                as_percent(rgba[(y * 200 / height) * 320 + x * 320 / width] & 0xFFFFFF))
          << x << "," << y;
}

// The kitty commands of `out` applied to `canvas` (RGB of the image):
// a=T sets it whole, a=f replaces the rectangle at x, y.  Returns the
// number of pixels the edits carried.
std::size_t apply_kitty(const std::string& out, std::vector<std::uint32_t>& canvas, int& width,
                        int& height) {
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Counts pixels of edits alone; a complete image adds nothing, so the callers can expect 0 when
  // it is placed anew.
  std::size_t carried = 0;
  std::string keys, payload;
  for (std::size_t at = 0; (at = out.find("\x1b_G", at)) != std::string::npos;) {
    const std::size_t semi = out.find(';', at), end = out.find("\x1b\\", at);
    EXPECT_LT(semi, end);
    const std::string these = out.substr(at + 3, semi - at - 3);
    // A long image is sent in several chunks and the first one alone carries the full keys. They
    // are kept while the later chunks add only payload.
    if (these.find("a=") != std::string::npos) keys = these;
    payload += out.substr(semi + 1, end - semi - 1);
    at = end + 2;
    if (these.find("m=1") != std::string::npos) continue;  // more to come
    const auto key = [&](const char* name) {
      // The comma put in front makes the search match whole key names, also for the first key. It
      // also shifts positions by one, so k is where the name starts in `keys` itself, and the
      // value follows the name and its equals sign. A missing key gives -1.
      const std::size_t k = ("," + keys).find("," + std::string(name) + "=");
      return k == std::string::npos ? -1 : std::atoi(keys.c_str() + k + std::strlen(name) + 1);
    };
    if (keys.find("a=T") == 0 || keys.find("a=f") == 0) {
      EXPECT_NE(keys.find("o=z"), std::string::npos) << keys;
      std::vector<std::uint8_t> packed;
      // Decodes base64: every digit adds six bits, and a byte is taken off as soon as eight are
      // there. After two digits count is 12, so the shift is 4 and four bits remain. Older bits
      // fall off the top of the unsigned value unharmed, because their bytes are already out.
      unsigned bits = 0;
      int count = 0;
      for (const char c : payload) {
        if (c == '=') break;
        bits = bits << 6 | static_cast<unsigned>(kDigits.find(c));
        if ((count += 6) >= 8) packed.push_back(static_cast<std::uint8_t>(bits >> (count -= 8)));
      }
      const int w = key("s"), h = key("v");
      std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
      // On entry this is the room available and on return the length unpacked. It must still
      // match, or the size keys and the data disagree.
      uLongf size = rgb.size();
      EXPECT_EQ(uncompress(rgb.data(), &size, packed.data(), packed.size()), Z_OK);
      EXPECT_EQ(size, rgb.size());
      const bool whole = keys.find("a=T") == 0;
      if (whole) {
        width = w;
        height = h;
        canvas.assign(static_cast<std::size_t>(w) * h, 0);
      }
      // An edit's position is in image pixels, not in cells or screen pixels.
      const int x0 = whole ? 0 : key("x"), y0 = whole ? 0 : key("y");
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
          canvas[static_cast<std::size_t>(y0 + y) * width + x0 + x] =
              std::uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
        }
      if (!whole) carried += static_cast<std::size_t>(w) * h;
    }
    // The next command starts with an empty payload; chunks with more to come skip this line
    // through the continue above.
    payload.clear();
  }
  return carried;
}

// One encoder and one canvas go through the whole test, since the encoder remembers what it last
// sent and the canvas plays the terminal's copy of it.
TEST(TerminalImage, KittyPlacesOnceThenSendsOnlyTheRectangleThatChanged) {
  std::vector<std::uint32_t> rgba = test_picture(2);
  const Layout layout = fit_layout(120, 40);
  ImageEncoder encoder(Graphics::kitty);
  std::vector<std::uint32_t> canvas;
  int width = 0, height = 0;
  // Captures by reference, so it always compares with the present picture and size. Its assertions
  // leave the lambda, not the test.
  const auto expect_canvas = [&] {
    ASSERT_EQ(canvas.size(), static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(canvas[static_cast<std::size_t>(y) * width + x],
                  rgba[(y * 200 / height) * 320 + x * 320 / width] & 0xFFFFFF)
            << x << "," << y;
  };
  EXPECT_EQ(apply_kitty(encoder.encode(rgba, layout, 9, 18), canvas, width, height), 0u);
  EXPECT_EQ(width, 640);
  expect_canvas();
  EXPECT_EQ(encoder.encode(rgba, layout, 9, 18), "") << "nothing changed, nothing sent";
  // Two pixels change: only the rectangle between them goes.
  rgba[10 * 320 + 20] = 0xFFFFFFFF;
  // The changed pixels are (20, 10) and (25, 12), a box of 6 by 3 screen pixels. The image is
  // drawn at twice the size both ways, so the edit must carry 12 * 6 = 72 pixels.
  rgba[12 * 320 + 25] = 0xFF123456;
  const std::size_t carried =
      apply_kitty(encoder.encode(rgba, layout, 9, 18), canvas, width, height);
  EXPECT_EQ(carried, std::size_t{6 * 2 * 3 * 2});
  expect_canvas();
  // Forgotten (a cleared terminal): placed anew.
  encoder.forget();
  const std::string again = encoder.encode(rgba, layout, 9, 18);
  EXPECT_NE(again.find("a=T"), std::string::npos);
  EXPECT_EQ(apply_kitty(again, canvas, width, height), 0u);
  expect_canvas();
}
// The on-screen display goes into what is drawn: into an image in colours
// the picture can take (at most 16 for sixel), into cells as characters.
TEST(TerminalOsd, DrawnWithThePictureInColoursItCanTake) {
  // Lists the different colours in sorted order, so two lists can be compared directly. The linear
  // search is enough for the few colours used here.
  const auto colours_of = [](const std::vector<std::uint32_t>& rgba) {
    std::vector<std::uint32_t> seen;
    for (const std::uint32_t p : rgba)
      if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
    std::sort(seen.begin(), seen.end());
    return seen;
  };
  struct Case {
    const char* what;
    std::vector<std::uint32_t> colours;  // of the picture, in stripes
    std::uint32_t ink, paper;
  };
  std::vector<std::uint32_t> sixteen;  // neither yellow nor black among them
  // Greys from 0F0F0F to F0F0F0. They use up the limit of sixteen, so the text cannot bring in
  // yellow and black and has to borrow the brightest and darkest grey.
  for (std::uint32_t k = 1; k <= 16; ++k)
    sixteen.push_back(0xFF000000u | k * 0x0F0F0Fu);
  const Case cases[] = {
      {"few colours: yellow on black", {0xFF555555u, 0xFF0000AAu}, 0xFFFFFF55u, 0xFF000000u},
      {"sixteen: the brightest on the darkest", sixteen, 0xFFF0F0F0u, 0xFF0F0F0Fu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint32_t> rgba(320 * 200);
    for (std::size_t k = 0; k < rgba.size(); ++k)
      rgba[k] = c.colours[(k % 320) / 20 % c.colours.size()];
    const std::vector<std::uint32_t> before = rgba;
    platform::term::osd_over_image("volume 90 %", rgba);
    // The picture's own colours must survive and nothing but ink and paper may join them: two
    // colours become four, sixteen stay sixteen.
    std::vector<std::uint32_t> want = colours_of(before);
    for (const std::uint32_t extra : {c.ink, c.paper})
      if (std::find(want.begin(), want.end(), extra) == want.end()) want.push_back(extra);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(colours_of(rgba), want);
    EXPECT_LE(colours_of(rgba).size(), 16u);
    int ink = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const std::uint32_t p = rgba[y * 320 + x];
        // Where the text falls on a stripe of its own colour nothing changes, so the ink counted
        // below is a lower bound.
        if (p == before[y * 320 + x]) continue;
        // The message has 11 characters of 8 pixels; with 8 pixels on either side it ends before
        // column 104, and it ends before row 24.
        EXPECT_TRUE(x < 8 + 11 * 8 + 8 && y < 8 + 16) << "changed far off at " << x << "," << y;
        ink += p == c.ink;
      }
    EXPECT_GT(ink, 11 * 10) << "the letters";
    std::vector<std::uint32_t> same = before;
    platform::term::osd_over_image("", same);
    EXPECT_EQ(same, before) << "nothing to say draws nothing";
  }

  // Cells: " text " from the second column of the top row, cut at the edge.
  Frame frame{12, 3, std::vector<Cell>(36, Cell{0x123456, 0x654321, 0, 0})};
  platform::term::osd_over_cells("muted", frame);
  // Shows the row as text, with a dot where a cell has no character. The blanks around the word
  // are real glyphs, so they appear as spaces and cover the picture.
  std::string top;
  for (int x = 0; x < 12; ++x)
    top += frame.at(x, 0).glyph ? static_cast<char>(frame.at(x, 0).glyph) : '.';
  EXPECT_EQ(top, ". muted ....");
  EXPECT_EQ(frame.at(2, 0), (Cell{0xFFFF55, 0x000000, 'm', 0}));
  for (int x = 0; x < 12; ++x)
    EXPECT_EQ(frame.at(x, 1).glyph, 0) << "the second row is the picture's";
  // The blank takes column 1, p column 2 and a column 3; the rest must be cut off without writing
  // past the row or growing the frame.
  Frame narrow{4, 1, std::vector<Cell>(4)};
  platform::term::osd_over_cells("paused - muted", narrow);
  EXPECT_EQ(narrow.cells.size(), 4u);
  EXPECT_EQ(narrow.at(3, 0).glyph, 'a');
}

}  // namespace
