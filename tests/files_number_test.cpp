// The number syntax of a field, and the field and separator rules applied to
// bytes in memory.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "services/files/number_syntax.h"
#include "services/files/reader.h"
#include "services/pending_fault.h"

namespace {

using core::Wide;
using files::number_value;

// A Wide holds the expected value, so a case can ask for more precision than a double carries.
struct FieldCase {
  std::string field;
  Wide value;
};

// The comparison has no tolerance: a result that is off in its last bit fails. Only the sign of a
// zero goes unnoticed, because -0 equals 0. A mismatch is recorded and the loop goes on, so one
// run names all the wrong fields of a table.
void expect_values(const std::vector<FieldCase>& cases) {
  for (const FieldCase& c : cases) {
    const Wide v = number_value(c.field);
    EXPECT_EQ(v, c.value) << "field \"" << c.field << "\" gave " << static_cast<double>(v);
  }
}

TEST(NumberSyntax, FieldsOfTheTable) {
  expect_values({
      {"12abc", 12},
      {"abc", 0},
      {"\"12\"", 0},
      {"1.5", 1.5L},
      {"2.5", 2.5L},
      {".5", 0.5L},
      {"1E3", 1000},
      {"1e3", 1000},
      {"1D3", 1000},
      {"1d3", 1000},
      {"1E", 1},
      {"1E-3", 0.001L},
      {"0012", 12},
  });
  // Storing as an integer rounds a half to the even neighbour: 1.5 goes up to 2 and 2.5 goes down
  // to 2.
  EXPECT_EQ(program::store_int32(number_value("1.5")), 2);
  EXPECT_EQ(program::store_int32(number_value("2.5")), 2);
}

// The longest start of the field that forms a number counts and the rest is ignored, so "7-" is 7
// and "1.2.3" is 1.2. Without a digit in the mantissa the value is 0, whatever follows ("e5"). An
// exponent takes whole digits only, so "5e3.2" is 5000, and one without digits ("1e+") changes
// nothing.
TEST(NumberSyntax, SignPointAndExponent) {
  expect_values({
      {"", 0},
      {"-", 0},
      {"+", 0},
      {".", 0},
      {"+7", 7},
      {"-7", -7},
      {"--7", 0},
      {"7-", 7},
      {"1.2.3", 1.2L},
      {"-.5e1", -5},
      {"000", 0},
      {"-0.000", 0},
      {"0.000123", 0.000123L},
      {"1d-2", 0.01L},
      {"1e+", 1},
      {"1e-", 1},
      {"1e+0004", 10000},
      {"5e3.2", 5000},
      {"5e3e2", 5000},
      {"e5", 0},
      {".e5", 0},
      {"1.e2", 100},
      {"12x3", 12},
      {"\xff"
       "1",
       0},
  });
}

// The largest 80-bit long double is about 1.19e4932, so 1e4933 becomes infinity; 1e-4952 is under
// half the smallest denormal, about 3.6e-4951, and becomes 0. The twenty-digit exponents do not
// fit a 64-bit integer and must not wrap round to a small one.
TEST(NumberSyntax, ExponentsBeyondTheRange) {
  const Wide inf = std::numeric_limits<Wide>::infinity();
  expect_values({
      {"1e4933", inf},
      {"-1e9999", -inf},
      {"1e99999999999999999999", inf},
      {"1e-99999999999999999999", 0},
      {"1e-4952", 0},
      // A large power of ten in the exponent meets many digits in the mantissa.
      {"." + std::string(200, '0') + "1e201", 1},
      {"1" + std::string(200, '0') + "e-200", 1},
  });
}

// Eighteen digits stay below 2^63, about 9.22e18, so the 64-bit significand of a long double holds
// them without rounding.
TEST(NumberSyntax, IntegersOfUpTo18DigitsAreExact) {
  const std::int64_t values[] = {
      std::numeric_limits<std::int32_t>::min(),
      std::numeric_limits<std::int32_t>::min() + 1,
      -16777217,
      -1,
      0,
      1,
      16777217,  // not a float
      std::numeric_limits<std::int32_t>::max() - 1,
      std::numeric_limits<std::int32_t>::max(),
      9007199254740993,  // not a double
      123456789012345678,
      999999999999999999,
      -100000000000000001,
  };
  for (const std::int64_t v : values) {
    EXPECT_EQ(number_value(std::to_string(v)), static_cast<Wide>(v)) << v;
  }
  // Storing must give back both ends of the 32-bit range unchanged.
  for (const std::int32_t v : {std::numeric_limits<std::int32_t>::min(), -1, 0,
                               std::numeric_limits<std::int32_t>::max()}) {
    EXPECT_EQ(program::store_int32(number_value(std::to_string(v))), v);
  }
}

// Only the first 18 significant digits count, and leading zeros are not among them; later digits
// just scale the value. In the halfway case 147573952589676413000 is 2^67 + 72, where neighbouring
// values lie 16 apart: 72 / 16 = 4.5, so the tie goes to the even 4, which is 2^67 + 64. Rounding
// once for the digits and again for the power of ten could miss such a last bit.
TEST(NumberSyntax, EighteenDigitsRoundedOnce) {
  expect_values({
      // Digits after the 18th do not round the 18th up.
      {"3.14159265358979323999", 3.14159265358979323L},
      {"3.14159265358979323846", 3.14159265358979323L},
      {"31415926535897932399999", 31415926535897932300000.0L},
      {"0.0000314159265358979323999", 0.0000314159265358979323L},
      // Exactly halfway between two 64-bit significands: to even.
      {"147573952589676413e3", 0x8000000000000004p4L},
      {"147573952589676413000", 0x8000000000000004p4L},
      // Powers of ten that a long double cannot hold exactly.
      {"123456789012345678e-40", 123456789012345678e-40L},
      {"987654321098765432e300", 987654321098765432e300L},
      {"0.1", 0.1L},
      {"-2.2250738585072014e-308", -2.2250738585072014e-308L},
  });
}

// The result is a signed 16-bit value: &H8000 is 32768 and wraps to -32768, &HFFFF to -1. Octal is
// written &O, &Q or a bare &, so "&18" stops at the 8 and gives 1. A sign before or after the &
// leaves no number.
TEST(NumberSyntax, RadixForms) {
  expect_values({
      {"&H10", 16},      {"&hff", 255},
      {"&H7FFF", 32767}, {"&H8000", -32768},
      {"&HFFFF", -1},    {"&H1G", 1},
      {"&H10001", 1},  // the low 16 bits
      {"&H", 0},         {"&O17", 15},
      {"&Q17", 15},      {"&q17", 15},
      {"&17", 15},       {"&18", 1},
      {"&177777", -1},   {"&B101", 5},
      {"&B12", 1},       {"&B1111111111111111", -1},
      {"&", 0},          {"&X1", 0},
      {"&-1", 0},        {"-&H10", 0},
  });
}

// Reads numbers from `bytes` until a failure; the values read and the code.
struct Outcome {
  std::vector<Wide> values;
  // Stays 0 when reading stopped at the requested count instead of on a failure.
  int code = 0;
};

// Values read before the failure are kept. The bound `at_most` ends the loop if a reader keeps
// yielding numbers without reaching the end; the code is then 0, which a caller expecting 62
// notices.
Outcome read_all(const std::string& bytes, std::size_t at_most = 100) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  files::detail::MemoryReader reader({data, bytes.size()});
  reader.start(core::CallSite{});
  Outcome out;
  try {
    while (out.values.size() < at_most) {
      out.values.push_back(reader.next_number(core::CallSite{}));
    }
  } catch (const core::Failure& f) {
    out.code = f.code;
  }
  return out;
}

struct LayoutCase {
  const char* what;
  std::string bytes;
  std::vector<Wide> values;  // then 62
};

// Commas, spaces and CR separate, while LF and tab vanish, which is why "12\n34" reads as 1234. A
// CR takes a directly following LF with it, and spaces take the separator after them. So in
// "1\r\r\n2" the first CR ends the 1 and the CR LF ends an empty field, read as 0. An empty rest
// at the end of the data is no field and gives 62, not another 0.
TEST(NumberFields, Layouts) {
  const LayoutCase cases[] = {
      {"CR LF lines", "1\r\n-2\r\n3\r\n", {1, -2, 3}},
      {"LF only runs together", "12\n34\n", {1234}},
      {"empty line", "1\r\n\r\n2\r\n", {1, 0, 2}},
      {"two commas", "1,,2", {1, 0, 2}},
      {"spaces around", " 5 \r\n7\r\n", {5, 7}},
      {"sign apart", "- 5", {0, 5}},
      {"runs of spaces", "  1   2  3   ", {1, 2, 3}},
      {"comma after spaces", "1  ,2", {1, 2}},
      {"tab dropped", "1\t2,\t3", {12, 3}},
      {"quotes", "\"12\"\r\n3", {0, 3}},
      {"quotes skipped after a field", "1 \"\",2", {1, 2}},
      {"CR alone", "1\r2", {1, 2}},
      {"CR CR LF", "1\r\r\n2", {1, 0, 2}},
      {"LF CR", "1\n\r2", {1, 2}},
      {"space then CR LF twice", "1 \r\n\r\n", {1, 0}},
      {"control bytes stored",
       "1\x01"
       "2,3",
       {1, 3}},
      {"no line end", "42", {42}},
      {"empty", "", {}},
      {"spaces only", "   ", {}},
      {"0x1A ends the data",
       "1\r\n\x1a"
       "2\r\n",
       {1}},
      {"0x1A ends a field",
       "12\x1a"
       "3",
       {12}},
      {"0x1A after spaces", "1  \x1a", {1}},
      {"0x1A after a comma", "1,\x1a", {1}},
  };
  for (const LayoutCase& c : cases) {
    const Outcome out = read_all(c.bytes);
    EXPECT_EQ(out.values, c.values) << c.what;
    EXPECT_EQ(out.code, 62) << c.what;
  }
}

TEST(NumberFields, FieldLimit) {
  // 300 digits: the first 255 are one field, the other 45 the next.
  const std::string run = "1" + std::string(254, '0') + "2" + std::string(44, '0');
  // 1 and 254 zeros fill the 255 places and give 1e254; the 2 and its 44 zeros follow as 2e44.
  EXPECT_EQ(read_all(run).values, (std::vector<Wide>{1e254L, 2e44L}));
  // A separator after a full field is consumed with it.
  const std::string full(255, '9');
  const Wide nines = number_value(full);
  // Left in the data, the comma would end an empty field and put a 0 between the two values.
  EXPECT_EQ(read_all(full + ",7").values, (std::vector<Wide>{nines, 7}));
  EXPECT_EQ(read_all(full + "\r\n7").values, (std::vector<Wide>{nines, 7}));
  // Dropped bytes do not count towards the limit.
  EXPECT_EQ(read_all(std::string(254, '0') + "\n\t12").values, (std::vector<Wide>{1, 2}));
}

TEST(NumberFields, EndOfDataStaysPut) {
  const std::string bytes =
      "7\x1a"
      "8";
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  files::detail::MemoryReader reader({data, bytes.size()});
  reader.start(core::CallSite{});
  EXPECT_EQ(reader.next_number(core::CallSite{}), 7);
  for (int i = 0; i < 3; ++i) {
    try {
      reader.next_number(core::CallSite{});
      ADD_FAILURE() << "read past 0x1A";
    } catch (const core::Failure& f) {
      EXPECT_EQ(f.code, 62);
    }
    // The mark at offset 1 is not consumed, so each further attempt meets it again and the 8 is
    // never reached.
    EXPECT_EQ(reader.position(), 1u);
  }
}

TEST(NumberFields, SeparatorsAcrossBlockBoundaries) {
  // The CR is the last byte of the first block, its LF the first of the next:
  // the LF must go with it, or it would read as one more (empty) field.
  const std::string pad(126, ' ');
  EXPECT_EQ(read_all(pad + "5\r\n").values, (std::vector<Wide>{5}));
  // Here the digit is the last byte of the first block and both CR and LF lie in the second.
  EXPECT_EQ(read_all(std::string(127, ' ') + "5\r\n").values, (std::vector<Wide>{5}));
  // A field spread over three blocks.
  const std::string digits = std::to_string(123456789);
  // 1234 takes offsets 124 to 127, the LFs fill the whole second block, and 56789 starts the
  // third. A block that adds nothing to the field must not end it.
  std::string spread = std::string(124, ' ') + digits.substr(0, 4) + std::string(128, '\n') +
                       digits.substr(4) + "\r\n";
  EXPECT_EQ(read_all(spread).values, (std::vector<Wide>{123456789}));
}

// Counts the blocks it hands out.
class CountingReader final : public files::detail::BlockReader {
 public:
  explicit CountingReader(std::size_t size) : size_(size) {}
  std::vector<std::size_t> reads;

 protected:
  // Makes up its data from the running offset: each fourth byte is a comma, the others are the
  // digit 1. Once `size_` bytes are out it returns 0, which is the end of the data, and that call
  // is recorded too.
  std::size_t read_block(std::span<std::uint8_t, files::detail::kBlockSize> block,
                         core::CallSite) override {
    const std::size_t n = std::min(block.size(), size_ - offset_);
    for (std::size_t i = 0; i < n; ++i, ++offset_)
      block[i] = offset_ % 4 == 3 ? ',' : '1';
    reads.push_back(n);
    return n;
  }

 private:
  std::size_t size_;
  // Counts over all blocks, so the pattern runs on across a block boundary.
  std::size_t offset_ = 0;
};

// The loop has no exit but the failure at the end. 300 bytes in groups of four give 75 fields of
// 111.
TEST(NumberFields, EachBlockIsReadOnce) {
  CountingReader reader(300);  // "111,111,..."
  reader.start(core::CallSite{});
  int numbers = 0;
  try {
    for (;;) {
      EXPECT_EQ(reader.next_number(core::CallSite{}), 111);
      ++numbers;
    }
  } catch (const core::Failure& f) {
    EXPECT_EQ(f.code, 62);
  }
  EXPECT_EQ(numbers, 75);
  // 128 + 128 + 44 = 300; the final 0 is the call that found the end.
  EXPECT_EQ(reader.reads, (std::vector<std::size_t>{128, 128, 44, 0}));
  EXPECT_EQ(reader.block_start(), 300u);
  EXPECT_EQ(reader.count(), 0u);
  // At the end nothing more is read.
  EXPECT_THROW(reader.next_number(core::CallSite{}), core::Failure);
  // The reader remembers the end, so the attempt above must not ask for a fifth block.
  EXPECT_EQ(reader.reads.size(), 4u);
}

}  // namespace
