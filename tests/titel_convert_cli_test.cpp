#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "platform/png/png_io.h"
#include "tools/titel-convert/picture.h"

#include "tests/support.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using test_support::Outcome;

// Runs titel-convert with `args` in `dir`, collecting its output.
Outcome titel_convert(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<std::string> all = {TITEL_CONVERT};
  all.insert(all.end(), args.begin(), args.end());
  return test_support::run_command(all, dir);
}

class TitelConvertCli : public test_support::TempDirTest {
 protected:
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  Outcome run(const std::vector<std::string>& args) const { return titel_convert(args, dir_); }
};

// Every colour index, 6 and 12 included, in a pattern without symmetry.
png_io::IndexedImage sixteen_colour_picture(int w, int h) {
  png_io::IndexedImage img;
  img.width = w;
  img.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.indices.push_back(static_cast<std::uint8_t>((x * x / 7 + 3 * y + (x ^ y)) % 16));
  for (const screen::Rgb& c : title::title_colours())
    img.palette.push_back({c.r, c.g, c.b});
  return img;
}

TEST_F(TitelConvertCli, IndexedPngRoundTripsPixelForPixel) {
  png_io::IndexedImage src = sixteen_colour_picture(320, 200);
  ASSERT_EQ(png_io::write_indexed(path("in.png"), src), "");
  Outcome to_dat = run({path("in.png"), path("Titel.dat")});
  ASSERT_EQ(to_dat.status, 0) << to_dat.err;
  Outcome to_png = run({path("Titel.dat"), path("out.png")});
  ASSERT_EQ(to_png.status, 0) << to_png.err;
  png_io::IndexedImage back;
  ASSERT_EQ(png_io::read_indexed(path("out.png"), back), "");
  EXPECT_EQ(back.width, 320);
  EXPECT_EQ(back.height, 200);
  EXPECT_EQ(back.indices, src.indices);
  ASSERT_EQ(back.palette.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(back.palette[i].r, src.palette[i].r) << i;
    EXPECT_EQ(back.palette[i].g, src.palette[i].g) << i;
    EXPECT_EQ(back.palette[i].b, src.palette[i].b) << i;
  }
  // The classic layout: 8001 lines of " n \r\n" or "-n \r\n".
  std::ifstream dat(path("Titel.dat"), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(dat)), {});
  EXPECT_EQ(text.substr(0, 12), " 13107520 \r\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8001);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 8001);
}

// `img` as an interlaced (Adam7) PNG of 4-bit indices, as image editors
// may save it.
void write_interlaced_4bit(const std::string& path, const png_io::IndexedImage& img) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, img.width, img.height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours;
  for (const png_io::Rgb& c : img.palette)
    colours.push_back({c.r, c.g, c.b});
  png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  png_write_info(png, info);
  png_set_packing(png);
  std::vector<png_bytep> rows;
  std::vector<std::uint8_t> pixels = img.indices;
  for (int y = 0; y < img.height; ++y)
    rows.push_back(pixels.data() + static_cast<std::size_t>(y) * img.width);
  png_set_interlace_handling(png);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

TEST_F(TitelConvertCli, InterlacedIndexedPngRoundTripsPixelForPixel) {
  const png_io::IndexedImage src = sixteen_colour_picture(320, 200);
  write_interlaced_4bit(path("in.png"), src);
  png_io::IndexedImage read;
  ASSERT_EQ(png_io::read_indexed(path("in.png"), read), "");
  EXPECT_EQ(read.indices, src.indices);
  ASSERT_EQ(run({path("in.png"), path("Titel.dat")}).status, 0);
  ASSERT_EQ(run({path("Titel.dat"), path("out.png")}).status, 0);
  png_io::IndexedImage back;
  ASSERT_EQ(png_io::read_indexed(path("out.png"), back), "");
  EXPECT_EQ(back.indices, src.indices);
}

TEST_F(TitelConvertCli, RgbPngRoundTripsToTheSameColours) {
  png_io::IndexedImage src = sixteen_colour_picture(100, 60);
  std::vector<std::uint8_t> rgb;
  for (std::uint8_t i : src.indices)
    rgb.insert(rgb.end(), {src.palette[i].r, src.palette[i].g, src.palette[i].b});
  ASSERT_EQ(png_io::write_rgb(path("in.png"), 100, 60, rgb), "");
  ASSERT_EQ(run({path("in.png"), path("t.dat")}).status, 0);
  ASSERT_EQ(run({path("t.dat"), path("out.png")}).status, 0);
  png_io::RgbaImage back;
  ASSERT_EQ(png_io::read_rgba(path("out.png"), back), "");
  ASSERT_EQ(back.width, 320);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const std::uint8_t* p = &back.rgba[(y * 320 + x) * 4];
      if (x < 100 && y < 60) {
        const std::uint8_t* q = &rgb[(y * 100 + x) * 3];
        ASSERT_TRUE(p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) << x << "," << y;
      } else {
        ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0)
            << "outside the picture at " << x << "," << y;
      }
    }
}

TEST_F(TitelConvertCli, BrokenDataFileIsReportedWithTheIntrosCode) {
  std::ofstream(path("Titel.dat"), std::ios::binary) << " 13107520 \r\n 1 \r\n";
  Outcome r = run({path("Titel.dat"), path("out.png")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind(path("Titel.dat") + ": Error 62: ", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(path("out.png")));

  Outcome missing = run({path("none.dat"), path("out.png")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(": Error 53: "), std::string::npos) << missing.err;
}

TEST_F(TitelConvertCli, LargeImageNeedsFit) {
  png_io::IndexedImage big = sixteen_colour_picture(400, 300);
  ASSERT_EQ(png_io::write_indexed(path("big.png"), big), "");
  Outcome refused = run({path("big.png"), path("t.dat")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("--fit"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(path("t.dat")));

  Outcome fitted = run({"--fit", "--dither", path("big.png"), path("t.dat")});
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  ASSERT_EQ(run({path("t.dat"), path("out.png")}).status, 0);
  png_io::IndexedImage back;
  ASSERT_EQ(png_io::read_indexed(path("out.png"), back), "");
  EXPECT_EQ(back.width, 320);
}

TEST_F(TitelConvertCli, HelpDocumentsEveryOptionAndBadUseFails) {
  Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"--fit", "--dither", "--help", "8001", "Error 62", "4:3"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  EXPECT_EQ(run({"--sharpen", path("a.png"), path("b.dat")}).status, 1);
  EXPECT_EQ(run({path("only-one")}).status, 1);
}

}  // namespace
