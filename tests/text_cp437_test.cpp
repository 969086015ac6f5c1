// Code page 437 <-> Unicode and the UTF-8 helpers the hosts use.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "services/text/cp437.h"

namespace {

using namespace text;

TEST(Cp437, EveryByteHasItsOwnCharacterAndComesBack) {
  // A set refuses a second copy, so insert returning false exposes two bytes that share a
  // character. Without that uniqueness the way back could not give each byte again.
  std::set<char32_t> seen;
  std::string all;
  for (int c = 0; c < 256; ++c) {
    const char32_t u = cp437_to_unicode(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(seen.insert(u).second) << "byte " << c << " shares U+" << std::hex << unsigned(u);
    EXPECT_EQ(unicode_to_cp437(u), c) << "byte " << c;
    all += static_cast<char>(c);
  }
  // The whole string goes through UTF-8 as well, including the zero byte and 0x0A, which must
  // survive as drawn characters and not as a terminator or a line end.
  EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(all)), all);
}

// Fixed pairs are needed because the round trip would also hold for a table with two characters
// swapped. Bytes below 0x20 map to their glyphs here, not to control characters.
TEST(Cp437, KnownCharacters) {
  struct Case {
    std::uint8_t byte;
    char32_t unicode;
  };
  const Case cases[] = {
      {0x8E, 0x00C4},  // A with diaeresis, in the caption
      {0x01, 0x263A}, {0x07, 0x2022}, {0x0A, 0x25D9}, {0x1B, 0x2190}, {0x1F, 0x25BC},
      {0x41, 'A'},    {0x2D, '-'},    {0x7F, 0x2302}, {0x80, 0x00C7}, {0x9E, 0x20A7},
      {0xB0, 0x2591}, {0xC9, 0x2554}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xE6, 0x00B5},
      {0xF9, 0x2219}, {0xFA, 0x00B7}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cp437_to_unicode(c.byte), c.unicode) << int(c.byte);
}

// The way back accepts more characters than the way out produces. Beta (U+03B2) gives 0xE1
// although that byte decodes to U+00DF, and the control U+0007 gives 0x07 although that byte
// decodes to U+2022. Characters with no byte give nullopt, not a substitute.
TEST(Cp437, ExtraFormsAndMissingCharacters) {
  EXPECT_EQ(unicode_to_cp437(0x0007), 0x07);
  EXPECT_EQ(unicode_to_cp437(0x007F), 0x7F);
  EXPECT_EQ(unicode_to_cp437(0x03B2), 0xE1);
  EXPECT_EQ(unicode_to_cp437(0x03BC), 0xE6);
  EXPECT_EQ(unicode_to_cp437(0x2126), 0xEA);
  EXPECT_EQ(unicode_to_cp437(0x20AC), std::nullopt);   // euro sign
  EXPECT_EQ(unicode_to_cp437(0x1F600), std::nullopt);  // beyond the basic plane
  EXPECT_EQ(unicode_to_cp437(0x110000), std::nullopt);
}

TEST(Cp437, TypedTextDropsWhatHasNoForm) {
  struct Case {
    std::string_view utf8;
    std::string_view cp437;
  };
  // The literals are split before "b" because b is a hexadecimal digit and would otherwise be read
  // as part of the escape. Malformed bytes vanish without taking the valid character after them:
  // in E2 82 b, only the b is left.
  const Case cases[] = {
      {"PR\xC3\x84SENTIERT", "PR\x8ESENTIERT"},
      {"a\xE2\x82\xAC"
       "b",
       "ab"},  // euro sign
      {"a\xF0\x9F\x98\x80"
       "b",
       "ab"},  // emoji
      {"a\xFF"
       "b",
       "ab"},  // never a UTF-8 byte
      {"a\xC0\xAF"
       "b",
       "ab"},  // overlong slash
      {"a\xE0\x80\xAF"
       "b",
       "ab"},  // overlong slash, three bytes
      {"a\xED\xA0\x80"
       "b",
       "ab"},  // a surrogate
      {"a\xF4\x90\x80\x80"
       "b",
       "ab"},          // above U+10FFFF
      {"a\xC3", "a"},  // cut short at the end
      {"\xE2\x82"
       "b",
       "b"},                                 // cut short, then a character
      {"\x80\x80z", "z"},                    // stray continuation bytes
      {"\xE2\x96\x91\xCE\xB2", "\xB0\xE1"},  // light shade, beta
  };
  for (const Case& c : cases)
    EXPECT_EQ(utf8_to_cp437(c.utf8), c.cp437);
}

// The view passed in is advanced by each call. E2 announces three bytes, but A cannot continue it,
// so only E2 is removed; 82 then fails by itself, and A is still read correctly. Removing at least
// one byte on failure keeps a loop over bad input from standing still.
TEST(Cp437, TakeUtf8RemovesOneByteOfABadSequence) {
  std::string_view in =
      "\xE2\x82"
      "A\xC3\xA4";
  EXPECT_EQ(take_utf8(in), std::nullopt);
  EXPECT_EQ(in,
            "\x82"
            "A\xC3\xA4");
  EXPECT_EQ(take_utf8(in), std::nullopt);
  EXPECT_EQ(take_utf8(in), U'A');
  EXPECT_EQ(take_utf8(in), char32_t{0xE4});
  EXPECT_TRUE(in.empty());
  // Empty input gives nullopt just as a bad byte does, so a caller has to test empty() to tell the
  // end from an error.
  EXPECT_EQ(take_utf8(in), std::nullopt);
}

TEST(Cp437, AppendUtf8) {
  struct Case {
    char32_t u;
    std::string_view utf8;
  };
  // The values sit at the edges of the encoded lengths: 0x7FF is the last with two bytes, 0x10000
  // the first with four. A surrogate and a value above 0x10FFFF append nothing.
  const Case cases[] = {
      {'A', "A"},
      {0xC4, "\xC3\x84"},
      {0x7FF, "\xDF\xBF"},
      {0x2591, "\xE2\x96\x91"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, ""},
      {0x110000, ""},
  };
  for (const Case& c : cases) {
    // Starting from "x" shows that the text already there is kept, also when nothing is appended.
    std::string out = "x";
    append_utf8(out, c.u);
    EXPECT_EQ(out, "x" + std::string(c.utf8)) << std::hex << unsigned(c.u);
  }
}

TEST(Cp437, ConsoleStreamKeepsLineEndsAndDisarmsControls) {
  EXPECT_EQ(console_to_utf8("Error 53\nok"), "Error 53\nok");
  EXPECT_EQ(console_to_utf8("\x1B[2J"), "\xE2\x86\x90[2J");  // escape as its arrow
  EXPECT_EQ(console_to_utf8("\x07\r"), "\xE2\x80\xA2\xE2\x99\xAA");
  // The explicit length 3 carries the zero byte into the view; a plain literal would end at it.
  // The zero comes out as a space.
  EXPECT_EQ(console_to_utf8(std::string_view("a\0b", 3)), "a b");
  EXPECT_EQ(console_to_utf8("PR\x8E"), "PR\xC3\x84");
  EXPECT_EQ(cp437_to_utf8("\n"), "\xE2\x97\x99");  // drawn, 0x0A is a glyph
}

}  // namespace
