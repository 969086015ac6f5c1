// Text in the display present at program start (the terminal that started
// the program): the cursor, wrap, line-end and scroll rules of the graphics
// screen's text on a grid of 25 rows of `columns` cells.  Printing returns
// the bytes to write to the terminal: the printed characters (code page 437)
// and "\n" whenever the cursor goes to a new row, by a line end or a wrap.
// A printed byte 0x0A therefore reads as a line end in the stream.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "services/screen/screen.h"

namespace text {

struct ConsoleCell {
  std::uint8_t character = ' ';
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool operator==(const ConsoleCell&) const = default;
};

class TextConsole {
 public:
  static constexpr int kRows = 25;

  // Every cell a space in light grey on black, the cursor at row 1, column 1.
  // Throws std::invalid_argument for `columns` outside 1..255.
  explicit TextConsole(int columns = 80) : columns_(columns) {
    if (columns < 1 || columns > 255)
      throw std::invalid_argument("TextConsole: columns must lie in 1..255");
    cells_.assign(static_cast<std::size_t>(kRows) * columns_, ConsoleCell{});
  }

  int columns() const { return columns_; }
  const screen::TextCursor& cursor() const { return cursor_; }
  // The cell at row 1..25, column 1..columns().
  const ConsoleCell& cell(int row, int column) const;

  // Moves the cursor; an omitted value keeps the current one.  A row outside
  // 1..25 or a column outside 1..columns() fails with 5.
  void locate(std::optional<int> row, std::optional<int> column, core::CallSite site = {});
  // The colours of the cells printed or blanked from now on (low 4 bits).
  void set_colours(int foreground, int background);

  // Prints `text` at the cursor; returns the bytes for the terminal.
  std::string print(std::string_view text);
  // Ends the printed line; returns the bytes for the terminal.
  std::string end_line();

 private:
  friend struct ConsoleGrid;
  int columns_;
  screen::TextCursor cursor_;
  std::uint8_t foreground_ = 7;
  std::uint8_t background_ = 0;
  std::vector<ConsoleCell> cells_;  // row-major, kRows * columns_
};

// The starting display: 80 columns (part of services::state()).
TextConsole& starting_console();

}  // namespace text
