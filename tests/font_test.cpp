/*
 * Checks the path from font text to compiled glyphs at three points: the parser that fills a
 * 256-glyph table, the generator program that writes a table as C++ source, and the compiled table
 * text::font8x8. The parser and generator tests build a complete font as a list of lines, change a
 * few of them, join the list and judge the outcome, where an empty string from the parser means
 * success. Their line arithmetic comes from header_line(), which holds just for the layout
 * valid_font() produces, so the two must change together. The table tests read text::font8x8
 * directly and compare it with the project's text file or with rules about how neighbouring cells
 * fit.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "services/text/font.h"
#include "services/text/fontgen/font_parse.h"

namespace {

using Lines = std::vector<std::string>;

// A valid font file: glyph c has row k = "#" at column (c + k) % 8.
Lines valid_font() {
  Lines lines = {"; test font", ""};
  for (int code = 0; code < 256; ++code) {
    char header[16];
    std::snprintf(header, sizeof header, "0x%02X", code);
    lines.push_back(std::string(header) + " comment");
    for (int row = 0; row < 8; ++row) {
      std::string bits(8, '.');
      bits[static_cast<std::size_t>((code + row) % 8)] = '#';
      lines.push_back(bits);
    }
    // The blank line makes each glyph ten lines long: a header, eight rows and this one. The whole
    // font has 2 + 256 * 10 = 2562 lines.
    lines.push_back("");
  }
  return lines;
}

// The last line gets its newline too, so the text never ends in the middle of a line.
std::string join(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

// The line number (1-based) of the header of glyph `code` in valid_font().
std::size_t header_line(int code) {
  return 3 + 10 * static_cast<std::size_t>(code);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(FontParse, ReadsRowsTopFirstWithBit7Leftmost) {
  Lines lines = valid_font();
  // A 1-based header line is also the 0-based index of the line after it, so lines[a] is the
  // glyph's first row and lines[a - 1] its header.
  const std::size_t a = header_line(0x41);  // line of "0x41"; its rows follow
  const char* picture[8] = {"#.......", ".......#", "##......", "......##",
                            "#......#", "........", "########", ".#.#.#.#"};
  for (int row = 0; row < 8; ++row)
    lines[a + static_cast<std::size_t>(row)] = picture[row];
  fontgen::Font font{};
  ASSERT_EQ(fontgen::parse_font(join(lines), "t.txt", font), "");
  const fontgen::Glyph expected = {0x80, 0x01, 0xC0, 0x03, 0x81, 0x00, 0xFF, 0x55};
  EXPECT_EQ(font[0x41], expected);
  EXPECT_EQ(font[0x00][0], 0x80);
  EXPECT_EQ(font[0xFF][1], 0x80);  // (255 + 1) % 8 == 0
  // 0x13 is 19 and (19 + 4) % 8 = 7, so the mark is in the rightmost column, which is bit 0.
  EXPECT_EQ(font[0x13][4], 0x80 >> 7);
}

TEST(FontParse, AcceptsAnyOrderCommentsBlankLinesAndCrLf) {
  Lines lines = valid_font();
  // Move glyph 0x00 to the end, add comments between glyphs, use CRLF.
  Lines reordered(lines.begin(), lines.begin() + 2);
  // Indices 2 to 11 are the ten lines of glyph 0x00. They are left out here and appended after the
  // comment and the line of spaces.
  reordered.insert(reordered.end(), lines.begin() + 12, lines.end());
  reordered.push_back(";; moved");
  reordered.push_back("   ");
  reordered.insert(reordered.end(), lines.begin() + 2, lines.begin() + 12);
  std::string text;
  for (const std::string& line : reordered)
    text += line + "\r\n";
  fontgen::Font font{};
  EXPECT_EQ(fontgen::parse_font(text, "t.txt", font), "");
  EXPECT_EQ(font[0x00][0], 0x80);
  EXPECT_EQ(font[0x01][0], 0x40);
  // A header with nothing after the code, in lower case hex.
  lines[header_line(0xAB) - 1] = "0xab";
  EXPECT_EQ(fontgen::parse_font(join(lines), "t.txt", font), "");
}

struct Broken {
  const char* what;
  std::size_t line;      // the line that is replaced (1-based); 0 = none
  const char* text;      // its new content
  std::size_t reported;  // the line number the error must name
  const char* message;   // a part of the error message
};

TEST(FontParse, RefusesBrokenFilesNamingTheLine) {
  const std::size_t b = header_line(0x42);
  const Broken cases[] = {
      {"short row", b + 3, "#######", b + 3, "row 3 of glyph 0x42"},
      {"long row", b + 8, "#########", b + 8, "exactly 8 characters"},
      {"row with a space", b + 1, "#.# ....", b + 1, "character 4"},
      {"row with a letter", b + 2, "X.......", b + 2, "only '#' and '.'"},
      {"comment inside a glyph", b + 4, "; note", b + 4, "row 4 of glyph 0x42"},
      {"blank line inside a glyph", b + 5, "", b + 5, "row 5 of glyph 0x42"},
      {"duplicate code", b, "0x41", b, "0x41 is already defined at line 653"},
      {"header with one digit", b, "0x4", b, "expected a glyph header"},
      {"header with three digits", b, "0x420", b, "expected a glyph header"},
      {"header with a bad digit", b, "0x4G", b, "expected a glyph header"},
      {"stray text between glyphs", b - 1, "A", b - 1, "expected a glyph header"},
      {"row where a header belongs", b - 1, "........", b - 1, "expected a glyph header"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh valid font, so the replaced line is its sole fault.
    Lines lines = valid_font();
    lines[c.line - 1] = c.text;
    fontgen::Font font{};
    const std::string error = fontgen::parse_font(join(lines), "f.txt", font);
    // Searching backwards from position 0 can match at the very start alone, so this demands that
    // the message begins with the file name and line number.
    EXPECT_EQ(error.rfind("f.txt:" + std::to_string(c.reported) + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(FontParse, RefusesMissingGlyphsAndTruncation) {
  Lines lines = valid_font();
  fontgen::Font font{};

  Lines without = lines;  // glyphs 0x10 and 0x7F removed
  // The later glyph goes first: erasing 0x10 before it would move 0x7F up and make
  // header_line(0x7F) wrong. Each erase takes nine lines, the header and its rows, and leaves the
  // blank line.
  without.erase(without.begin() + static_cast<long>(header_line(0x7F) - 1),
                without.begin() + static_cast<long>(header_line(0x7F) + 8));
  without.erase(without.begin() + static_cast<long>(header_line(0x10) - 1),
                without.begin() + static_cast<long>(header_line(0x10) + 8));
  std::string error = fontgen::parse_font(join(without), "f.txt", font);
  EXPECT_NE(error.find("2 glyph(s) missing: 0x10, 0x7F"), std::string::npos) << error;
  // Missing glyphs can't be known before the text ends, so the error names the line after the last
  // one: 2562 - 18 + 1 = 2545.
  EXPECT_EQ(error.rfind("f.txt:" + std::to_string(without.size() + 1) + ": ", 0), 0u) << error;

  Lines cut(lines.begin(), lines.begin() + static_cast<long>(header_line(0xFF) + 5));
  error = fontgen::parse_font(join(cut), "f.txt", font);
  EXPECT_EQ(error.rfind("f.txt:" + std::to_string(header_line(0xFF) + 6) + ": ", 0), 0u) << error;
  EXPECT_NE(error.find("ends before row 6 of glyph 0xFF"), std::string::npos) << error;

  EXPECT_NE(fontgen::parse_font("", "f.txt", font).find("256 glyph(s) missing"), std::string::npos);
}

// The tool itself: a fault gives status 1, the message on stderr and no output.
TEST(FontGenerator, RefusesABrokenFileAndWritesNothing) {
  // The process number keeps test processes that run at the same time out of each other's
  // directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("font_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Lines lines = valid_font();
  lines[header_line(0x20) + 2] = "..#..#.";
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before the generator opens it.
  std::ofstream(dir / "bad.txt") << join(lines);
  std::ofstream(dir / "good.txt") << join(valid_font());

  const std::string run = std::string(FONTGEN) + " ";
  const std::string bad = run + (dir / "bad.txt").string() + " " + (dir / "bad.cpp").string() +
                          " 2> " + (dir / "err.txt").string();
  const int status = std::system(bad.c_str());
  // std::system returns a wait status, not the exit code itself. A tool killed by a signal must
  // not pass as a refusal, so a normal exit is checked first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.cpp"));
  const std::string expected_line = ":" + std::to_string(header_line(0x20) + 3) + ": ";
  EXPECT_NE(read_file(dir / "err.txt").find(expected_line), std::string::npos)
      << read_file(dir / "err.txt");

  const std::string good = run + (dir / "good.txt").string() + " " + (dir / "good.cpp").string();
  EXPECT_EQ(std::system(good.c_str()), 0);
  const std::string source = read_file(dir / "good.cpp");
  EXPECT_NE(source.find("const std::uint8_t font8x8[256][8]"), std::string::npos);
  // Row k of glyph 0x00 has its mark in column k, which gives 0x80 >> k from the top row down.
  EXPECT_NE(source.find("{0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // 0x00"),
            std::string::npos);
  std::filesystem::remove_all(dir);
}

// The project's font8x8.txt, read here with a reader of its own: every glyph
// of the compiled table must be the one in the file.
TEST(FontTable, MatchesTheTextFile) {
  std::istringstream in(
      read_file(std::filesystem::path(PROJECT_DIR) / "services/text/font8x8.txt"));
  std::array<int, 256> seen{};
  std::string line;
  while (std::getline(in, line)) {
    // The rows are consumed by the inner loop, so what arrives here is a header or a line between
    // glyphs, and the latter is skipped.
    if (line.rfind("0x", 0) != 0) continue;
    const int code = std::stoi(line.substr(2, 2), nullptr, 16);
    ++seen[static_cast<std::size_t>(code)];
    for (int row = 0; row < 8; ++row) {
      ASSERT_TRUE(std::getline(in, line));
      // Each column doubles the value and adds its pixel, so the leftmost ends as bit 7:
      // "#......#" gives 128 + 1 = 0x81. A row shorter than eight characters makes at() throw,
      // which fails the test.
      int bits = 0;
      for (int column = 0; column < 8; ++column)
        bits = bits * 2 + (line.at(column) == '#');
      EXPECT_EQ(text::font8x8[code][row], bits) << "glyph " << code << " row " << row;
    }
  }
  // A count of 0 is a glyph absent from the file and 2 is a repeated one. If the file can't be
  // opened, the loop above reads nothing and this check fails for each code.
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(seen[code], 1) << "glyph " << code;
}

// Both x and y must be 0 to 7, with x counted from the left, so x = 0 reads bit 7.
bool pixel(int code, int x, int y) {
  return (text::font8x8[code][y] >> (7 - x)) & 1;
}

// The banner's and the caption's letters span rows 0..6 and keep row 7 and
// column 7 free for spacing.
TEST(FontTable, BannerLettersLeaveTheSpacingFree) {
  // The unsigned type matters for \x8E: where char is signed it would be negative and index before
  // the table.
  for (const unsigned char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ-\x8E")) {
    for (int i = 0; i < 8; ++i) {
      EXPECT_FALSE(pixel(c, 7, i)) << "glyph " << int(c) << " column 7, row " << i;
      EXPECT_FALSE(pixel(c, i, 7)) << "glyph " << int(c) << " row 7, column " << i;
    }
    // The hyphen is exempt from the height check but still has to keep the spacing free.
    if (c != '-') {
      EXPECT_NE(text::font8x8[c][0], 0) << "glyph " << int(c) << " does not reach row 0";
      EXPECT_NE(text::font8x8[c][6], 0) << "glyph " << int(c) << " does not reach row 6";
    }
  }
}

// Box drawing: each arm leaves the cell with the same pixels as the straight
// line of its weight, and a side without an arm is empty, so cells join.
TEST(FontTable, BoxDrawingArmsMeetTheirNeighbours) {
  // The four arm values serve directly as indices into vertical and horizontal below.
  struct Arms {
    int code, up, down, left, right;  // 0 none, 1 single, 2 double
  };
  const Arms box[] = {
      {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0},
      {0xB7, 0, 2, 1, 0}, {0xB8, 0, 1, 2, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0},
      {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0}, {0xBD, 2, 0, 1, 0}, {0xBE, 1, 0, 2, 0},
      {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC1, 1, 0, 1, 1}, {0xC2, 0, 1, 1, 1},
      {0xC3, 1, 1, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 1, 0, 2},
      {0xC7, 2, 2, 0, 1}, {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 0, 2, 2},
      {0xCB, 0, 2, 2, 2}, {0xCC, 2, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2},
      {0xCF, 1, 0, 2, 2}, {0xD0, 2, 0, 1, 1}, {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1},
      {0xD3, 2, 0, 0, 1}, {0xD4, 1, 0, 0, 2}, {0xD5, 0, 1, 0, 2}, {0xD6, 0, 2, 0, 1},
      {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
  };
  // The edges of a cell as bit masks: top and bottom row, left and right column.
  auto column = [](int code, int x) {
    // The top row becomes bit 7, so a line crossing the column in row 3 alone gives 0x10.
    int bits = 0;
    for (int y = 0; y < 8; ++y)
      bits = bits * 2 + pixel(code, x, y);
    return bits;
  };
  // The reference masks come from the font's own straight lines, so moving those lines means
  // redrawing the junctions as well, with no constant to change here.
  const int vertical[3] = {0, text::font8x8[0xB3][0], text::font8x8[0xBA][0]};
  const int horizontal[3] = {0, column(0xC4, 0), column(0xCD, 0)};
  // Were a mask empty or both weights alike, the comparisons below could pass with an arm missing
  // or of the wrong weight, so the test stops here.
  ASSERT_NE(vertical[1], 0);
  ASSERT_NE(vertical[2], 0);
  ASSERT_NE(vertical[1], vertical[2]);
  ASSERT_NE(horizontal[1], 0);
  ASSERT_NE(horizontal[2], 0);
  ASSERT_NE(horizontal[1], horizontal[2]);
  for (const Arms& b : box) {
    SCOPED_TRACE(testing::Message() << "glyph " << std::hex << b.code);
    // For 0xB5 with arms 1, 1, 2, 0 the top and bottom rows must equal those of 0xB3, the left
    // column that of 0xCD, and the right column must be empty.
    EXPECT_EQ(text::font8x8[b.code][0], vertical[b.up]);
    EXPECT_EQ(text::font8x8[b.code][7], vertical[b.down]);
    EXPECT_EQ(column(b.code, 0), horizontal[b.left]);
    EXPECT_EQ(column(b.code, 7), horizontal[b.right]);
  }
}

TEST(FontTable, BlocksAndShadesTile) {
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(text::font8x8[0xDB][y], 0xFF);
    EXPECT_EQ(text::font8x8[0xDC][y], y >= 4 ? 0xFF : 0x00);
    EXPECT_EQ(text::font8x8[0xDF][y], y < 4 ? 0xFF : 0x00);
    EXPECT_EQ(text::font8x8[0xDD][y], 0xF0);
    EXPECT_EQ(text::font8x8[0xDE][y], 0x0F);
  }
  // Light, medium and dark shade: a quarter, a half and three quarters set.
  const int expected[3] = {16, 32, 48};
  // A cell has 64 pixels, so the expected counts are exact fractions of it. Their arrangement
  // isn't checked.
  for (int shade = 0; shade < 3; ++shade) {
    int count = 0;
    for (int y = 0; y < 8; ++y)
      count += __builtin_popcount(text::font8x8[0xB0 + shade][y]);
    EXPECT_EQ(count, expected[shade]) << "shade " << shade;
  }
}

}  // namespace
