/*
 * Keeps a copy of the display's cells and builds the terminal's bytes in step with it. print() and
 * end_line() wrap the console and an empty string in a short-lived ConsoleGrid, let the detail
 * routines work on it with the cursor, and return the collected string.
 */
#include "services/text/console.h"

#include <algorithm>
#include <stdexcept>

#include "services/state.h"
#include "services/text/grid.h"

namespace text {

// The console's cells, collecting the stream for the terminal.
struct ConsoleGrid {
  TextConsole& console;
  std::string& out;

  int columns() const { return console.columns_; }

  ConsoleCell* row_cells(int row) {
    return console.cells_.data() + static_cast<std::size_t>(row - 1) * console.columns_;
  }

  void draw(int row, int column, std::uint8_t c) {
    // A position outside the grid leaves both the cells and the stream untouched, so the two stay
    // in step.
    if (row < 1 || row > TextConsole::kRows || column < 1 || column > console.columns_) return;
    row_cells(row)[column - 1] = {c, console.foreground_, console.background_};
    out += static_cast<char>(c);
  }

  void new_row() { out += '\n'; }

  // Rows 2..24 up by one; row 24 becomes spaces in the current colours.
  void scroll() {
    // Copying forward suits this overlap, since the target starts before the source. Row 25 stays
    // put, and nothing is added to the stream.
    std::copy(row_cells(2), row_cells(detail::kLastScrollRow + 1), row_cells(1));
    std::fill(row_cells(detail::kLastScrollRow), row_cells(detail::kLastScrollRow + 1),
              ConsoleCell{' ', console.foreground_, console.background_});
  }
};

const ConsoleCell& TextConsole::cell(int row, int column) const {
  if (row < 1 || row > kRows || column < 1 || column > columns_)
    throw std::out_of_range("TextConsole::cell: no such cell");
  return cells_[static_cast<std::size_t>(row - 1) * columns_ + (column - 1)];
}

void TextConsole::locate(std::optional<int> row, std::optional<int> column, core::CallSite site) {
  // Both values are checked before either is stored, so a bad column fails with the row not yet
  // moved.
  if (row && (*row < 1 || *row > kRows)) core::fail(core::code::argument, site);
  if (column && (*column < 1 || *column > columns_)) core::fail(core::code::argument, site);
  if (row) cursor_.row = *row;
  if (column) cursor_.column = *column;
}

void TextConsole::set_colours(int foreground, int background) {
  foreground_ = static_cast<std::uint8_t>(foreground & 15);
  background_ = static_cast<std::uint8_t>(background & 15);
}

std::string TextConsole::print(std::string_view text) {
  std::string out;
  ConsoleGrid grid{*this, out};
  detail::print(grid, cursor_, text);
  return out;
}

std::string TextConsole::end_line() {
  std::string out;
  ConsoleGrid grid{*this, out};
  detail::end_line(grid, cursor_);
  return out;
}

TextConsole& starting_console() {
  return services::state().console;
}

}  // namespace text
