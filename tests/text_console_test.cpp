// The starting display's console: the cursor and wrap rules on a grid of
// 80 (or 40) columns, the cells it keeps and the stream for the terminal.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/failure.h"
#include "services/text/console.h"

namespace {

using text::ConsoleCell;
using text::TextConsole;

// Reads the cells back as one character per column, using the 1-based columns that cell() takes.
// The string is always as long as the console is wide, so an expected row has to be padded with
// spaces to 80 or 40 characters.
std::string row_text(const TextConsole& console, int row) {
  std::string s;
  for (int column = 1; column <= console.columns(); ++column)
    s += static_cast<char>(console.cell(row, column).character);
  return s;
}

std::string spaces(int n) {
  return std::string(n, ' ');
}

// One print ("P:text") or line end ("E") after another; the stream of all.
std::string run(TextConsole& console, const std::vector<std::string>& steps) {
  std::string out;
  // "E" is matched whole and anything else loses its first two characters, so "P:" alone prints an
  // empty string. A step of fewer than two characters other than "E" would make substr throw.
  for (const std::string& step : steps)
    out += step == "E" ? console.end_line() : console.print(step.substr(2));
  return out;
}

TEST(TextConsole, StreamAndCursor) {
  const std::string s80(80, 'a');
  const std::string s81 = std::string(80, 'a') + "b";
  struct Case {
    const char* name;
    int columns, row, column;
    std::vector<std::string> steps;
    std::string stream;
    // An end_column of 0 means the last column was filled and the wrap is still pending: the row
    // has not moved and no newline has been sent yet.
    int end_row, end_column;
  };
  // Text that fits on a line but not in the rest of this one moves down whole: from column 75 only
  // 6 places are left for 10 characters, so a newline comes first and the cursor ends at 11. Text
  // longer than a line starts in place: 81 characters from column 5 put 76 on row 2 and 5 on row
  // 3, leaving column 6. A pending wrap is paid by the next print or line end, which is why x at
  // column 80 followed by a line end gives two newlines.
  const Case cases[] = {
      {"short print", 80, 1, 1, {"P:Error 53"}, "Error 53", 1, 9},
      {"line end", 80, 3, 9, {"E"}, "\n", 4, 1},
      {"failure report",
       80,
       5,
       1,
       {"E", "P:Error 53 at pgm-ctr: 12"},
       "\nError 53 at pgm-ctr: 12",
       6,
       24},
      {"full line wraps, then an empty row", 80, 1, 1, {"P:" + s80, "E"}, s80 + "\n\n", 3, 1},
      {"longer than a line starts in place",
       80,
       2,
       5,
       {"P:" + s81},
       s81.substr(0, 76) + "\n" + s81.substr(76),
       3,
       6},
      {"fits a line but not the rest", 80, 2, 75, {"P:0123456789"}, "\n0123456789", 3, 11},
      {"40 columns: the same rule", 40, 2, 35, {"P:0123456789"}, "\n0123456789", 3, 11},
      {"deferred wrap then line end", 80, 24, 80, {"P:x", "E"}, "x\n\n", 24, 1},
      {"deferred wrap stays without output", 80, 24, 80, {"P:x", "P:"}, "x", 24, 0},
      {"deferred wrap then print", 80, 25, 80, {"P:x", "P:y"}, "x\ny", 24, 2},
      {"line end from row 25", 80, 25, 3, {"E"}, "\n", 24, 1},
      {"control bytes are characters", 80, 1, 1, {"P:\a\r\t"}, "\a\r\t", 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextConsole console(c.columns);
    console.locate(c.row, c.column);
    EXPECT_EQ(run(console, c.steps), c.stream);
    EXPECT_EQ(console.cursor().row, c.end_row);
    EXPECT_EQ(console.cursor().column, c.end_column);
  }
}

// Rows 1 to 24 scroll and row 25 stands apart. The x fills column 80 of row 24 and leaves a wrap
// pending, so the single end_line first scrolls for the wrap and then for itself. That takes x
// from row 24 to row 22 and "second" from row 2 through row 1 and off the grid.
TEST(TextConsole, CellsFollowTheScrollWindow) {
  TextConsole console(80);
  console.locate(1, 1);
  console.print("top");
  console.locate(2, 1);
  console.print("second");
  console.locate(25, 1);
  console.print("bottom");
  console.locate(24, 80);
  console.print("x");
  console.end_line();  // scrolls twice
  EXPECT_EQ(row_text(console, 22), spaces(79) + "x");
  EXPECT_EQ(row_text(console, 23), spaces(80));
  EXPECT_EQ(row_text(console, 24), spaces(80));
  EXPECT_EQ(row_text(console, 25), "bottom" + spaces(74));  // row 25 never moves
  EXPECT_EQ(row_text(console, 1), spaces(80));              // "second" went up, then out
}

TEST(TextConsole, CellsTakeTheCurrentColoursAndScrollFillsWithThem) {
  TextConsole console(40);
  console.locate(24, 1);
  console.set_colours(14, 1);
  console.print("A");
  EXPECT_EQ(console.cell(24, 1), (ConsoleCell{'A', 14, 1}));
  EXPECT_EQ(console.cell(24, 2), (ConsoleCell{' ', 7, 0}));  // untouched
  // The colour 23 is stored in the new cells as 7: the 16 is dropped before a scroll fills row 24.
  // The A printed earlier keeps its own 14 on 1 as it moves up.
  console.set_colours(7 + 16, 4);
  console.end_line();
  EXPECT_EQ(console.cell(23, 1), (ConsoleCell{'A', 14, 1}));
  for (int column = 1; column <= 40; ++column)
    EXPECT_EQ(console.cell(24, column), (ConsoleCell{' ', 7, 4})) << column;
  EXPECT_EQ(console.cell(25, 1), (ConsoleCell{' ', 7, 0}));
}

// The column limit comes from the console's own width, even when the row is left out: 41 passes on
// 80 columns and fails on 40.
TEST(TextConsole, LocateChecksAgainstItsOwnColumns) {
  struct Case {
    int columns;
    std::optional<int> row, column;
    bool accepted;
  };
  const Case cases[] = {
      {80, 25, 80, true},
      {80, 1, 81, false},
      {80, 0, 1, false},
      {80, 26, 1, false},
      {40, 1, 40, true},
      {40, 1, 41, false},
      {40, std::nullopt, 41, false},
      {80, std::nullopt, 41, true},
  };
  for (const Case& c : cases) {
    TextConsole console(c.columns);
    // A known position set first, so that a refused locate can be shown to leave the column at 4.
    console.locate(3, 4);
    bool failed = false;
    try {
      console.locate(c.row, c.column);
    } catch (const core::Failure& f) {
      failed = true;
      EXPECT_EQ(f.code, core::code::argument);
    }
    EXPECT_EQ(!failed, c.accepted) << c.columns << " columns, column " << c.column.value_or(0);
    if (failed) {
      EXPECT_EQ(console.cursor().column, 4);
    }
  }
}

// A bad width or an off-grid cell throws a standard exception, unlike locate, which reports a bad
// position as a core::Failure.
TEST(TextConsole, RefusesAGridWithoutColumnsAndCellsOffIt) {
  EXPECT_THROW(TextConsole(0), std::invalid_argument);
  EXPECT_THROW(TextConsole(256), std::invalid_argument);
  const TextConsole console(80);
  EXPECT_THROW(console.cell(26, 1), std::out_of_range);
  EXPECT_THROW(console.cell(1, 81), std::out_of_range);
}

TEST(TextConsole, StartingConsoleHas80Columns) {
  EXPECT_EQ(text::starting_console().columns(), 80);
}

}  // namespace
