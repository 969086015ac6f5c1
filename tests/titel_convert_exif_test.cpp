// The EXIF orientation of a JPEG: the converter reads a photograph upright
// as the tag says, and a broken or hostile EXIF segment leaves the picture
// as stored.

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <array>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "tests/picture_files.h"
#include "tools/titel-convert/convert_file.h"
#include "tools/titel-convert/decode.h"
#include "tools/titel-convert/image_file.h"

namespace {

namespace pf = picture_files;

// The stored picture: 3 x 2 flat blocks of 16 x 16 pixels, each of its own
// colour, so that every turn and mirror gives another arrangement.
constexpr int kBlock = 16, kCols = 3, kRows = 2;
constexpr std::array<std::array<std::uint8_t, 3>, kCols * kRows> kColours{
    {{255, 0, 0},
     {0, 255, 0},
     {0, 0, 255},  // top row, left to right
     {255, 255, 255},
     {0, 0, 0},
     {255, 255, 0}}};  // bottom row

// The stored block holding pixel (x, y).
std::size_t block_of(int x, int y) {
  const int block = (y / kBlock * kCols) + (x / kBlock);
  return static_cast<std::size_t>(block);
}

// The stored picture as a JPEG (quality 100, no chroma subsampling), with
// `app1` (a whole segment: marker, length, contents) right after its start.
std::string stored_jpeg(const std::string& app1) {
  const int w = kCols * kBlock, h = kRows * kBlock;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      std::memcpy(&rgb[(static_cast<std::size_t>(y) * w + x) * 3],
                  kColours.at(block_of(x, y)).data(), 3);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  for (int i = 0; i < c.num_components; ++i)
    c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  c.write_JFIF_header = FALSE;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &rgb[static_cast<std::size_t>(c.next_scanline) * w * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string file(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return file.substr(0, 2) + app1 + file.substr(2);
}

// An APP1 segment of "Exif\0\0" and then `tiff`.
std::string exif(const std::string& tiff) {
  return "\xFF\xE1" + pf::be16(static_cast<std::uint32_t>(8 + tiff.size())) +
         std::string("Exif\0\0", 6) + tiff;
}

// A TIFF structure with IFD0 at offset 8 holding the entries `entries`
// (tag, type, count, value), then the link to the next IFD, `next`.
struct Entry {
  std::uint32_t tag, type, count, value;
};
std::string tiff(bool big_endian, const std::vector<Entry>& entries, std::uint32_t next = 0) {
  auto u16 = [&](std::uint32_t v) { return big_endian ? pf::be16(v) : pf::le16(v); };
  auto u32 = [&](std::uint32_t v) { return big_endian ? pf::be32(v) : pf::le32(v); };
  std::string t = (big_endian ? "MM" : "II") + u16(42) + u32(8) +
                  u16(static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries)
    t += u16(e.tag) + u16(e.type) + u32(e.count) + u16(e.value) + u16(0);
  return t + u32(next);
}
std::string orientation_tiff(bool big_endian, std::uint32_t o) {
  return tiff(big_endian, {{0x0110, 2, 4, 0}, {0x0112, 3, 1, o}});
}

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Where the stored picture's top row and left column are seen, as the EXIF
// Orientation tag defines its values 1-8.
enum class Side { top, bottom, left, right };
struct Meaning {
  int orientation;
  Side row0, column0;
};
constexpr std::array<Meaning, 8> kMeanings{{{1, Side::top, Side::left},
                                            {2, Side::top, Side::right},
                                            {3, Side::bottom, Side::right},
                                            {4, Side::bottom, Side::left},
                                            {5, Side::left, Side::top},
                                            {6, Side::right, Side::top},
                                            {7, Side::right, Side::bottom},
                                            {8, Side::left, Side::bottom}}};

bool near(const std::uint8_t* p, const std::array<std::uint8_t, 3>& c) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(p[i] - c[static_cast<std::size_t>(i)]) > 12) return false;
  return true;
}

TEST(TitelExif, EachOrientationShowsThePictureUpright) {
  for (const Meaning& m : kMeanings) {
    for (bool big_endian : {true, false}) {
      SCOPED_TRACE("orientation " + std::to_string(m.orientation) +
                   (big_endian ? " big-endian" : " little-endian"));
      const std::string file = stored_jpeg(exif(orientation_tiff(big_endian, m.orientation)));
      EXPECT_EQ(title::jpeg_orientation(bytes(file)), m.orientation);
      const bool sideways = m.row0 == Side::left || m.row0 == Side::right;
      const int seen_cols = sideways ? kRows : kCols, seen_rows = sideways ? kCols : kRows;
      int w = 0, h = 0;
      ASSERT_EQ(title::image_size(bytes(file), title::FileKind::jpeg, w, h), "");
      EXPECT_EQ(w, seen_cols * kBlock);
      EXPECT_EQ(h, seen_rows * kBlock);
      png_io::RgbaImage image;
      ASSERT_EQ(title::decode_picture(bytes(file), title::FileKind::jpeg, image, nullptr), "");
      ASSERT_EQ(image.width, seen_cols * kBlock);
      ASSERT_EQ(image.height, seen_rows * kBlock);
      for (int by = 0; by < kRows; ++by)
        for (int bx = 0; bx < kCols; ++bx) {
          // The stored row `by` lies along the side row0 names, counted from
          // it; the stored column `bx` along the side column0 names.
          int sx = 0, sy = 0;
          if (!sideways) {
            sy = m.row0 == Side::top ? by : kRows - 1 - by;
            sx = m.column0 == Side::left ? bx : kCols - 1 - bx;
          } else {
            sx = m.row0 == Side::left ? by : kRows - 1 - by;
            sy = m.column0 == Side::top ? bx : kCols - 1 - bx;
          }
          const std::uint8_t* p =
              &image.rgba[(static_cast<std::size_t>(sy * kBlock + kBlock / 2) * image.width +
                           sx * kBlock + kBlock / 2) *
                          4];
          EXPECT_TRUE(near(p, kColours[static_cast<std::size_t>(by * kCols + bx)]))
              << "stored block (" << bx << ", " << by << ") seen at (" << sx << ", " << sy
              << ") is " << int{p[0]} << "," << int{p[1]} << "," << int{p[2]};
        }
    }
  }
}

TEST(TitelExif, BrokenExifLeavesThePictureAsStored) {
  const std::string good = orientation_tiff(true, 6);
  const std::string entry6 =
      pf::be16(0x0112) + pf::be16(3) + pf::be32(1) + pf::be16(6) + pf::be16(0);
  struct Case {
    const char* what;
    std::string app1;
  };
  const std::vector<Case> cases = {
      {"no EXIF at all", ""},
      {"an APP1 that is not EXIF", "\xFF\xE1" + pf::be16(8) + std::string("XMP\0\0\0", 6)},
      {"the TIFF header cut short", exif(good.substr(0, 6))},
      {"the IFD0 entries cut short", exif(good.substr(0, good.size() - 10))},
      {"a wrong byte order marker", exif("MI" + good.substr(2))},
      {"little-endian marker on big-endian data", exif("II" + good.substr(2))},
      {"not 42 after the marker", exif("MM" + pf::be16(43) + good.substr(4))},
      {"IFD0 past the end", exif("MM" + pf::be16(42) + pf::be32(0xFFFFFFF0) + good.substr(8))},
      {"IFD0 inside the TIFF header", exif("MM" + pf::be16(42) + pf::be32(0) + good.substr(8))},
      {"an entry count past the end",
       exif("MM" + pf::be16(42) + pf::be32(8) + pf::be16(0xFFFF) + entry6 + pf::be32(0))},
      // IFD0 (no orientation) links to IFD1 (orientation 6), which links
      // back to IFD0: only IFD0 counts, and the loop is never followed.
      {"a loop of IFD links",
       exif(tiff(true, {{0x0110, 2, 4, 0}}, 26) + pf::be16(1) + entry6 + pf::be32(8))},
      {"IFD0 linking to itself", exif(tiff(true, {{0x0110, 2, 4, 0}}, 8))},
      {"orientation 0", exif(orientation_tiff(true, 0))},
      {"orientation 9", exif(orientation_tiff(false, 9))},
      {"orientation as a LONG", exif(tiff(true, {{0x0112, 4, 1, 0}}))},
      {"orientation with two values", exif(tiff(true, {{0x0112, 3, 2, 6}}))},
      {"a segment length of 1", "\xFF\xE1" + pf::be16(1) + std::string("Exif\0\0", 6) + good},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = stored_jpeg(c.app1);
    EXPECT_EQ(title::jpeg_orientation(bytes(file)), 1);
    png_io::RgbaImage image;
    const std::string err =
        title::decode_picture(bytes(file), title::FileKind::jpeg, image, nullptr);
    if (!err.empty()) continue;  // libjpeg's own verdict on a broken segment length
    EXPECT_EQ(image.width, kCols * kBlock);
    EXPECT_EQ(image.height, kRows * kBlock);
    EXPECT_TRUE(near(&image.rgba[(8 * image.width + 8) * 4], kColours[0]));
  }
  // A segment claiming more bytes than the file has, and a file cut inside
  // the EXIF segment: nothing is read past the end.
  const std::string whole = stored_jpeg(exif(good));
  const std::string longer =
      "\xFF\xD8\xFF\xE1" + pf::be16(0x7FFF) + std::string("Exif\0\0", 6) + good;
  EXPECT_EQ(title::jpeg_orientation(bytes(longer)), 1);
  const std::size_t ends = 4 + 8 + good.size();
  for (std::size_t cut = 2; cut < ends; ++cut) {
    const std::vector<std::uint8_t> copy(whole.begin(), whole.begin() + static_cast<long>(cut));
    EXPECT_EQ(title::jpeg_orientation(copy), 1) << "cut at " << cut;
  }
  EXPECT_EQ(title::jpeg_orientation(bytes(whole.substr(0, ends))), 6);
}

TEST(TitelExif, TheSizeChecksHoldForTheTurnedPicture) {
  // Stored 200 x 320, seen 320 x 200: a screenful, which needs no --fit.
  const std::string app1 = exif(orientation_tiff(true, 6));
  std::string turned = pf::jpeg_without_data(200, 320);
  turned.insert(2, app1);
  title::ConvertOptions options;
  title::PictureHeader header;
  EXPECT_EQ(title::check_picture_header(bytes(turned), options, header), "");
  EXPECT_EQ(header.width, 320);
  EXPECT_EQ(header.height, 200);
  // Stored 320 x 200, seen 200 x 320: too tall for the screen.
  std::string tall = pf::jpeg_without_data(320, 200);
  tall.insert(2, app1);
  EXPECT_NE(title::check_picture_header(bytes(tall), options, header).find("200x320"),
            std::string::npos);
  // The 8192 limit holds for either side of the turned picture.
  std::string big = pf::jpeg_without_data(100, 9000);
  big.insert(2, app1);
  options.fit = true;
  EXPECT_NE(title::check_picture_header(bytes(big), options, header).find("9000x100"),
            std::string::npos);
}

}  // namespace
