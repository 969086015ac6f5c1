// Text on the graphics screen: cursor, line fit, wrap, deferred wrap, scroll
// and the two text operations.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/failure.h"
#include "services/screen/screen.h"
#include "services/text/font.h"
#include "services/text/text.h"
#include "tests/support.h"

namespace {

using screen::the_screen;
using text::end_print_line;
using text::locate_cursor;
using text::print_text;

using test_support::failure_of;

// Whether the cell shows character c in colour fg: all 64 pixels.
bool cell_shows(int row, int column, char c, std::uint8_t fg = 15) {
  // The cast keeps bytes from 0x80 up from becoming negative indices where char is signed.
  const auto& glyph = text::font8x8[static_cast<std::uint8_t>(c)];
  for (int k = 0; k < 8; ++k)
    for (int b = 0; b < 8; ++b) {
      // Bit 7 of a glyph row is its leftmost pixel. Unset bits must be colour 0, so leftovers of
      // an earlier picture in the cell also count as a mismatch.
      const std::uint8_t want = (glyph[k] >> (7 - b)) & 1 ? fg : 0;
      // Rows and columns count from 1, pixels from 0: row 12, column 29 starts at x = 224, y = 88.
      if (the_screen().at(8 * (column - 1) + b, 8 * (row - 1) + k) != want) return false;
    }
  return true;
}

bool cell_blank(int row, int column) {
  // With colour 0 both set and unset glyph bits ask for 0, so this tests for an empty cell
  // whatever the glyph looks like.
  return cell_shows(row, column, ' ', 0);
}

bool row_blank(int row) {
  for (int column = 1; column <= 40; ++column)
    if (!cell_blank(row, column)) return false;
  return true;
}

// A fixed picture with no two rows alike, to follow what a scroll moves.
void fill_pattern() {
  for (int y = 0; y < screen::kHeight; ++y)
    for (int x = 0; x < screen::kWidth; ++x)
      the_screen().set(x, y, static_cast<std::uint8_t>((x * 7 + y * 13 + x * y) % 16));
}

// Must stay the same formula as in fill_pattern, as the tests compare the screen with it after
// drawing.
std::uint8_t pattern(int x, int y) {
  return static_cast<std::uint8_t>((x * 7 + y * 13 + x * y) % 16);
}

// 'A'..'Z', 'a'..'z', '0'..'9' repeated: every position tells its offset.
std::string numbered_text(int n) {
  // There are 62 symbols, so offsets are unique up to 61; the 40 and 41 character texts below stay
  // under that.
  static const std::string kSymbols =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (int i = 0; i < n; ++i)
    s += kSymbols[i % kSymbols.size()];
  return s;
}

class TextOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // the_screen is shared, so picture, colour and cursor are all set anew for each test.
    the_screen() = screen::Screen{};
    the_screen().mode_active = true;
    the_screen().foreground_colour = 15;
    the_screen().text_cursor = {1, 1};
    // The cases below tell characters apart by their glyphs.
    for (char c : std::string("XYZAB") + numbered_text(62))
      ASSERT_FALSE(cell_blank_glyph(c)) << "glyph of '" << c << "' is blank";
  }
  static bool cell_blank_glyph(char c) {
    for (std::uint8_t row : text::font8x8[static_cast<std::uint8_t>(c)])
      if (row != 0) return false;
    return true;
  }
};

void expect_cursor(int row, int column) {
  EXPECT_EQ(the_screen().text_cursor.row, row);
  EXPECT_EQ(the_screen().text_cursor.column, column);
}

TEST_F(TextOutput, LocateCursorChecksBothValues) {
  struct Case {
    std::optional<int> row, column;
    bool accepted;
  };
  const Case cases[] = {
      {0, 5, false},
      {26, 1, false},
      {1, 41, false},
      {1, 0, false},
      {-1, 1, false},
      {25, 40, true},
      {1, 1, true},
      {12, 29, true},
      {std::nullopt, 40, true},
      {7, std::nullopt, true},
      {std::nullopt, 41, false},
      {0, std::nullopt, false},
  };
  for (const Case& c : cases) {
    // Set again for each case, so that an omitted value shows as 3 or 4 and a refused call shows
    // as no change at all.
    the_screen().text_cursor = {3, 4};
    const auto code = failure_of([&] { locate_cursor(c.row, c.column); });
    SCOPED_TRACE(testing::Message()
                 << "row " << c.row.value_or(-99) << " column " << c.column.value_or(-99));
    if (c.accepted) {
      EXPECT_FALSE(code);
      expect_cursor(c.row.value_or(3), c.column.value_or(4));
    } else {
      EXPECT_EQ(code, core::code::argument);
      expect_cursor(3, 4);  // unchanged, the valid half included
    }
  }
}

TEST_F(TextOutput, OmittedColumnKeepsDeferredWrap) {
  locate_cursor(24, 40);
  print_text("X");
  // Column 0 marks a deferred wrap: column 40 of row 24 is filled, but the scroll waits until more
  // output comes.
  expect_cursor(24, 0);
  // Naming the row alone must not turn column 0 into a real column, nor fail because 0 would be
  // refused if passed explicitly.
  locate_cursor(24, std::nullopt);
  expect_cursor(24, 0);
}

TEST_F(TextOutput, OneCharacterThenLineEndGoesToNextRow) {
  fill_pattern();
  locate_cursor(12, 29);
  print_text("X");
  expect_cursor(12, 30);
  end_print_line();
  expect_cursor(13, 1);
  EXPECT_TRUE(cell_shows(12, 29, 'X'));
  // Nothing scrolled and nothing outside the cell changed.
  for (int y = 0; y < screen::kHeight; ++y)
    for (int x = 0; x < screen::kWidth; ++x)
      if (!(y >= 88 && y < 96 && x >= 224 && x < 232)) {
        ASSERT_EQ(the_screen().at(x, y), pattern(x, y)) << "(" << x << ", " << y << ")";
      }
}

TEST_F(TextOutput, FortyCharactersFromColumnTwoStartOnTheNextRow) {
  const std::string t = numbered_text(40);
  // From column 2 only 39 cells are left. A text of 40 does not fit there but does fit a whole
  // row, so it moves down and row 5 stays empty.
  locate_cursor(5, 2);
  print_text(t);
  EXPECT_TRUE(row_blank(5));
  for (int i = 0; i < 40; ++i)
    EXPECT_TRUE(cell_shows(6, 1 + i, t[i])) << i;
  expect_cursor(7, 1);  // the wrap after column 40 has moved it already
  end_print_line();
  expect_cursor(8, 1);  // so a line end leaves an empty row
}

TEST_F(TextOutput, FortyOneCharactersStartWhereTheCursorStands) {
  const std::string t = numbered_text(41);
  // One character more than a row can hold fits on no single row, so moving down would not help:
  // 39 characters fill row 5 from column 2 and the last two go to row 6.
  locate_cursor(5, 2);
  print_text(t);
  EXPECT_TRUE(cell_blank(5, 1));
  for (int i = 0; i < 39; ++i)
    EXPECT_TRUE(cell_shows(5, 2 + i, t[i])) << i;
  EXPECT_TRUE(cell_shows(6, 1, t[39]));
  EXPECT_TRUE(cell_shows(6, 2, t[40]));
  expect_cursor(6, 3);
}

TEST_F(TextOutput, CharacterAtRow24Column40ThenLineEndScrollsTwice) {
  locate_cursor(24, 40);
  print_text("X");
  expect_cursor(24, 0);
  EXPECT_TRUE(cell_shows(24, 40, 'X'));  // the scroll waits for the next output
  // The line end first carries out the deferred wrap, which moves the X from row 24 to 23, and
  // then its own line feed, which moves it to 22.
  end_print_line();
  EXPECT_TRUE(cell_shows(22, 40, 'X'));
  EXPECT_TRUE(row_blank(23));
  EXPECT_TRUE(row_blank(24));
  expect_cursor(24, 1);
}

TEST_F(TextOutput, EmptyTextLeavesDeferredWrapDeferred) {
  locate_cursor(24, 40);
  print_text("X");
  print_text("");
  expect_cursor(24, 0);
  EXPECT_TRUE(cell_shows(24, 40, 'X'));
}

TEST_F(TextOutput, DeferredWrapFromRow25ScrollsWindowAndKeepsRow25) {
  // Row 25 lies below the scrolling window. Filling its last cell leaves the cursor in row 24 with
  // the wrap pending, and the next character scrolls rows 1 to 24 before it is drawn.
  locate_cursor(25, 40);
  print_text("X");
  expect_cursor(24, 0);
  print_text("Y");
  EXPECT_TRUE(cell_shows(25, 40, 'X'));  // row 25 never moves
  EXPECT_TRUE(cell_shows(24, 1, 'Y'));
  EXPECT_TRUE(row_blank(23));
  expect_cursor(24, 2);
}

TEST_F(TextOutput, WrapInRow24WithMoreToComeScrollsAtOnce) {
  const std::string t = numbered_text(41);
  locate_cursor(24, 1);
  // The 41st character follows in the same call, so the wrap after column 40 is not deferred: the
  // first 40 characters move up to row 23 within the call.
  print_text(t);
  for (int i = 0; i < 40; ++i)
    EXPECT_TRUE(cell_shows(23, 1 + i, t[i])) << i;
  EXPECT_TRUE(cell_shows(24, 1, t[40]));
  for (int column = 2; column <= 40; ++column)
    EXPECT_TRUE(cell_blank(24, column)) << column;
  expect_cursor(24, 2);
}

TEST_F(TextOutput, ScrollMovesWindowUpAndBlanksRow24) {
  fill_pattern();
  locate_cursor(24, 1);
  end_print_line();
  expect_cursor(24, 1);
  for (int y = 0; y < screen::kHeight; ++y)
    for (int x = 0; x < screen::kWidth; ++x) {
      const std::uint8_t want = y < 184 ? pattern(x, y + 8) : y < 192 ? 0 : pattern(x, y);
      ASSERT_EQ(the_screen().at(x, y), want) << "(" << x << ", " << y << ")";
    }
}

TEST_F(TextOutput, CharacterReplacesItsWholeCellOnly) {
  fill_pattern();
  the_screen().foreground_colour = 9;
  locate_cursor(3, 5);
  print_text("A");
  EXPECT_TRUE(cell_shows(3, 5, 'A', 9));
  // Row 3, column 5 covers x 32 to 39 and y 16 to 23; the three pixels tested lie just outside its
  // edges.
  EXPECT_EQ(the_screen().at(31, 16), pattern(31, 16));  // left of the cell
  EXPECT_EQ(the_screen().at(40, 23), pattern(40, 23));  // right of it
  EXPECT_EQ(the_screen().at(32, 24), pattern(32, 24));  // below it

  // Drawing in colour 0 makes glyph and background alike, so the earlier A has to vanish
  // completely.
  the_screen().foreground_colour = 0;
  locate_cursor(3, 5);
  print_text("A");
  EXPECT_TRUE(cell_blank(3, 5));
}

TEST_F(TextOutput, NoByteHasAControlMeaning) {
  // Bell, carriage return, line feed and tab each draw a glyph and move the cursor one column: 3 +
  // 4 = 7.
  const std::string t = "\x07\r\n\t";
  locate_cursor(2, 3);
  print_text(t);
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(cell_shows(2, 3 + i, t[i])) << i;
  expect_cursor(2, 7);
}

TEST_F(TextOutput, TextLongerThan1006CharactersFails) {
  locate_cursor(1, 1);
  EXPECT_EQ(failure_of([] { print_text(std::string(1007, 'A')); }), core::code::text_too_long);
  // The length is checked before anything is drawn, so a refused text leaves screen and cursor as
  // they were.
  EXPECT_TRUE(row_blank(1));
  expect_cursor(1, 1);
  EXPECT_FALSE(failure_of([] { print_text(std::string(1006, 'A')); }));
}

TEST(TextOperations, MidText) {
  struct Case {
    int start, count;
    const char* result;
  };
  // A start past the end gives the empty text and a count past the end is cut: from 3, a count of
  // 5 finds only the Z.
  const Case cases[] = {
      {3, 5, "Z"}, {4, 1, ""},      {2, 0, ""},     {1, 3, "XYZ"},
      {2, 1, "Y"}, {1, 100, "XYZ"}, {30000, 2, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text::mid_text("XYZ", c.start, c.count), c.result)
        << "start " << c.start << " count " << c.count;
}

TEST(TextOperations, MidTextFailsForStartBelowOneOrNegativeCount) {
  EXPECT_EQ(failure_of([] { text::mid_text("XYZ", 0, 1); }), core::code::argument);
  EXPECT_EQ(failure_of([] { text::mid_text("XYZ", -3, 1); }), core::code::argument);
  EXPECT_EQ(failure_of([] { text::mid_text("XYZ", 1, -1); }), core::code::argument);
  // The start is checked even when the text is empty and nothing is asked for.
  EXPECT_EQ(failure_of([] { text::mid_text("", 0, 0); }), core::code::argument);
}

TEST(TextOperations, TextLengthCountsBytes) {
  EXPECT_EQ(text::text_length("PR\x8ESENTIERT"), 11);
  EXPECT_EQ(text::text_length("MORVILAND-SOFTWARE"), 18);
  // A zero byte counts like any other; the explicit 2 keeps it from ending the string early.
  EXPECT_EQ(text::text_length(std::string("\0\x3B", 2)), 2);
  EXPECT_EQ(text::text_length(""), 0);
}

}  // namespace
