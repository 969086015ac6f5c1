/*
 * Draws text into the pixels of the graphics screen and provides length and substring operations
 * on texts. print_text and end_print_line wrap the screen in a ScreenGrid and pass it to the rules
 * in grid.h, which call back its draw and scroll. The cursor is kept in the screen, so its
 * position and a deferred wrap (column 0) last from one call to the next.
 */
#include "services/text/text.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "services/screen/screen.h"
#include "services/text/font.h"
#include "services/text/grid.h"

namespace text {
namespace {

constexpr int kColumns = 40;
constexpr int kCell = 8;

// The 40 x 25 cells of the graphics screen.
struct ScreenGrid {
  screen::Screen& s;

  int columns() const { return kColumns; }

  // All 64 pixels of the cell: glyph pixels in the foreground colour, the
  // rest index 0.
  void draw(int row, int column, std::uint8_t c) {
    if (row < 1 || row > detail::kRows || column < 1 || column > kColumns) return;
    const std::uint8_t fg = s.foreground_colour & 15;
    const int x0 = kCell * (column - 1);
    const int y0 = kCell * (row - 1);
    for (int k = 0; k < kCell; ++k) {
      const std::uint8_t bits = font8x8[c][k];
      for (int b = 0; b < kCell; ++b)
        s.set(x0 + b, y0 + k, (bits >> (7 - b)) & 1 ? fg : std::uint8_t{0});
    }
  }

  void new_row() {}

  // Pixel rows 8..191 up to 0..183; 184..191 become 0; 192..199 stay.
  void scroll() {
    constexpr int kWindowEnd = kCell * detail::kLastScrollRow;  // 192
    std::uint8_t* p = s.pixels.data();
    // The two ranges overlap, which memmove allows and memcpy does not.
    std::memmove(p, p + kCell * screen::kWidth, (kWindowEnd - kCell) * screen::kWidth);
    std::fill(p + (kWindowEnd - kCell) * screen::kWidth, p + kWindowEnd * screen::kWidth,
              std::uint8_t{0});
  }
};

}  // namespace

void locate_cursor(std::optional<int> row, std::optional<int> column, CallSite site) {
  if (row && (*row < 1 || *row > detail::kRows)) core::fail(core::code::argument, site);
  if (column && (*column < 1 || *column > kColumns)) core::fail(core::code::argument, site);
  screen::TextCursor& cursor = screen::the_screen().text_cursor;
  // Both values are checked before either is stored, so a failing call leaves the cursor unmoved.
  if (row) cursor.row = *row;
  if (column) cursor.column = *column;
}

void print_text(std::string_view text, CallSite site) {
  if (text.size() > kMaxTextLength) core::fail(core::code::text_too_long, site);
  screen::Screen& s = screen::the_screen();
  ScreenGrid grid{s};
  detail::print(grid, s.text_cursor, text);
}

void end_print_line() {
  screen::Screen& s = screen::the_screen();
  ScreenGrid grid{s};
  detail::end_line(grid, s.text_cursor);
}

int text_length(std::string_view text) {
  return static_cast<int>(text.size());
}

Text mid_text(std::string_view text, int start, int count, CallSite site) {
  if (start < 1 || count < 0) core::fail(core::code::argument, site);
  const auto length = static_cast<std::ptrdiff_t>(text.size());
  // For a text of 5, start 4 leaves 2 characters and start 9 gives -3, raised to 0.
  const std::ptrdiff_t available = std::max<std::ptrdiff_t>(0, length - start + 1);
  const std::ptrdiff_t n = std::min<std::ptrdiff_t>(count, available);
  // The limit applies to the part taken, not to `text` itself.
  if (n > kMaxTextLength) core::fail(core::code::text_too_long, site);
  try {
    // With nothing to take the position is 0, because substr throws when it lies past the end.
    return Text(
        text.substr(n > 0 ? static_cast<std::size_t>(start - 1) : 0, static_cast<std::size_t>(n)));
  } catch (const std::bad_alloc&) {
    core::fail(core::code::out_of_memory, site);
  }
}

}  // namespace text
