// Image blocks: layout, the five blit actions and put_image's bounds rule.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "services/screen/screen.h"
#include "services/text/image.h"
#include "tests/support.h"

namespace {

using screen::the_screen;
using text::BlitAction;
using text::put_image;

using test_support::failure_of;

// Mixes both coordinates into a colour from 0 to 15, so a moved or overwritten pixel is likely to
// differ from its expected value: (1, 0) gives 5, (0, 1) gives 11 and (1, 1) gives 17 % 16 = 1.
// Tests call it again to work out what an untouched pixel must hold.
std::uint8_t pattern(int x, int y) {
  return static_cast<std::uint8_t>((x * 5 + y * 11 + x * y) % 16);
}

void fill_pattern() {
  for (int y = 0; y < screen::kHeight; ++y)
    for (int x = 0; x < screen::kWidth; ++x)
      the_screen().set(x, y, pattern(x, y));
}

// Rows of hexadecimal digits, one per pixel.
struct Art {
  int width, height;
  // Colours row by row from the top left, width * height of them, the order encode_image takes and
  // decode_image gives back.
  std::vector<std::uint8_t> indices;
};
// The width is taken from the first row, so there must be at least one row and all must be equally
// long; otherwise the indices no longer match the size.
Art art(const std::vector<std::string>& rows) {
  Art a{static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), {}};
  for (const std::string& r : rows)
    for (char c : r)
      a.indices.push_back(static_cast<std::uint8_t>(std::stoi(std::string(1, c), nullptr, 16)));
  return a;
}

// No symmetry: a flip, a shift or a swapped plane shows.
const Art kArt = art({
    "f0123456789ab",
    "100000000000c",
    "8421e7000d0f5",
});

// The full-screen block as the 8001 numbers of the title file hold it.
std::vector<std::uint8_t> bytes_of(const std::vector<std::int32_t>& numbers) {
  std::vector<std::uint8_t> b;
  // The lowest byte of each number comes first. The cast to unsigned before the shift keeps a
  // negative number, one with bit 31 set, from bringing its sign into the arithmetic.
  for (std::int32_t n : numbers)
    for (int k = 0; k < 4; ++k)
      b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(n) >> (8 * k)));
  return b;
}

// the_screen() is shared by all tests in the program, so each test starts from a fresh screen. The
// mode has to be set active as well, since put_image fails without it.
class Blit : public ::testing::Test {
 protected:
  void SetUp() override {
    the_screen() = screen::Screen{};
    the_screen().mode_active = true;
  }
};

// A block is a 4-byte header and, for each row, four planes of whole bytes. 9x2 needs 2 bytes per
// plane row, so 4 + 2 * 4 * 2 = 20; 320x200 gives 4 + 40 * 4 * 200 = 32004.
TEST(ImageBlock, Sizes) {
  EXPECT_EQ(text::image_block_size(320, 200), 32004u);
  EXPECT_EQ(text::image_block_size(1, 1), 8u);
  EXPECT_EQ(text::image_block_size(8, 1), 8u);
  EXPECT_EQ(text::image_block_size(9, 2), 20u);
  EXPECT_EQ(text::image_block_size(0, 0), 4u);
}

TEST(ImageBlock, EncodeThenDecodeGivesThePicture) {
  const auto block = text::encode_image(kArt.width, kArt.height, kArt.indices);
  ASSERT_EQ(block.size(), text::image_block_size(13, 3));
  EXPECT_EQ(block[0], 13);
  EXPECT_EQ(block[2], 3);
  // 99 is no colour index, so a pixel that decode_image fails to write shows up in the comparison.
  std::vector<std::uint8_t> out(13 * 3, 99);
  ASSERT_TRUE(text::decode_image(block, out));
  EXPECT_EQ(out, kArt.indices);
}

TEST(ImageBlock, PlaneRowsComeInTheOrder3210) {
  // Pixel 0 of a 1x1 block: colour 8 lies in the first plane byte, 1 in the last.
  const auto block = text::encode_image(1, 1, std::vector<std::uint8_t>{0x9});
  // Width 1 and height 1 take two bytes each, low byte first. Colour 9 is 8 + 1, so the first and
  // last plane bytes are set, and 0x80 because the leftmost pixel is the highest bit.
  EXPECT_EQ(block, (std::vector<std::uint8_t>{1, 0, 1, 0, 0x80, 0x00, 0x00, 0x80}));
}

// decode_image checks both sizes before it writes: it returns false and leaves the output as it
// was, even when just one byte is short. encode_image throws instead, for 3 indices where 2x2
// needs 4 and for a width of 65536, which does not fit the two header bytes.
TEST(ImageBlock, DecodeRefusesShortBlocksAndShortOutput) {
  const auto block = text::encode_image(kArt.width, kArt.height, kArt.indices);
  std::vector<std::uint8_t> out(13 * 3, 99);
  EXPECT_FALSE(text::decode_image(std::span(block).first(block.size() - 1), out));
  EXPECT_FALSE(text::decode_image(std::span(block).first(3), out));
  std::vector<std::uint8_t> small(13 * 3 - 1, 99);
  EXPECT_FALSE(text::decode_image(block, small));
  EXPECT_EQ(out, std::vector<std::uint8_t>(13 * 3, 99));
  EXPECT_THROW(text::encode_image(2, 2, std::vector<std::uint8_t>(3)), std::invalid_argument);
  EXPECT_THROW(text::encode_image(65536, 0, {}), std::invalid_argument);
}

TEST_F(Blit, FullScreenNumbersPixelBits) {
  struct Case {
    int number, bit, x, y;
    std::uint8_t colour;
  };
  // After the header number, each row takes 40 numbers, 10 for each plane in the order 8, 4, 2, 1.
  // Number 7970 is 7969 = 199 * 40 + 9 places in: row 199, first plane, columns 288 to 319. Its
  // bit 24 is the lowest bit of the fourth byte, so it lands on column 319. Number 8000 is 30
  // places later, in the plane of colour 1.
  const Case cases[] = {
      {1, 7, 0, 0, 8},         {11, 7, 0, 0, 4}, {21, 7, 0, 0, 2}, {31, 7, 0, 0, 1},
      {1, 6, 1, 0, 8},         {1, 15, 8, 0, 8}, {1, 0, 7, 0, 8},  {1, 31, 24, 0, 8},
      {1, 24, 31, 0, 8},       {2, 7, 32, 0, 8}, {41, 7, 0, 1, 8}, {7970, 24, 319, 199, 8},
      {8000, 24, 319, 199, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "number " << c.number << " bit " << c.bit);
    std::vector<std::int32_t> numbers(8001, 0);
    // The header in one number: 200 * 65536 + 320, height in the upper half and width in the
    // lower.
    numbers[0] = 13107520;
    numbers[c.number] = static_cast<std::int32_t>(std::uint32_t{1} << c.bit);
    // XOR combines with what is there, so the pixel of the case before has to be cleared first.
    the_screen().pixels.fill(0);
    put_image(0, 0, bytes_of(numbers), BlitAction::blit_xor);
    for (int y = 0; y < screen::kHeight; ++y)
      for (int x = 0; x < screen::kWidth; ++x)
        ASSERT_EQ(the_screen().at(x, y), x == c.x && y == c.y ? c.colour : 0) << x << ", " << y;
  }
}

TEST_F(Blit, CopyPlacesThePictureAndNothingElse) {
  fill_pattern();
  put_image(5, 7, text::encode_image(kArt.width, kArt.height, kArt.indices), BlitAction::blit_copy);
  for (int y = 0; y < screen::kHeight; ++y)
    for (int x = 0; x < screen::kWidth; ++x) {
      // The far edges are exclusive: the 13x3 picture at (5, 7) covers columns 5 to 17 and rows 7
      // to 9.
      const bool inside = x >= 5 && x < 5 + kArt.width && y >= 7 && y < 7 + kArt.height;
      const std::uint8_t want =
          inside ? kArt.indices[(y - 7) * kArt.width + (x - 5)] : pattern(x, y);
      ASSERT_EQ(the_screen().at(x, y), want) << x << ", " << y;
    }
}

// The old colour and the block between them hold all four pairs of bits (1 and 0, 0 and 1, 1 and
// 1, 0 and 0), so one pixel is enough to settle what an action does to each bit.
TEST_F(Blit, ActionsCombineEachColourBit) {
  struct Case {
    BlitAction action;
    std::uint8_t result;
  };
  // old 1010, block 0110
  const Case cases[] = {
      {BlitAction::blit_xor, 0b1100},           {BlitAction::blit_or, 0b1110},
      {BlitAction::blit_and, 0b0010},           {BlitAction::blit_copy, 0b0110},
      {BlitAction::blit_copy_inverted, 0b1001},
  };
  const auto block = text::encode_image(1, 1, std::vector<std::uint8_t>{0b0110});
  for (const Case& c : cases) {
    // The old colour is set again for each case because the action before has replaced it.
    the_screen().set(2, 3, 0b1010);
    put_image(2, 3, block, c.action);
    EXPECT_EQ(the_screen().at(2, 3), c.result) << int(c.action);
  }
  // A value outside the enumeration is refused as a bad argument, not treated as one of the
  // actions.
  EXPECT_EQ(failure_of([&] { put_image(2, 3, block, static_cast<BlitAction>(5)); }),
            core::code::argument);
}

// XOR with the same block is its own inverse, which lets a picture be drawn and removed without
// saving what lies under it. The width of 97 leaves 7 unused bits in the last byte of each plane
// row, and those must not disturb the screen either.
TEST_F(Blit, XorTwiceRestoresTheScreen) {
  fill_pattern();
  const auto before = the_screen().pixels;
  std::vector<std::uint8_t> indices(97 * 41);
  for (std::size_t i = 0; i < indices.size(); ++i)
    indices[i] = static_cast<std::uint8_t>(i * 7 % 16);
  const auto block = text::encode_image(97, 41, indices);
  put_image(200, 150, block, BlitAction::blit_xor);
  // Without this check, a put_image that drew nothing would pass the test.
  EXPECT_NE(the_screen().pixels, before);
  put_image(200, 150, block, BlitAction::blit_xor);
  EXPECT_EQ(the_screen().pixels, before);
}

// Column 3 is not a multiple of 8, so the block's single byte per plane straddles a byte boundary
// on the screen's columns. It must cover 3 to 3 + 8 - 1 = 10, with both neighbours unchanged.
TEST_F(Blit, EightByOneAtColumnThreeChangesPixels3To10Only) {
  fill_pattern();
  put_image(3, 0, text::encode_image(8, 1, std::vector<std::uint8_t>(8, 15)),
            BlitAction::blit_copy);
  for (int y = 0; y < screen::kHeight; ++y)
    for (int x = 0; x < screen::kWidth; ++x)
      ASSERT_EQ(the_screen().at(x, y), y == 0 && x >= 3 && x <= 10 ? 15 : pattern(x, y))
          << x << ", " << y;
}

TEST_F(Blit, BitsAfterTheLastColumnAreNotDrawn) {
  // 3x1, every plane byte all ones: only the three leftmost bits belong to it.
  const std::vector<std::uint8_t> block = {3, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  put_image(0, 0, block, BlitAction::blit_copy);
  // Columns 3 to 7 have to stay 0 as SetUp left them, although their bits in the block are ones.
  for (int x = 0; x < 8; ++x)
    EXPECT_EQ(the_screen().at(x, 0), x < 3 ? 15 : 0) << x;
}

// The whole block must lie on the screen; nothing is clipped. For the 8x2 block the last place
// that fits is (312, 198), since 312 + 8 = 320 and 198 + 2 = 200. A refused put reports a bad
// argument and draws no part of the block.
TEST_F(Blit, BoundsRule) {
  const auto full = text::encode_image(320, 200, std::vector<std::uint8_t>(320 * 200, 1));
  const auto small = text::encode_image(8, 2, std::vector<std::uint8_t>(16, 1));
  const std::vector<std::uint8_t> zero_header(8, 0);
  // Four bytes are the full size of a block without rows, so this one is not too short: it has to
  // be refused for its zero height. The zero width below is the same case the other way round.
  const std::vector<std::uint8_t> no_height = {8, 0, 0, 0};
  const std::vector<std::uint8_t> no_width = {0, 0, 5, 0};
  struct Case {
    const char* name;
    core::Wide x, y;
    const std::vector<std::uint8_t>* block;
    bool fits;
  };
  // Halves round to the even neighbour: 0.5 becomes 0 and the full screen fits, while 1.5 becomes
  // 2 and it does not. The range has to be checked before narrowing, as 65536 cut to 16 bits would
  // be 0 and seem to fit.
  const Case cases[] = {
      {"full screen at (0, 0)", 0, 0, &full, true},
      {"full screen at (1, 0)", 1, 0, &full, false},
      {"full screen at (0, 1)", 0, 1, &full, false},
      {"x 0.5 rounds to 0", 0.5L, 0, &full, true},
      {"x 1.5 rounds to 2", 1.5L, 0, &full, false},
      {"far corner on the screen", 312, 198, &small, true},
      {"one column too far", 313, 198, &small, false},
      {"one row too far", 312, 199, &small, false},
      {"left of the screen", -1, 0, &small, false},
      {"above the screen", 0, -1, &small, false},
      {"x beyond 16 bits", 65536.0L, 0, &small, false},
      {"y beyond 16 bits", 0, -40000.0L, &small, false},
      {"x not a number", std::numeric_limits<core::Wide>::quiet_NaN(), 0, &small, false},
      {"zero header", 0, 0, &zero_header, false},
      {"height 0", 0, 0, &no_height, false},
      {"width 0", 0, 0, &no_width, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    the_screen().pixels.fill(0);
    const auto code = failure_of([&] { put_image(c.x, c.y, *c.block, BlitAction::blit_xor); });
    if (c.fits) {
      EXPECT_FALSE(code);
    } else {
      EXPECT_EQ(code, core::code::argument);
      EXPECT_EQ(the_screen().pixels, decltype(the_screen().pixels){});  // nothing drawn
    }
  }
}

TEST_F(Blit, ShortBlockFailsWithoutReadingPastIt) {
  const auto block = text::encode_image(8, 2, std::vector<std::uint8_t>(16, 1));
  // The lengths cover no header, part of a header, a header without pixels, and 11 of the 12 bytes
  // that 8x2 needs.
  for (std::size_t n : {std::size_t{0}, std::size_t{3}, std::size_t{4}, block.size() - 1}) {
    // A heap copy of exactly n bytes, so a read beyond it shows under the sanitizer.
    const std::vector<std::uint8_t> cut(block.begin(),
                                        block.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(failure_of([&] { put_image(0, 0, cut, BlitAction::blit_copy); }),
              core::code::argument)
        << n << " bytes";
  }
  EXPECT_EQ(the_screen().pixels, decltype(the_screen().pixels){});
  const std::vector<std::uint8_t> exact(block.begin(), block.end());
  put_image(0, 0, exact, BlitAction::blit_copy);
  // Pixel (7, 1) is the last one of the block, so this shows that exactly the required length is
  // enough and is read to its end.
  EXPECT_EQ(the_screen().at(7, 1), 1);
}

// The block is complete and fits at (0, 0), so the inactive mode is the only reason left for the
// failure. The pixel must stay 0 as well.
TEST_F(Blit, FailsBeforeTheModeIsEntered) {
  the_screen().mode_active = false;
  const auto block = text::encode_image(1, 1, std::vector<std::uint8_t>{3});
  EXPECT_EQ(failure_of([&] { put_image(0, 0, block, BlitAction::blit_copy); }),
            core::code::argument);
  EXPECT_EQ(the_screen().at(0, 0), 0);
}

}  // namespace
