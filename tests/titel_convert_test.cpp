/*
 * Checks how a picture becomes the numbers of a title data file and how such a file is shown
 * again, along with the colour matching, scaling and BMP decoding that supply the picture. The
 * block and file tests run indices through encode_block, block_numbers and numbers_text, then look
 * at single bits or read the text back with show_titel_file from a temporary directory. The colour
 * and fit tests hand RGBA pixels to convert_image, and the BMP tests decode files built in memory.
 * convert_image, read_indexed and decode_bmp answer with an empty string on success, so that is
 * asserted before their output is looked at.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/picture_files.h"
#include "tests/temp_dir.h"
#include "tools/titel-convert/decode.h"
#include "tools/titel-convert/picture.h"
#include "tools/titel-convert/titel_file.h"

namespace {

namespace fs = std::filesystem;
using title::Picture;

// A picture from rows of hexadecimal digits, one colour index per character.
Picture ascii(const std::vector<std::string>& rows) {
  // The first row sets the width for the whole picture, so there must be at least one row and all
  // must be equally long; a shorter one would shift the pixels after it. A character that is no
  // hexadecimal digit makes stoi throw.
  Picture p;
  p.width = static_cast<int>(rows[0].size());
  p.height = static_cast<int>(rows.size());
  for (const std::string& row : rows)
    for (char ch : row)
      p.indices.push_back(static_cast<std::uint8_t>(std::stoi(std::string(1, ch), nullptr, 16)));
  return p;
}

// Indices are stored row by row from the top. The parameter is a plain function pointer, so only
// lambdas without captures can be passed.
Picture full_screen(std::uint8_t (*colour)(int x, int y)) {
  Picture p;
  p.width = 320;
  p.height = 200;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      p.indices.push_back(colour(x, y));
  return p;
}

// The cast to unsigned makes the shift bring in zeros even when bit 31 is set and the number is
// negative; b must lie in 0..31.
bool bit(std::int32_t n, int b) {
  return (static_cast<std::uint32_t>(n) >> b) & 1;
}

class TempDir : public test_support::TempDirTest {
 protected:
  // Returns the full path, ready for show_titel_file. A second write to the same name replaces the
  // first, which the loop over broken files relies on.
  std::string write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    // Binary mode keeps CR LF pairs and the 0x1A byte exactly as given. The stream is a temporary,
    // so the file is flushed and closed at the end of this statement, before anyone reads it.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
};

// A row of 320 pixels takes 40 bytes in each of 4 planes, 160 bytes or 40 numbers, so 200 rows
// give 8000 numbers after the header. Within row 0, plane 3 fills numbers 1..10, plane 2 11..20,
// plane 1 21..30 and plane 0 31..40.
TEST(TitelBlock, FullScreenNumbersFollowTheIntrosLayout) {
  Picture p = full_screen([](int x, int y) -> std::uint8_t {
    if (x == 0 && y == 0) return 9;       // planes 3 and 0
    if (x == 319 && y == 199) return 15;  // all planes
    if (x == 9 && y == 1) return 6;       // planes 2 and 1
    return 0;
  });
  std::vector<std::int32_t> n = title::block_numbers(title::encode_block(p));
  ASSERT_EQ(n.size(), 8001u);
  // The header is the width in the low half and the height in the high half: 320 + 65536 * 200 =
  // 13107520.
  EXPECT_EQ(n[0], 13107520);
  // Colour 9 is binary 1001, so pixel (0, 0) sets the top bit of the first byte in planes 3 and 0
  // and leaves planes 2 and 1 clear.
  EXPECT_TRUE(bit(n[1], 7));
  EXPECT_FALSE(bit(n[11], 7));
  EXPECT_FALSE(bit(n[21], 7));
  EXPECT_TRUE(bit(n[31], 7));
  // Row 199 is numbers 7961..8000, and each plane's ten numbers end at one of these. Pixel 319 is
  // the lowest bit of the plane's last byte, which is the high byte of its number, hence bit 24.
  for (int k : {7970, 7980, 7990, 8000})
    EXPECT_TRUE(bit(n[k], 24)) << k;
  // Pixel (9, 1): row 1 is numbers 41..80; column 9 is bit 8 + 7 - 1 of its
  // plane's first number.
  EXPECT_EQ(n[41], 0);
  // Colour 6 is binary 0110: only planes 2 and 1 are set, at numbers 51 and 61.
  EXPECT_EQ(n[51], 1 << 14);
  EXPECT_EQ(n[61], 1 << 14);
  EXPECT_EQ(n[71], 0);
  int set_bits = 0;
  for (std::size_t i = 1; i < n.size(); ++i)
    set_bits += std::popcount(static_cast<std::uint32_t>(n[i]));
  // The three pixels 9, 15 and 6 have 2, 4 and 2 bits set. The total proves that nothing else was
  // written; the header is left out of the count.
  EXPECT_EQ(set_bits, 2 + 4 + 2);
}

// Ten columns need two bytes in each plane row, so a picture row is 4 * 2 = 8 bytes, or two
// numbers. The three rows fill numbers 1..6 and the rest up to 8000 must be zero.
TEST(TitelBlock, SmallPictureIsPaddedToTheNumbersTheIntroReads) {
  Picture p = ascii({"F000000001", "0000000000", "000000000F"});  // 10 x 3: B = 2
  std::vector<std::uint8_t> block = title::encode_block(p);
  // The block itself is not padded: 4 header bytes and 24 bytes of planes make 28. Only
  // block_numbers brings it to the full count.
  ASSERT_EQ(block.size(), 4u + 4 * 2 * 3);
  std::vector<std::int32_t> n = title::block_numbers(block);
  ASSERT_EQ(n.size(), 8001u);
  EXPECT_EQ(n[0], 10 + 65536 * 3);
  // Row 0: planes 3, 2, 1, 0 of two bytes each; column 0 is bit 7 of the
  // first byte, column 9 bit 6 of the second.
  EXPECT_EQ(n[1], 0x80 | 0x80 << 16);
  // Plane 0 has both pixels of row 0 (F at column 0, 1 at column 9), giving the bytes 80 40 after
  // plane 1's 80 00. The bytes go into the number lowest first.
  EXPECT_EQ(n[2], 0x80 | 0x80 << 16 | 0x40 << 24);
  EXPECT_EQ(n[3], 0);
  EXPECT_EQ(n[4], 0);
  // Row 2 has only the F at column 9, so each plane's bytes are 00 40, and two planes share a
  // number.
  EXPECT_EQ(n[5], 0x40 << 8 | 0x40 << 24);
  EXPECT_EQ(n[6], 0x40 << 8 | 0x40 << 24);
  for (std::size_t i = 7; i < n.size(); ++i)
    ASSERT_EQ(n[i], 0) << i;
}

// Zero and positive numbers carry a space where a negative one has its minus. The two extremes
// check that the whole signed 32-bit range is written out in full.
TEST(TitelBlock, NumbersTextIsOnePerLineWithSignSpaceAndCrLf) {
  EXPECT_EQ(title::numbers_text({13107520, -5, 0, INT32_MIN, INT32_MAX}),
            " 13107520 \r\n-5 \r\n 0 \r\n-2147483648 \r\n 2147483647 \r\n");
}

class TitelFile : public TempDir {};

TEST_F(TitelFile, ShowsWhatWasWrittenAtTheTopLeftOfAClearedScreen) {
  // 17 columns: the last one lies in a third byte of each plane row.
  Picture p = ascii({
      "0123456789ABCDEF1",
      "F000000000000000C",
      "E6C0000000000000A",
  });
  // The text goes through the whole chain, encoding, numbers, text, file and back, so an error in
  // either direction shows up here. The first row holds all sixteen colours, which exercises each
  // combination of planes.
  const std::string path =
      write("Titel.dat", title::numbers_text(title::block_numbers(title::encode_block(p))));
  title::ShownTitle shown = title::show_titel_file(path);
  ASSERT_EQ(shown.code, 0) << shown.problem;
  ASSERT_EQ(shown.screen.width, 320);
  ASSERT_EQ(shown.screen.height, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      // Outside the small picture the screen must be colour 0, which also shows that the padding
      // numbers draw nothing.
      std::uint8_t want = x < p.width && y < p.height ? p.at(x, y) : 0;
      ASSERT_EQ(shown.screen.at(x, y), want) << x << "," << y;
    }
}

// The 8001 numbers of a full screen are followed in the second file by one more valid number and
// then by a line that is no number. Since 7 and 16 share no factor, 16 neighbouring pixels in a
// row have 16 different colours, so a shifted reading would be noticed.
TEST_F(TitelFile, NumbersAfterThe8001stAreNeverRead) {
  Picture p =
      full_screen([](int x, int y) { return static_cast<std::uint8_t>((x * 7 + y * 3) % 16); });
  std::string text = title::numbers_text(title::block_numbers(title::encode_block(p)));
  title::ShownTitle exact = title::show_titel_file(write("a.dat", text));
  title::ShownTitle longer = title::show_titel_file(write("b.dat", text + " 1 \r\nrubbish\r\n"));
  ASSERT_EQ(exact.code, 0) << exact.problem;
  ASSERT_EQ(longer.code, 0) << longer.problem;
  EXPECT_EQ(exact.screen.indices, p.indices);
  EXPECT_EQ(longer.screen.indices, p.indices);
}

TEST_F(TitelFile, BrokenFilesGiveTheIntrosFailureCodes) {
  // Fills the list with zeros up to count numbers in total, the head included: numbers({13107520},
  // 8000) is a header and 7999 zeros, one short of what is needed.
  auto numbers = [](std::vector<std::int32_t> head, std::size_t count) {
    head.resize(count, 0);
    return title::numbers_text(head);
  };
  const std::string good_header = " 13107520 \r\n";
  struct Case {
    const char* name;
    std::string text;
    int code;
    const char* says;
  };
  // Code 62 stands for running out of numbers, 5 for a size that cannot be shown, and 6 for a
  // number out of range. The 0x1A byte ends the reading, so the 8000 numbers after it are not
  // counted. With a number out of range and too few numbers as well, 6 is reported rather than 62.
  // A width of 321 makes the header 321 + 65536 * 200.
  const Case cases[] = {
      {"one number short", numbers({13107520}, 8000), 62, "8000 numbers"},
      {"empty", "", 62, "0 numbers"},
      {"end-of-file byte", numbers({13107520}, 10) + "\x1a" + numbers({}, 8000), 62, "10 numbers"},
      {"all zeros", numbers({}, 8001), 5, "0x0"},
      {"one column too wide", numbers({321 + 65536 * 200}, 8001), 5, "321x200"},
      {"zero height", numbers({320}, 8001), 5, "320x0"},
      {"out of range, then too short", good_header + "-2147483649 \r\n" + numbers({}, 10), 6,
       "number 2"},
      // The header read as -2147483648: a 0 x 32768 picture that fails the
      // blit, reported as the intro reports it, with the pending fault.
      {"out of range header", numbers({}, 0) + " 9999999999 \r\n" + numbers({}, 8000), 6,
       "number 1"},
  };
  for (const Case& c : cases) {
    title::ShownTitle shown = title::show_titel_file(write("case.dat", c.text));
    EXPECT_EQ(shown.code, c.code) << c.name << ": " << shown.problem;
    EXPECT_NE(shown.problem.find(c.says), std::string::npos) << c.name << ": " << shown.problem;
  }
  // A number out of range alone does not stop the intro: it reads
  // -2147483648 there and goes on, and so does the converter, with a note.
  {
    // The header and 99 zeros are 100 numbers, so the bad one is number 101. It is one above the
    // largest 32-bit value and lies in the pixel data, so the size in the header stays valid.
    title::ShownTitle shown = title::show_titel_file(write(
        "ten-digits.dat", good_header + numbers({}, 99) + " 2147483648 \r\n" + numbers({}, 7901)));
    EXPECT_EQ(shown.code, 0) << shown.problem;
    EXPECT_NE(shown.note.find("number 101"), std::string::npos) << shown.note;
  }
  // The two codes differ by what is absent: 53 when the directory is there but the file is not, 76
  // when the directory itself does not exist.
  title::ShownTitle missing = title::show_titel_file((dir_ / "none.dat").string());
  EXPECT_EQ(missing.code, 53);
  title::ShownTitle no_dir = title::show_titel_file((dir_ / "no" / "Titel.dat").string());
  EXPECT_EQ(no_dir.code, 76);
}

TEST_F(TitelFile, FoundWithoutRegardToLetterCase) {
  Picture p = ascii({"12", "34"});
  // The file is written in capitals and opened in mixed case, so on a file system that tells case
  // apart the exact name does not exist and a search must find it.
  write("TITEL.DAT", title::numbers_text(title::block_numbers(title::encode_block(p))));
  title::ShownTitle shown = title::show_titel_file((dir_ / "Titel.dat").string());
  ASSERT_EQ(shown.code, 0) << shown.problem;
  EXPECT_EQ(shown.screen.at(1, 1), 4);
}

TEST(TitelAssets, DataFileShowsTheDefaultPicture) {
  title::ShownTitle shown = title::show_titel_file(std::string(PROJECT_DIR) + "/assets/Titel.dat");
  ASSERT_EQ(shown.code, 0) << shown.problem;
  png_io::IndexedImage png;
  ASSERT_EQ(png_io::read_indexed(std::string(PROJECT_DIR) + "/assets/title.png", png), "");
  EXPECT_EQ(png.width, 320);
  EXPECT_EQ(png.height, 200);
  // Compares indices rather than colours, because 6 and 12 look the same in the title palette. The
  // data file and the PNG therefore have to be changed together.
  EXPECT_EQ(shown.screen.indices, png.indices);
  // The picture uses index 6, which only the title palette shows light red.
  EXPECT_NE(std::count(png.indices.begin(), png.indices.end(), 6), 0);
}

// ---- colours -------------------------------------------------------------

png_io::RgbaImage rgba_of(int w, int h, const std::vector<std::array<std::uint8_t, 4>>& px) {
  // The list must hold w * h pixels in rows from the top; nothing here checks that it does.
  png_io::RgbaImage img;
  img.width = w;
  img.height = h;
  for (const auto& p : px)
    img.rgba.insert(img.rgba.end(), p.begin(), p.end());
  return img;
}

TEST(TitelColours, TheTitlePaletteShowsIndexSixLightRed) {
  auto c = title::title_colours();
  // Entries 6 and 12 are the same colour, so a match by colour alone cannot tell them apart; the
  // two tests that follow depend on this.
  EXPECT_EQ(c[6], (screen::Rgb{0xFF, 0x55, 0x55}));
  EXPECT_EQ(c[12], (screen::Rgb{0xFF, 0x55, 0x55}));
  EXPECT_EQ(c[0], (screen::Rgb{0, 0, 0}));
  EXPECT_EQ(c[8], (screen::Rgb{0x55, 0x55, 0x55}));
}

TEST(TitelColours, ExactColoursConvertExactly) {
  auto colours = title::title_colours();
  std::vector<std::array<std::uint8_t, 4>> px;
  for (const auto& c : colours)
    px.push_back({c.r, c.g, c.b, 255});
  px.push_back({200, 10, 10, 0});  // transparent, whatever its colour
  title::Picture out;
  ASSERT_EQ(title::convert_image(rgba_of(17, 1, px), nullptr, {}, out), "");
  // Index 6 comes back as 12, as the two share a colour and no palette was passed to separate
  // them. The transparent pixel becomes 0, although its own colour is a red.
  std::vector<std::uint8_t> want = {0, 1, 2, 3, 4, 5, 12, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
  EXPECT_EQ(out.indices, want);
}

TEST(TitelColours, IndexedPaletteKeepsIndexSixApartFromTwelve) {
  auto colours = title::title_colours();
  png_io::IndexedImage indexed;
  indexed.width = 4;
  indexed.height = 1;
  // The first two pixels are equal in RGBA, so only their palette indices can keep them as 6 and
  // 12. Index 16 is no title colour number and has to be matched by its colour, which gives 14.
  indexed.indices = {6, 12, 3, 16};
  for (const auto& c : colours)
    indexed.palette.push_back({c.r, c.g, c.b});
  indexed.palette.push_back({0xFF, 0xFF, 0x55});  // entry 16: yellow again
  // These must be the colours that the indices above select from the palette, since convert_image
  // is given both views of one picture.
  std::vector<std::array<std::uint8_t, 4>> px = {{0xFF, 0x55, 0x55, 255},
                                                 {0xFF, 0x55, 0x55, 255},
                                                 {0, 0xAA, 0xAA, 255},
                                                 {0xFF, 0xFF, 0x55, 255}};
  title::Picture out;
  ASSERT_EQ(title::convert_image(rgba_of(4, 1, px), &indexed, {}, out), "");
  EXPECT_EQ(out.indices, (std::vector<std::uint8_t>{6, 12, 3, 14}));
}

TEST(TitelColours, OtherColoursGoToThePerceptuallyNearest) {
  struct Case {
    std::array<std::uint8_t, 4> rgba;
    std::uint8_t want;
  };
  // None of these is an exact title colour, so each one tests the distance measure. The near black
  // with a touch of blue must stay black, and the pure blue of 150 must go to blue.
  const Case cases[] = {
      {{250, 90, 80, 255}, 12},     {{20, 20, 24, 255}, 0},     {{0, 0, 150, 255}, 1},
      {{96, 96, 96, 255}, 8},       {{240, 240, 100, 255}, 14}, {{90, 250, 250, 255}, 11},
      {{0xFF, 0xFF, 0xFF, 128}, 7},  // half transparent white, seen over black
  };
  for (const Case& c : cases) {
    title::Picture out;
    ASSERT_EQ(title::convert_image(rgba_of(1, 1, {c.rgba}), nullptr, {}, out), "");
    EXPECT_EQ(out.indices[0], c.want) << int(c.rgba[0]) << "," << int(c.rgba[1]) << ","
                                      << int(c.rgba[2]) << "," << int(c.rgba[3]);
  }
}

// The standard sRGB decoding to a fraction of full light: a straight line near black and a power
// curve above it. For 137 the result is about 0.25, although 137 / 255 is about 0.54.
double linear_light(std::uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The light of title colour `i`, the mean of its channels in linear light.
double light_of(std::uint8_t i) {
  // Taking all three channels keeps the measure fair when a dither mixes in colours that are not
  // grey. The index must be a title colour, 0..15.
  const screen::Rgb c = title::title_colours()[i];
  return (linear_light(c.r) + linear_light(c.g) + linear_light(c.b)) / 3;
}

TEST(TitelColours, DitheringKeepsTheAverageLight) {
  // Mid grey of linear intensity 0.25 (sRGB 137): no single title colour.
  const int n = 64;
  std::vector<std::array<std::uint8_t, 4>> px(n * n, {137, 137, 137, 255});
  title::Picture plain;
  ASSERT_EQ(title::convert_image(rgba_of(n, n, px), nullptr, {}, plain), "");
  // Without dithering, equal pixels must all get one and the same index.
  EXPECT_EQ(std::count(plain.indices.begin(), plain.indices.end(), plain.indices[0]), n * n);
  for (title::Dither dither : {title::Dither::diffusion, title::Dither::ordered}) {
    title::Picture dithered;
    ASSERT_EQ(title::convert_image(rgba_of(n, n, px), nullptr, {.dither = dither}, dithered), "");
    double sum = 0;
    std::set<int> used;
    for (std::uint8_t i : dithered.indices) {
      used.insert(i);
      sum += light_of(i);
    }
    EXPECT_GE(used.size(), 2u) << static_cast<int>(dither);
    // Dark grey has a light of about 0.091 and light grey about 0.402, so a mixture of 49% and 51%
    // would come to 0.25. Averaging the sRGB values instead would allow a visibly wrong
    // brightness.
    EXPECT_NEAR(sum / (n * n), linear_light(137), 0.01) << static_cast<int>(dither);
  }
}

TEST(TitelColours, OrderedDitherShowsEveryMidToneOfARampInItsLight) {
  // A grey ramp from black to white: each band 8 pixels wide (one width of
  // the pattern) keeps the ramp's light there, not the nearest grey's.
  const int w = 256, h = 32;
  std::vector<std::array<std::uint8_t, 4>> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The width of 256 makes the column number the grey value itself, so the cast loses nothing.
      const auto v = static_cast<std::uint8_t>(x);
      px.push_back({v, v, v, 255});
    }
  title::Picture out;
  ASSERT_EQ(
      title::convert_image(rgba_of(w, h, px), nullptr, {.dither = title::Dither::ordered}, out),
      "");
  // A band of 8 x 32 pixels holds four whole 8 x 8 tiles of the pattern. Its average is therefore
  // not upset by a tile cut in two, though the grey still rises by 7 steps across it.
  for (int band = 0; band < w / 8; ++band) {
    double want = 0, got = 0;
    for (int y = 0; y < h; ++y)
      for (int x = band * 8; x < band * 8 + 8; ++x) {
        want += linear_light(static_cast<std::uint8_t>(x));
        got += light_of(out.at(x, y));
      }
    EXPECT_NEAR(got / (8 * h), want / (8 * h), 0.02) << "band at x = " << band * 8;
  }
}

TEST(TitelColours, OrderedDitherMixesColoursInAFixedPatternThatStaysLocal) {
  // Mid grey again: a Bayer pattern of two greys, repeating every 8 pixels,
  // and a pixel changed elsewhere moves nothing around it (unlike diffusion).
  const int n = 32;
  std::vector<std::array<std::uint8_t, 4>> px(n * n, {137, 137, 137, 255});
  title::Picture a, b;
  ASSERT_EQ(title::convert_image(rgba_of(n, n, px), nullptr, {.dither = title::Dither::ordered}, a),
            "");
  // Index n * 5 + 5 is pixel (5, 5). Yellow is an exact title colour, so this pixel needs no
  // dithering and is not counted as approximated.
  px[5 * n + 5] = {0xFF, 0xFF, 0x55, 255};  // exactly yellow
  ASSERT_EQ(title::convert_image(rgba_of(n, n, px), nullptr, {.dither = title::Dither::ordered}, b),
            "");
  std::set<int> used(a.indices.begin(), a.indices.end());
  EXPECT_GE(used.size(), 2u);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Comparing with the top-left tile proves the period of 8 in both directions.
      EXPECT_EQ(a.at(x, y), a.at(x % 8, y % 8)) << x << "," << y;
      if (x != 5 || y != 5) {
        // Error diffusion would pass a different error on to the neighbours of the changed pixel;
        // here all the other pixels must stay as they were.
        EXPECT_EQ(b.at(x, y), a.at(x, y)) << x << "," << y;
      }
    }
  EXPECT_EQ(b.at(5, 5), 14);
  // No title colour equals grey 137, so all 1024 pixels count at first, and 1023 once one is
  // yellow.
  EXPECT_EQ(a.approximated, n * n);
  EXPECT_EQ(b.approximated, n * n - 1);
}

TEST(TitelColours, CountsOnlyThePixelsWithoutAnExactColour) {
  // The 0xAB red is one step away from the exact 0xAA and still counts. The fully transparent
  // pixel does not count, as it becomes black by rule and not by likeness.
  const std::vector<std::array<std::uint8_t, 4>> px = {
      {0xAA, 0, 0, 255}, {0xAB, 0, 0, 255}, {0, 0, 0, 0}, {9, 9, 9, 128}, {0xFF, 0xFF, 0xFF, 255}};
  title::Picture out;
  ASSERT_EQ(title::convert_image(rgba_of(5, 1, px), nullptr, {}, out), "");
  EXPECT_EQ(out.approximated, 2);  // the 0xAB red and the half transparent one
}

TEST(TitelFit, LargerImagesAreRefusedWithoutFit) {
  // One column more than the screen has is enough to be refused. The message has to name the
  // actual size and the option that helps.
  std::vector<std::array<std::uint8_t, 4>> px(321 * 2, {0, 0, 0, 255});
  title::Picture out;
  std::string err = title::convert_image(rgba_of(321, 2, px), nullptr, {}, out);
  EXPECT_NE(err.find("321x2"), std::string::npos) << err;
  EXPECT_NE(err.find("--fit"), std::string::npos) << err;
}

TEST(TitelFit, SizesKeepTheFourToThreeLook) {
  struct Case {
    int w, h, fw, fh;
  };
  // The 320 x 200 screen is looked at as 4:3, so its pixels are taller than wide and a
  // square-pixel height shrinks by 5/6 on top of the scaling. For 640 x 400 the width halves to
  // 320 and the height becomes 200 * 5/6 = 166.7, rounded to 167. For 100 x 480 the height limits:
  // 480 * 5/6 = 400 must halve, so the width becomes 50.
  const Case cases[] = {
      {400, 300, 320, 200},  // a 4:3 image fills the screen
      {640, 400, 320, 167},  // 16:10 of square pixels is flatter than the screen
      {1000, 100, 320, 27},  // wide: limited by the width
      {100, 480, 50, 200},   // tall: limited by the height
      {300, 240, 300, 200},  // only the height is too big; never enlarged
  };
  for (const Case& c : cases) {
    int fw = 0, fh = 0;
    title::fit_size(c.w, c.h, fw, fh);
    EXPECT_EQ(fw, c.fw) << c.w << "x" << c.h;
    EXPECT_EQ(fh, c.fh) << c.w << "x" << c.h;
  }
}

TEST(TitelFit, ScalesDownInLinearLightKeepingWhereThingsAre) {
  // 1280 x 800: the top-left quarter red, the rest of the top half blue, the
  // bottom half one white column in four (a quarter of the light).
  const int w = 1280, h = 800;
  std::vector<std::array<std::uint8_t, 4>> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (y < h / 2)
        px.push_back(x < w / 4 ? std::array<std::uint8_t, 4>{0xAA, 0, 0, 255}
                               : std::array<std::uint8_t, 4>{0, 0, 0xAA, 255});
      else
        px.push_back(x % 4 == 0 ? std::array<std::uint8_t, 4>{255, 255, 255, 255}
                                : std::array<std::uint8_t, 4>{0, 0, 0, 255});
    }
  title::Picture out;
  ASSERT_EQ(title::convert_image(rgba_of(w, h, px), nullptr, {.fit = true}, out), "");
  ASSERT_EQ(out.width, 320);
  ASSERT_EQ(out.height, 167);
  EXPECT_EQ(out.at(0, 0), 4);
  // Four source columns make one output column, so the red ends exactly between columns 79 and 80.
  // The halves of the picture meet at 400 / 800 * 167 = 83.5, so rows 80 and 100 are clear of the
  // mixed row.
  EXPECT_EQ(out.at(79, 80), 4);
  EXPECT_EQ(out.at(80, 0), 1);
  EXPECT_EQ(out.at(319, 80), 1);
  // Averaged in sRGB values the bottom would be dark grey (8); in linear
  // light a quarter of white is nearest to light grey.
  EXPECT_EQ(out.at(0, 166), 7);
  EXPECT_EQ(out.at(200, 100), 7);
}

// ---- the BMP reader -------------------------------------------------------

// A 4 x 2 picture of palette indices and the colours they stand for.
constexpr int kBmpW = 4, kBmpH = 2;
// The second row is the first one reversed, so a decoder that got the row order wrong would show 3
// 2 1 0 at the top.
constexpr std::uint8_t kBmpIndex[kBmpH][kBmpW] = {{0, 1, 2, 3}, {3, 2, 1, 0}};
constexpr std::uint32_t kBmpColour[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};  // 0xRRGGBB

// Rows of `bpp`-bit pixels, each padded to 4 bytes, bottom row first unless
// `top_down`; `pixel` gives a pixel's bits.
std::string bmp_rows(int bpp, bool top_down, std::uint32_t (*pixel)(int x, int y)) {
  std::string data;
  for (int r = 0; r < kBmpH; ++r) {
    // The height's sign in the header and this order must agree: bottom-up files start with row
    // kBmpH - 1.
    const int y = top_down ? r : kBmpH - 1 - r;
    std::string row;
    std::uint32_t acc = 0;
    int bits = 0;
    for (int x = 0; x < kBmpW; ++x) {
      const std::uint32_t v = pixel(x, y);
      if (bpp < 8) {
        // The leftmost pixel ends up in the highest bits. The value is not masked, so `pixel` must
        // return no more than bpp bits; 4-bit pixels 0 and 1 give the byte 0x01.
        acc = acc << bpp | v;
        bits += bpp;
        // Bytes fill up exactly because the small depths used here, 1 and 4, divide 8.
        if (bits == 8) {
          row += static_cast<char>(acc);
          acc = 0;
          bits = 0;
        }
      } else {
        // The low bytes come first, so a 0xRRGGBB value at 24 bits is written as blue, green, red.
        row += picture_files::le32(v).substr(0, static_cast<std::size_t>(bpp / 8));
      }
    }
    // Moves a part-filled byte up to the high bits: the four 1-bit pixels 0 1 0 1 become 0x50, not
    // 0x05.
    if (bits > 0) row += static_cast<char>(acc << (8 - bits));
    row.resize((row.size() + 3) / 4 * 4, '\0');
    data += row;
  }
  return data;
}

TEST(TitelBmp, EveryLayoutDecodesToItsColours) {
  using picture_files::bmp;
  const std::vector<std::uint32_t> palette(std::begin(kBmpColour), std::end(kBmpColour));
  auto index = [](int x, int y) -> std::uint32_t { return kBmpIndex[y][x]; };
  auto bgr = [](int x, int y) -> std::uint32_t { return kBmpColour[kBmpIndex[y][x]]; };
  struct Case {
    const char* name;
    std::string file;
    bool one_bit = false;  // the picture of indices & 1
  };
  // The run-length data contain zero bytes, so their strings are given explicit lengths; without
  // them they would end at the first zero. In the 4-bit data, 00 04 32 10 is four literal pixels 3
  // 2 1 0, 00 00 ends the row, and the runs 02 01 and 02 23 alternate their two half bytes to give
  // 0 1 and 2 3.
  const Case cases[] = {
      {"24-bit", bmp(40, 24, 0, kBmpW, kBmpH, {}, {}, bmp_rows(24, false, bgr))},
      {"24-bit top-down, version 5 header",
       bmp(124, 24, 0, kBmpW, -kBmpH, {}, {}, bmp_rows(24, true, bgr))},
      {"8-bit palette", bmp(40, 8, 0, kBmpW, kBmpH, palette, {}, bmp_rows(8, false, index))},
      {"4-bit palette", bmp(40, 4, 0, kBmpW, kBmpH, palette, {}, bmp_rows(4, false, index))},
      {"1-bit palette, core header",
       bmp(12, 1, 0, kBmpW, kBmpH, palette, {},
           bmp_rows(1, false, [](int x, int y) -> std::uint32_t { return kBmpIndex[y][x] & 1; })),
       true},
      {"16-bit 5-5-5", bmp(40, 16, 0, kBmpW, kBmpH, {}, {},
                           bmp_rows(16, false,
                                    [](int x, int y) {
                                      const std::uint32_t c = kBmpColour[kBmpIndex[y][x]];
                                      // Keeps the top five bits of each channel, so pure red
                                      // 0xFF0000 becomes 31 << 10. The test colours have only 0
                                      // and 255 in their channels, so 31 must widen back to
                                      // exactly 255.
                                      return (c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 |
                                             (c >> 3 & 31);
                                    }))},
      {"32-bit bit fields, blue and red swapped, no alpha",
       bmp(40, 32, 3, kBmpW, kBmpH, {}, {0x0000FF, 0x00FF00, 0xFF0000},
           bmp_rows(32, false,
                    [](int x, int y) {
                      // Puts red in the low byte and blue in the third, matching the masks passed
                      // with this case. A decoder that ignored the masks would swap the two.
                      const std::uint32_t c = kBmpColour[kBmpIndex[y][x]];
                      return (c & 0xFF) << 16 | (c & 0xFF00) | c >> 16;
                    }))},
      {"8-bit run-length encoded",
       bmp(40, 8, 1, kBmpW, kBmpH, palette, {},
           // bottom row 3 2 1 0 as runs of one, top row 0 1 2 3 as it stands
           std::string("\x01\x03\x01\x02\x01\x01\x01\x00\x00\x00"
                       "\x00\x04\x00\x01\x02\x03\x00\x00\x00\x01",
                       20))},
      {"4-bit run-length encoded",
       bmp(40, 4, 2, kBmpW, kBmpH, palette, {},
           std::string("\x00\x04\x32\x10\x00\x00\x02\x01\x02\x23\x00\x01", 12))},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> file(c.file.begin(), c.file.end());
    png_io::RgbaImage image;
    ASSERT_EQ(title::decode_bmp(file, image), "") << c.name;
    ASSERT_EQ(image.width, kBmpW) << c.name;
    ASSERT_EQ(image.height, kBmpH) << c.name;
    for (int y = 0; y < kBmpH; ++y)
      for (int x = 0; x < kBmpW; ++x) {
        const std::uint32_t want = kBmpColour[c.one_bit ? kBmpIndex[y][x] & 1 : kBmpIndex[y][x]];
        const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * kBmpW + x) * 4];
        EXPECT_EQ(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2], want)
            << c.name << " at " << x << "," << y;
        // The fourth byte of the 32-bit case is 0 for all pixels, and still they must come out
        // opaque.
        EXPECT_EQ(p[3], 255) << c.name << " at " << x << "," << y;
      }
  }
}

TEST(TitelBmp, AlphaIsKeptOnlyWhenThePictureHasSome) {
  using picture_files::bmp;
  // Version 4 header with an alpha field: one pixel half transparent.
  std::string data;
  // The second pixel alone has an alpha of 0x80, the others 0xFF, so the alpha bytes to look at
  // are 3 and 7.
  for (int i = 0; i < 4; ++i)
    data += picture_files::le32(i == 1 ? 0x80FFFFFF : 0xFF000000);
  png_io::RgbaImage image;
  std::string with = bmp(108, 32, 3, 4, 1, {}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, data);
  ASSERT_EQ(title::decode_bmp(std::vector<std::uint8_t>(with.begin(), with.end()), image), "");
  EXPECT_EQ(image.rgba[3], 255);
  EXPECT_EQ(image.rgba[7], 0x80);
  // Plain 32-bit pixels whose fourth byte is 0 throughout: opaque.
  std::string zero =
      bmp(40, 32, 0, 2, 1, {}, {}, picture_files::le32(0xFF) + picture_files::le32(0));
  ASSERT_EQ(title::decode_bmp(std::vector<std::uint8_t>(zero.begin(), zero.end()), image), "");
  // The value 0xFF is blue in the lowest byte, which is the third channel of the RGBA result.
  EXPECT_EQ(image.rgba[2], 255);
  EXPECT_EQ(image.rgba[3], 255);
  EXPECT_EQ(image.rgba[7], 255);
}

TEST(TitelBmp, RunsAreClippedAndWhatIsNeverDrawnStaysTransparent) {
  using picture_files::bmp;
  // A run of 9 in a row of 4, then a move past the top.
  const std::string file = bmp(40, 8, 1, 4, 2, {0x000000, 0xFFFFFF}, {},
                               std::string("\x09\x01\x00\x02\x00\x05\x00\x01", 8));
  png_io::RgbaImage image;
  ASSERT_EQ(title::decode_bmp(std::vector<std::uint8_t>(file.begin(), file.end()), image), "");
  // Decoded rows run from the top, so the bottom row, first in the file, starts at pixel 4. The
  // five surplus pixels of the run must not spill into the other row, and the move outside the
  // picture is no error.
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(image.rgba[(4 + x) * 4 + 3], 255) << x;  // the bottom row, drawn
    EXPECT_EQ(image.rgba[x * 4 + 3], 0) << x;          // the top row, skipped
  }
}

TEST(TitelBmp, BrokenFilesAreRefusedWithTheirReason) {
  using picture_files::bmp;
  using picture_files::le32;
  // Four 3-byte pixels are 12 bytes a row with no padding, so two rows need exactly these 24 bytes
  // and losing one already cuts the file short.
  const std::string good = bmp(40, 24, 0, 4, 2, {}, {}, std::string(24, '\0'));
  std::string bad_offset = good;
  // Byte 10 of the file holds the offset of the pixel data; byte 14, changed below, starts the
  // second header with that header's own size.
  bad_offset.replace(10, 4, le32(1 << 30));
  std::string bad_header = good;
  bad_header.replace(14, 4, le32(0xFFFFFFFF));
  // The height -2147483648 has no positive counterpart in 32 bits, so it tests that the size check
  // does not depend on simply negating it. Cutting the 8-bit file at 54 bytes keeps the two
  // headers, 14 + 40, and nothing after them.
  const struct {
    std::string file;
    const char* says;
  } cases[] = {
      {good.substr(0, good.size() - 1), "cut short"},
      {good.substr(0, 30), "cut short"},
      {bad_offset, "cut short"},
      {bad_header, "no BMP version"},
      {bmp(40, 24, 0, 0, 2, {}, {}, ""), "empty"},
      {bmp(40, 24, 0, 9000, 2, {}, {}, ""), "larger than the 8192x8192"},
      {bmp(40, 24, 0, 4, -2147483647 - 1, {}, {}, ""), "larger than the 8192x8192"},
      {bmp(40, 24, 4, 4, 2, {}, {}, std::string(24, '\0')), "compression 4"},
      {bmp(40, 8, 1, 4, -2, {0}, {}, std::string(2, '\0')), "top-down"},
      {bmp(40, 8, 0, 4, 2, {}, {}, std::string(8, '\0')).substr(0, 54), "no palette"},
  };
  for (const auto& c : cases) {
    png_io::RgbaImage image;
    const std::string err =
        title::decode_bmp(std::vector<std::uint8_t>(c.file.begin(), c.file.end()), image);
    EXPECT_NE(err.find(c.says), std::string::npos) << c.says << ": " << err;
    // A refused file must leave no pixels behind, not even those decoded before the fault was met.
    EXPECT_TRUE(image.rgba.empty()) << c.says;
  }
}

}  // namespace
