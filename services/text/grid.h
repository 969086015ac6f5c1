// The cursor, wrap, line-end and scroll rules of a text grid of 25 rows,
// shared by the graphics screen (40 columns) and the starting display.
//
// A Grid provides:
//   int columns() const;                          cells per row
//   void draw(int row, int column, std::uint8_t);  one character into a cell
//   void new_row();                                the cursor went to a new row
//   void scroll();                                 rows 2..24 up by one, row 24 blank
// new_row() comes first when a move to a new row also scrolls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/screen/screen.h"

namespace text::detail {

using screen::TextCursor;

inline constexpr int kRows = 25;
inline constexpr int kLastScrollRow = 24;  // the scroll window is rows 1..24; row 25 never moves

template <class Grid>
void carry_out_deferred_wrap(Grid& grid, TextCursor& cursor) {
  if (cursor.column != 0) return;
  grid.new_row();
  grid.scroll();
  cursor.row = kLastScrollRow;
  cursor.column = 1;
}

template <class Grid>
void end_line(Grid& grid, TextCursor& cursor) {
  carry_out_deferred_wrap(grid, cursor);
  cursor.column = 1;
  grid.new_row();
  if (++cursor.row > kLastScrollRow) {
    cursor.row = kLastScrollRow;
    grid.scroll();
  }
}

template <class Grid>
void print(Grid& grid, TextCursor& cursor, std::string_view text) {
  const auto n = static_cast<std::ptrdiff_t>(text.size());
  const int columns = grid.columns();
  if (n == 0) return;  // a deferred wrap stays deferred
  // A text that fits on a line but not into the rest of this one starts on
  // the next row; a longer one starts where the cursor stands.
  if (cursor.column + n - 1 > columns && n <= columns) end_line(grid, cursor);
  carry_out_deferred_wrap(grid, cursor);
  for (std::ptrdiff_t k = 0; k < n; ++k) {
    grid.draw(cursor.row, cursor.column, static_cast<std::uint8_t>(text[k]));
    if (++cursor.column <= columns) continue;
    cursor.column = 1;
    if (++cursor.row <= kLastScrollRow) {
      grid.new_row();
      continue;
    }
    cursor.row = kLastScrollRow;
    if (k + 1 < n) {
      grid.new_row();
      grid.scroll();
    } else {
      cursor.column = 0;  // deferred: the next output that draws or ends a line scrolls
    }
  }
}

}  // namespace text::detail
