// The number mode's conversions to integers and its pending fault.

#include "core/numbers.h"
#include "services/pending_fault.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

using core::Wide;

// Checks that wide floating-point values round to the nearest integer, ties going to the even one,
// and that the range is judged after rounding. A conversion that doesn't fit gives an empty
// optional, while a store gives the smallest 32-bit integer and leaves a fault code. That code
// outlives the call, so the last test clears it before and after.
const Wide kInf = std::numeric_limits<Wide>::infinity();
const Wide kNaN = std::numeric_limits<Wide>::quiet_NaN();

TEST(RoundEven, TiesGoToTheEvenNeighbour) {
  struct Case {
    Wide v, rounded;
  };
  // The tie 100.5 goes down to 100 but 101.5 up to 102. A negative zero from -0.5 would pass too,
  // as it compares equal to 0.
  const Case cases[] = {{100.5, 100},   {101.5, 102},     {-0.5, 0},
                        {-2.5, -2},     {15.5, 16},       {2.5, 2},
                        {2.5000001, 3}, {-1.4999999, -1}, {0.49999999999999999L, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(core::round_even(c.v), c.rounded) << c.v;
}

TEST(ToInt16, FitsOrGivesNothing) {
  struct Case {
    Wide v;
    std::optional<std::int16_t> result;
  };
  // 32767.5 ties to the even 32768, one too many. 65536 would pass as 0 if only its low 16 bits
  // were kept.
  const Case cases[] = {
      {32767.4, 32767},
      {32767.5, std::nullopt},
      {-32768.5, -32768},  // -32768 is even
      {-32768.6, std::nullopt},
      {-32769, std::nullopt},
      {65536, std::nullopt},
      {1e30, std::nullopt},
      {kInf, std::nullopt},
      {-kInf, std::nullopt},
      {kNaN, std::nullopt},
      {-0.5, 0},
      {319.5, 320},
  };
  for (const Case& c : cases)
    EXPECT_EQ(core::to_int16(c.v), c.result) << c.v;
}

TEST(ToInt32, FitsOrGivesNothing) {
  struct Case {
    Wide v;
    std::optional<std::int32_t> result;
  };
  const Case cases[] = {
      {2147483647.4L, 2147483647},
      {2147483647.5L, std::nullopt},
      {-2147483648.5L, -2147483647 - 1},
      {-2147483648.6L, std::nullopt},
      {kNaN, std::nullopt},
      {-kInf, std::nullopt},
      {-100.5, -100},
      {4294967296.0L, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(core::to_int32(c.v), c.result) << c.v;
}

TEST(StoreInt32, OverflowLeavesIndefiniteAndTheFirstPendingFault) {
  program::clear_pending_fault();
  EXPECT_EQ(program::store_int32(7.5), 8);
  EXPECT_EQ(program::pending_fault(), std::nullopt);
  EXPECT_EQ(program::store_int32(3e9L), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(program::pending_fault(), 6);
  // Neither this 11 nor the NaN store after it may replace the 6 left by 3e9.
  program::record_pending_fault(11);
  EXPECT_EQ(program::store_int32(kNaN), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(program::pending_fault(), 6);  // the first code is kept
  program::clear_pending_fault();
  EXPECT_EQ(program::pending_fault(), std::nullopt);
}

}  // namespace
