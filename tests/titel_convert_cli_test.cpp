/*
 * Runs the titel-convert program as a child process and judges it by exit status, messages and the
 * files it leaves. Most tests write a picture into a temporary folder, convert it to a data file
 * and back to PNG, and compare the result with the source pixel by pixel. Others feed it damaged
 * or oversized files, odd names, shell-imposed limits and unusual file types, and check that it
 * refuses with the right message and leaves neither output nor temporary behind. Helpers build
 * picture bytes by hand where a normal writer would not produce them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "io/png_io.h"
#include "tools/titel-convert/picture.h"

#include "tests/picture_files.h"
#include "tests/support.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using test_support::names_in;
using test_support::Outcome;

// Runs titel-convert with `args` in `dir`, collecting its output.
Outcome titel_convert(const std::vector<std::string>& args, const fs::path& dir) {
  // TITEL_CONVERT is the program's path, set by the build; it goes first as the command to run.
  std::vector<std::string> all = {TITEL_CONVERT};
  all.insert(all.end(), args.begin(), args.end());
  return test_support::run_command(all, dir);
}

// Each test works in the fixture's own folder: path names a file in it, and run starts the program
// with it as the current directory.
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
  // Indices refer to the title palette in its own order, so the converter can take them over
  // without matching colours.
  for (const screen::Rgb& c : title::title_colours())
    img.palette.push_back({c.r, c.g, c.b});
  return img;
}

// A BMP of one light grey-blue pixel, no title colour.
std::string pf_bmp_of_one_pixel() {
  // BMP pixels are stored blue, green, red, so this is red 0x70, green 0x80, blue 0x90. The fourth
  // byte pads the row to a multiple of four.
  return picture_files::bmp(40, 24, 0, 1, 1, {}, {}, std::string("\x90\x80\x70\0", 4));
}

// Comparing indices, not just colours, shows that 6 and 12 stay apart although they look the same.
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
  // The first number is 200 * 65536 + 320, height and width of the picture in one value. With its
  // spaces and line end it takes 12 characters.
  EXPECT_EQ(text.substr(0, 12), " 13107520 \r\n");
  // One size number and 8000 pixel numbers of four bytes each: 32000 bytes hold 320 x 200 pixels
  // at 4 bits.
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
  // A depth of 4 stores two pixels to a byte, unlike the one byte per index held in img.
  png_set_IHDR(png, info, img.width, img.height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours;
  for (const png_io::Rgb& c : img.palette)
    colours.push_back({c.r, c.g, c.b});
  png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  png_write_info(png, info);
  // Makes libpng pack the one-byte indices into 4 bits; without it the rows would be read as
  // already packed.
  png_set_packing(png);
  std::vector<png_bytep> rows;
  // libpng takes pointers to non-const rows, so it gets a copy. The row pointers refer into this
  // vector, which must not be resized until the image is written.
  std::vector<std::uint8_t> pixels = img.indices;
  for (int y = 0; y < img.height; ++y)
    rows.push_back(pixels.data() + static_cast<std::size_t>(y) * img.width);
  // Adam7 stores the picture in seven passes; libpng picks the pixels of each pass out of the full
  // rows.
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
  // The reader is checked alone first, so a failure here is not mistaken for one in the
  // conversion.
  ASSERT_EQ(png_io::read_indexed(path("in.png"), read), "");
  EXPECT_EQ(read.indices, src.indices);
  ASSERT_EQ(run({path("in.png"), path("Titel.dat")}).status, 0);
  ASSERT_EQ(run({path("Titel.dat"), path("out.png")}).status, 0);
  png_io::IndexedImage back;
  ASSERT_EQ(png_io::read_indexed(path("out.png"), back), "");
  EXPECT_EQ(back.indices, src.indices);
}

// An RGB file has no indices, and colours 6 and 12 look alike, so only colours can be compared
// here.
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
      // The result is always a full screen of 320 pixels a row at 4 bytes each, while the source
      // has 100 a row at 3 bytes. The small picture sits at the top left and the rest is black.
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
  // The size number promises a full screen, but only one pixel number follows.
  std::ofstream(path("Titel.dat"), std::ios::binary) << " 13107520 \r\n 1 \r\n";
  Outcome r = run({path("Titel.dat"), path("out.png")});
  EXPECT_EQ(r.status, 1);
  // rfind from position 0 succeeds only if the message starts with this text.
  EXPECT_EQ(r.err.rfind("titel-convert: " + path("Titel.dat") + ": Error 62: ", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(path("out.png")));

  // A file that does not exist has its own code, distinct from that of a damaged one.
  Outcome missing = run({path("none.dat"), path("out.png")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(": Error 53: "), std::string::npos) << missing.err;
}

TEST_F(TitelConvertCli, LargeImageNeedsFit) {
  png_io::IndexedImage big = sixteen_colour_picture(400, 300);
  ASSERT_EQ(png_io::write_indexed(path("big.png"), big), "");
  // A picture larger than the 320 x 200 screen is not shrunk unasked; the refusal names the option
  // that does it.
  Outcome refused = run({path("big.png"), path("t.dat")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("--fit"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(path("t.dat")));

  Outcome fitted = run({"--fit", "--dither", "diffusion", path("big.png"), path("t.dat")});
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  ASSERT_EQ(run({path("t.dat"), path("out.png")}).status, 0);
  png_io::IndexedImage back;
  ASSERT_EQ(png_io::read_indexed(path("out.png"), back), "");
  // Even from a 4:3 source the data file describes the whole screen.
  EXPECT_EQ(back.width, 320);
}

TEST_F(TitelConvertCli, HelpDocumentsEveryOptionAndBadUseFails) {
  Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  // Limits and error codes are looked for as well as options, so a change to any of them has to
  // reach the help text too.
  for (const char* word :
       {"--fit", "--dither none|diffusion|ordered", "nearest title colour", "Floyd-Steinberg",
        "Bayer", "--center", "--help", "8001", "Error 62", "Error 75", "4:3", "JPEG", "8192x8192"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  // Every refused value is named with the values taken.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{"--sharpen", "a.png", "b.dat"}, "unknown option --sharpen (see --help)"},
      {{"--dither=floyd", "a.png", "b.dat"},
       "--dither takes none|diffusion|ordered, not \"floyd\""},
      {{"--dither", "a.png", "b.dat"}, "--dither takes none|diffusion|ordered, not \"a.png\""},
      {{"a.png", "b.dat", "--dither"}, "--dither needs a value (see --help)"},
      {{"only-one"}, "needs an input and an output file"},
  };
  for (const auto& r : refused) {
    const Outcome o = run(r.args);
    EXPECT_EQ(o.status, 1) << r.says;
    EXPECT_EQ(o.err.rfind(std::string("titel-convert: ") + r.says, 0), 0u) << o.err;
  }
}

// A file of bytes.
void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string be32(std::uint32_t v) {
  // The casts keep the low 8 bits of each shift, highest byte first: 13 gives 00 00 00 0D.
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string le16(std::uint32_t v) {
  // Lowest byte first: 24 gives 18 00. Anything above 16 bits is dropped, so le32 passes its two
  // halves separately.
  return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
std::string le32(std::uint32_t v) {
  return le16(v & 0xFFFF) + le16(v >> 16);
}

// Headers that claim huge pictures, followed by too little data for them.
std::string png_claiming(std::uint32_t w, std::uint32_t h) {
  // IHDR holds 13 bytes: width, height and five more for depth, colour type and methods. Zeros
  // stand where its checksum belongs, so the size has to be refused without relying on a valid
  // one.
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) +
         std::string("\x08\x02\0\0\0", 5) + be32(0) + std::string(4096, 'x');
}
std::string bmp_claiming(std::uint32_t w, std::uint32_t h) {
  // The pixel offset is 54, the 14 bytes of the file header plus the 40 of the info header. The
  // fields after the bit depth are zeros from the filler.
  return "BM" + le32(0) + le32(0) + le32(54) + le32(40) + le32(w) + le32(h) + le16(1) + le16(24) +
         std::string(4096, '\0');
}
std::string jpeg_claiming(std::uint32_t w, std::uint32_t h) {
  // JPEG stores numbers highest byte first, and its frame header gives the height before the
  // width.
  auto be16 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  return std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20) +
         std::string("\xFF\xC0\0\x11\x08", 5) + be16(h) + be16(w) + std::string(4096, '\0');
}
std::string gif_claiming(std::uint32_t w, std::uint32_t h) {
  // GIF sizes have 16 bits, so 65535 is the largest a header can claim.
  return "GIF89a" + le16(w) + le16(h) + std::string(4096, '\0');
}

TEST_F(TitelConvertCli, HugeSizesAreRefusedFromTheHeaderInEveryFormat) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // 8193 x 10 has few pixels but is one over the limit on one side, so each side must be checked,
  // not just the area.
  const Case cases[] = {
      {"bomb.png", png_claiming(32000, 32000)}, {"wide.png", png_claiming(8193, 10)},
      {"bomb.bmp", bmp_claiming(32000, 32000)}, {"bomb.jpg", jpeg_claiming(40000, 30000)},
      {"bomb.gif", gif_claiming(65535, 65535)},
  };
  for (const Case& c : cases) {
    write_bytes(path(c.name), c.bytes);
    // --fit allows pictures larger than the screen, but must not lift the limit of 8192 on each
    // side.
    for (bool fit : {false, true}) {
      std::vector<std::string> args = {path(c.name), path("t.dat")};
      if (fit) args.insert(args.begin(), "--fit");
      const Outcome r = run(args);
      EXPECT_EQ(r.status, 1) << c.name << " " << r.err;
      EXPECT_NE(r.err.find("larger than the 8192x8192"), std::string::npos) << c.name << r.err;
      EXPECT_FALSE(fs::exists(path("t.dat"))) << c.name;
    }
  }
}

// Runs `args` of titel-convert through sh with `setup` before it, e.g. a
// file size limit standing in for a full disk.
Outcome through_shell(const std::string& setup, const std::vector<std::string>& args,
                      const fs::path& dir) {
  // After the script, sh takes the program as $0 and the arguments as $@, so names with spaces
  // need no quoting. exec replaces the shell: limits and ignored signals stay in force, and the
  // status is the program's own.
  std::vector<std::string> all = {"/bin/sh", "-c", setup + "; exec \"$0\" \"$@\"", TITEL_CONVERT};
  all.insert(all.end(), args.begin(), args.end());
  return test_support::run_command(all, dir);
}

TEST_F(TitelConvertCli, PicturesAreToldByContentWhateverTheirNames) {
  // A BMP (24-bit, bottom-up) of title colours named .dat, and a PNG named .bmp.
  const png_io::IndexedImage src = sixteen_colour_picture(20, 10);
  // A row is 20 * 3 = 60 bytes, already a multiple of four, so no padding is needed and the pixels
  // take 600 bytes.
  std::string bmp = "BM" + le32(54 + 20 * 3 * 10) + le32(0) + le32(54) + le32(40) + le32(20) +
                    le32(10) + le16(1) + le16(24) + le32(0) + le32(20 * 3 * 10) + le32(2835) +
                    le32(2835) + le32(0) + le32(0);
  // A positive height means the bottom row is stored first.
  for (int y = 9; y >= 0; --y)
    for (int x = 0; x < 20; ++x) {
      const png_io::Rgb c = src.palette[src.indices[y * 20 + x]];
      bmp += {static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r)};
    }
  write_bytes(path("picture.dat"), bmp);
  ASSERT_EQ(png_io::write_indexed(path("picture.bmp"), src), "");
  for (const char* in : {"picture.dat", "picture.bmp"}) {
    const Outcome to_dat = run({path(in), path("Titel.dat")});
    ASSERT_EQ(to_dat.status, 0) << in << ": " << to_dat.err;
    ASSERT_EQ(run({path("Titel.dat"), path("out.png")}).status, 0) << in;
    png_io::IndexedImage back;
    ASSERT_EQ(png_io::read_indexed(path("out.png"), back), "");
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) {
        // The source is 20 pixels wide and the result 320, so the same pixel has a different
        // offset in each.
        const std::uint8_t want = src.indices[y * 20 + x], got = back.indices[y * 320 + x];
        // The BMP has no indices: index 6 comes back as 12, the same colour.
        ASSERT_TRUE(got == want || (want == 6 && got == 12)) << in << " at " << x << "," << y;
      }
  }
}

TEST_F(TitelConvertCli, JpegAndGifFromFfmpegConvertAndCountApproximatedPixels) {
  // ffmpeg is optional on the test machine; without it the test is skipped rather than failed.
  if (test_support::run_command({"/bin/sh", "-c", "command -v ffmpeg"}, dir_).status != 0)
    GTEST_SKIP() << "ffmpeg (used to make the JPEG and GIF) is not installed";
  ASSERT_EQ(png_io::write_indexed(path("src.png"), sixteen_colour_picture(64, 40)), "");
  for (const char* name : {"a.jpg", "a.gif"}) {
    ASSERT_EQ(
        test_support::run_command({"/bin/sh", "-c", "exec ffmpeg -v error -y -i \"$0\" \"$1\"",
                                   path("src.png"), path(name)},
                                  dir_)
            .status,
        0);
    // Renaming replaces the file of the round before, so both formats are read under the same bare
    // name.
    fs::rename(path(name), path("picture"));  // no extension to go by
    const Outcome r = run({path("picture"), path("Titel.dat")});
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    ASSERT_EQ(run({path("Titel.dat"), path("out.png")}).status, 0) << name;
    std::smatch m;
    if (std::string(name) == "a.jpg") {
      // JPEG smears colours: some pixels fall between the title colours.
      ASSERT_TRUE(std::regex_search(r.err, m, std::regex("(\\d+) of 2560 pixels had no exact")))
          << r.err;
      EXPECT_GT(std::stoi(m[1]), 0);
    }
  }
}

TEST_F(TitelConvertCli, OnlyRegularFilesAreReadAndNothingBlocks) {
  // Nothing ever writes to this fifo, so opening it for reading in the ordinary way would wait for
  // a writer.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  const Outcome fifo = run({path("fifo"), path("out.png")});  // would hang on a blocking open
  EXPECT_EQ(fifo.status, 1);
  EXPECT_NE(fifo.err.find("Error 75"), std::string::npos) << fifo.err;
  fs::create_directory(path("dir"));
  const Outcome dir = run({path("dir"), path("out.png")});
  EXPECT_NE(dir.err.find("Error 75"), std::string::npos) << dir.err;
  EXPECT_FALSE(fs::exists(path("out.png")));
}

TEST_F(TitelConvertCli, OutputNamesMustFitTheDirectionAndNeverBeTheInput) {
  ASSERT_EQ(png_io::write_indexed(path("in.png"), sixteen_colour_picture(8, 8)), "");
  ASSERT_EQ(run({path("in.png"), path("Titel.dat")}).status, 0);
  const std::string before = test_support::slurp(path("Titel.dat"));
  // A second name for the same file, with an ending that fits the direction. Comparing names would
  // not notice it; the files themselves have to be compared.
  fs::create_hard_link(path("Titel.dat"), path("link.png"));
  struct Case {
    // What the input contains decides the direction, and with it the ending the output needs.
    // Titel.dat onto itself is already refused for its ending, so only link.png reaches the check
    // against the input.
    std::string in, out, says;
  } const cases[] = {
      {"Titel.dat", "out.dat", ".png"},   {"Titel.dat", "out", ".png"},
      {"in.png", "out.png", "Titel.dat"}, {"in.png", "OUT.JPG", "Titel.dat"},
      {"Titel.dat", "Titel.dat", ".png"}, {"Titel.dat", "link.png", "is the input"},
      {"in.png", "in.png", "Titel.dat"},
  };
  for (const Case& c : cases) {
    const Outcome r = run({path(c.in), path(c.out)});
    EXPECT_EQ(r.status, 1) << c.in << " -> " << c.out;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.in << " -> " << c.out << ": " << r.err;
  }
  // Had the program opened link.png for writing, the data file would have been emptied through it.
  EXPECT_EQ(test_support::slurp(path("Titel.dat")), before);
  EXPECT_FALSE(fs::exists(path("out.png")));
  EXPECT_FALSE(fs::exists(path("out.dat")));
}

TEST_F(TitelConvertCli, AnOutputThatIsNoRegularFileIsNotReplaced) {
  ASSERT_EQ(png_io::write_indexed(path("in.png"), sixteen_colour_picture(8, 8)), "");
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  const Outcome r = run({path("in.png"), path("fifo")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  // lstat looks at the name itself, so a link put in place of the fifo would not pass for it.
  struct stat st {};
  ASSERT_EQ(::lstat(path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // The full listing also shows that no temporary file was left beside the fifo.
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"fifo", "in.png"}));
}

TEST_F(TitelConvertCli, AFullDiskLeavesTheOldFileWholeAndNoTemporary) {
  ASSERT_EQ(png_io::write_indexed(path("in.png"), sixteen_colour_picture(320, 200)), "");
  ASSERT_EQ(run({path("in.png"), path("Titel.dat")}).status, 0);
  write_bytes(path("old.dat"), "an older title");
  write_bytes(path("old.png"), "an older picture");
  // A file size limit of 512 bytes: writes fail as on a full disk.
  const std::string limit = "trap '' XFSZ; ulimit -f 1";
  // Even a data file of zeros takes 8001 lines of 5 bytes or so, far more than the 512 allowed.
  const Outcome dat = through_shell(limit, {path("in.png"), path("old.dat")}, dir_);
  EXPECT_EQ(dat.status, 1);
  EXPECT_NE(dat.err.find("cannot write"), std::string::npos) << dat.err;
  const Outcome png = through_shell(limit, {path("Titel.dat"), path("old.png")}, dir_);
  EXPECT_EQ(png.status, 1);
  // The old contents survive only if the new file is written elsewhere first and put in place once
  // complete.
  EXPECT_EQ(test_support::slurp(path("old.dat")), "an older title");
  EXPECT_EQ(test_support::slurp(path("old.png")), "an older picture");
  EXPECT_EQ(names_in(dir_),
            (std::vector<std::string>{"Titel.dat", "in.png", "old.dat", "old.png"}));
}

TEST_F(TitelConvertCli, ADeletedCurrentFolderGetsNoOutputElsewhere) {
  ASSERT_EQ(png_io::write_indexed(path("in.png"), sixteen_colour_picture(8, 8)), "");
  ASSERT_EQ(run({path("in.png"), path("Titel.dat")}).status, 0);
  fs::create_directory(path("sub"));
  // The current directory removed: the output cannot be made there, and is
  // not made anywhere else.
  const Outcome gone =
      test_support::run_command({"/bin/sh", "-c", "cd sub && rmdir ../sub && exec \"$0\" \"$@\"",
                                 TITEL_CONVERT, path("Titel.dat"), "out.png"},
                                dir_);
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("out.png"), std::string::npos) << gone.err;
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"Titel.dat", "in.png"}));
}

TEST_F(TitelConvertCli, AFolderOfMode000GivesTheIntrosCode) {
  // Permission bits do not hold root back, so the expected error could not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a directory of mode 000";
  ASSERT_EQ(png_io::write_indexed(path("in.png"), sixteen_colour_picture(8, 8)), "");
  ASSERT_EQ(run({path("in.png"), path("Titel.dat")}).status, 0);
  fs::create_directory(path("locked"));
  // The copy has to be made before the permissions go, as nothing can be created in the folder
  // afterwards.
  fs::copy_file(path("Titel.dat"), path("locked/Titel.dat"));
  fs::permissions(path("locked"), fs::perms::none);
  const Outcome locked = run({path("locked/Titel.dat"), path("out.png")});
  // Given back before the check, so the temporary folder can be removed even if the check fails.
  fs::permissions(path("locked"), fs::perms::owner_all);
  EXPECT_NE(locked.err.find("Error 75"), std::string::npos) << locked.err;  // not 76
}

TEST_F(TitelConvertCli, ANumberOutOfRangeIsReadAsTheIntroReadsIt) {
  // Ten digits where a pixel row begins: the intro plays this file.
  std::string text = " 13107520 \r\n 1234567890123 \r\n";
  // With the two numbers above, the 7999 zeros bring the file to its full 8001, so the length
  // gives no cause for an error.
  for (int i = 2; i < 8001; ++i)
    text += " 0 \r\n";
  write_bytes(path("Titel.dat"), text);
  const Outcome r = run({path("Titel.dat"), path("out.png")});
  EXPECT_EQ(r.status, 0) << r.err;
  // The file is accepted, but a note on the error output names the number that was out of range,
  // counted from 1.
  EXPECT_NE(r.err.find("number 2"), std::string::npos) << r.err;
  png_io::IndexedImage back;
  ASSERT_EQ(png_io::read_indexed(path("out.png"), back), "");
  // -2147483648 is bytes 00 00 00 80: the top bit of the fourth byte of row
  // 0's first plane (colour bit 3), so pixel 24 alone is lit, in colour 8.
  EXPECT_EQ(std::count_if(back.indices.begin(), back.indices.end(), [](auto i) { return i != 0; }),
            1);
  // The fourth byte of a plane row covers pixels 24 to 31, and its top bit is the leftmost of
  // them.
  EXPECT_EQ(back.indices[24], 8);
}

TEST_F(TitelConvertCli, CenterPlacesASmallPictureInTheMiddle) {
  png_io::IndexedImage src = sixteen_colour_picture(100, 50);
  ASSERT_EQ(png_io::write_indexed(path("in.png"), src), "");
  ASSERT_EQ(run({"--center", path("in.png"), path("Titel.dat")}).status, 0);
  ASSERT_EQ(run({path("Titel.dat"), path("out.png")}).status, 0);
  png_io::IndexedImage back;
  ASSERT_EQ(png_io::read_indexed(path("out.png"), back), "");
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      // The margins are (320 - 100) / 2 = 110 and (200 - 50) / 2 = 75, so the picture ends before
      // x = 210 and y = 125.
      const bool inside = x >= 110 && x < 210 && y >= 75 && y < 125;
      const int want = inside ? src.indices[(y - 75) * 100 + (x - 110)] : 0;
      ASSERT_EQ(back.indices[y * 320 + x], want) << x << "," << y;
    }
}

TEST_F(TitelConvertCli, HostileFilesAreRefusedOrReadWithinTheirBounds) {
  namespace pf = picture_files;
  // Four pixels of three bytes make rows of 12 bytes without padding, and two rows make the 24
  // given.
  const std::string bmp24 = pf::bmp(40, 24, 0, 4, 2, {}, {}, std::string(24, '\x7F'));
  const std::string gif = pf::gif_without_data(4, 2);
  std::string gif_no_table = gif;
  // Byte 10 follows the 6-byte signature and two 2-byte sizes; its top bit says whether a global
  // table follows. The header ends at 13, where the two colours of three bytes each are cut out to
  // match.
  gif_no_table[10] = 0;  // no global colour table: the frame has none either
  gif_no_table.erase(13, 6);
  const struct {
    const char* name;
    std::string bytes;
    int status;
    const char* says;  // in the message
  } cases[] = {
      // Huffman codes counted past the 256 a table holds (read before the frame).
      {"huffman.jpg", pf::jpeg_with_overfull_huffman_table(), 1, "JPEG cannot be decoded (Bogus"},
      {"short.png", pf::png_header_only(4, 2), 1, "PNG cannot be decoded"},
      {"short.bmp", bmp24.substr(0, bmp24.size() - 3), 1, "BMP is cut short"},
      {"short.gif", gif, 1, "GIF cannot be decoded"},
      {"no-table.gif", gif_no_table, 1, "GIF has no colour table"},
      // Drawn where it falls inside the screen, and nowhere else.
      {"pixel.gif", pf::gif_one_pixel(4, 2, 3, 1), 0, ""},
      {"outside.gif", pf::gif_one_pixel(4, 2, 60000, 60000), 0, ""},
      // Indices past the palette's end stand for its first colour.
      {"indices.bmp", pf::bmp(40, 8, 0, 4, 1, {0xFFFFFF}, {}, std::string("\0\x01\xFE\xFF", 4)), 0,
       ""},
  };
  for (const auto& c : cases) {
    write_bytes(path(c.name), c.bytes);
    const Outcome r = run({path(c.name), path("Titel.dat")});
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    // An output exists exactly when the run succeeded. It is removed after each case so that it
    // cannot stand in for the output of the next.
    EXPECT_EQ(fs::exists(path("Titel.dat")), c.status == 0) << c.name;
    fs::remove(path("Titel.dat"));
  }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro of its own.
#define INTRO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature. The question has its own #if because a preprocessor without
// __has_feature could not parse the call, even behind a defined test on the same line.
#define INTRO_ASAN 1
#endif
#endif

TEST_F(TitelConvertCli, OutOfMemoryIsSaidForTheRightFormatAndEndsWithStatusOne) {
#ifdef INTRO_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  namespace pf = picture_files;
  // 8192 x 8192 is the largest size allowed, so the size check lets these pass and the failure
  // comes from memory. The files are tiny; only the pixels they announce are large.
  const struct {
    const char* name;
    std::string bytes;
    const char* kind;
  } cases[] = {
      {"big.bmp", pf::bmp_rle_empty(8192, 8192), "BMP"},
      {"big.png", pf::png_header_only(8192, 8192), "PNG"},
      {"big.gif", pf::gif_without_data(8192, 8192), "GIF"},
      {"big.jpg", pf::jpeg_without_data(8192, 8192), "JPEG"},
  };
  for (const auto& c : cases) {
    write_bytes(path(c.name), c.bytes);
    // 8192 x 8192 RGBA pixels are 256 MB; the limit is 160 MB of address space.
    const Outcome r =
        through_shell("ulimit -v 163840", {"--fit", path(c.name), path("Titel.dat")}, dir_);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(std::string("the ") + c.kind +
                         " cannot be decoded: out of memory for its "
                         "8192x8192 pixels"),
              std::string::npos)
        << c.name << ": " << r.err;
    // One line only: the failure is reported once, without a second message from a decoding
    // library or the runtime.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    EXPECT_FALSE(fs::exists(path("Titel.dat"))) << c.name;
  }
}

TEST_F(TitelConvertCli, MessagesStartWithTheNameTheProgramWasStartedBy) {
  // The link gives the same program another name, which shows that the name in messages is not
  // fixed. The files a and b need not exist, as the option is refused first.
  fs::create_symlink(TITEL_CONVERT, path("make-title"));
  const Outcome r = test_support::run_command({path("make-title"), "--dither=x", "a", "b"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("make-title: --dither takes", 0), 0u) << r.err;
  const Outcome help = test_support::run_command({path("make-title"), "--help"}, dir_);
  EXPECT_EQ(help.out.rfind("Usage: make-title ", 0), 0u) << help.out;
}

TEST_F(TitelConvertCli, ControlCharactersInNamesAreShownEscaped) {
  // A name that would retitle the terminal and turn its text red.
  const std::string name = "\x1b]0;owned\x07\x1b[31mpic\x9b\tü.png";
  write_bytes(path(name), pf_bmp_of_one_pixel());
  // A data file of one number, which is too short and so brings up an error that quotes its name.
  write_bytes(path(name + ".dat"), " 1 \r\n");
  // The order matters: the first run turns the grey-blue pixel into Titel.dat, and the second
  // needs that file as its input.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{path(name), path("Titel.dat")},           // a note
        std::vector<std::string>{path("Titel.dat"), path(name + ".gif")},  // a refusal
        std::vector<std::string>{path(name + ".dat"), path("x.png")},      // the intro's error
        std::vector<std::string>{path("missing" + name), path("x.png")}}) {
    const Outcome r = run(args);
    // Control bytes appear as visible escapes, the lone byte 0x9b included, while the ü stays
    // readable: escaping everything beyond ASCII would be wrong too.
    EXPECT_NE(r.err.find("\\e]0;owned\\x07\\e[31mpic\\x9b\\tü"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find_first_of("\x1b\x07\x9b\t"), std::string::npos) << r.err;
  }
}

TEST_F(TitelConvertCli, AFileSizeLimitFailsTheWriteAndLeavesNoTemporary) {
  ASSERT_EQ(png_io::write_indexed(path("in.png"), sixteen_colour_picture(320, 200)), "");
  write_bytes(path("Titel.dat"), "an older title");
  // No trap: SIGXFSZ would end the program before it could clean up.
  const Outcome r = through_shell("ulimit -f 1", {path("in.png"), path("Titel.dat")}, dir_);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_EQ(test_support::slurp(path("Titel.dat")), "an older title");
  // The old title is still there and nothing else has been added to the folder.
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"Titel.dat", "in.png"}));
}

TEST_F(TitelConvertCli, EachDitherModeGivesItsOwnDither) {
  // Flat mid grey, no title colour: none is one colour throughout, ordered
  // a pattern repeating every 8 pixels, diffusion mixes colours without it.
  std::string rows;
  // A row is 64 * 3 = 192 bytes, a multiple of four, so no padding goes between rows.
  for (int i = 0; i < 64 * 64; ++i)
    rows += "\x89\x89\x89";
  write_bytes(path("grey.bmp"), picture_files::bmp(40, 24, 0, 64, 64, {}, {}, rows));
  std::map<std::string, std::vector<std::uint8_t>> shown;
  // Each mode comes in both spellings, with '=' and as a separate value; giving no option counts
  // as a spelling of none.
  for (const std::vector<std::string>& how : {std::vector<std::string>{},
                                              {"--dither", "none"},
                                              {"--dither=ordered"},
                                              {"--dither", "ordered"},
                                              {"--dither=diffusion"},
                                              {"--dither", "diffusion"}}) {
    std::vector<std::string> args = how;
    args.insert(args.end(), {path("grey.bmp"), path("Titel.dat")});
    const Outcome r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(run({path("Titel.dat"), path("out.png")}).status, 0);
    png_io::IndexedImage back;
    ASSERT_EQ(png_io::read_indexed(path("out.png"), back), "");
    std::vector<std::uint8_t> picture;
    // Only the 64 x 64 corner holding the picture is kept. The black around it would count as a
    // further colour and break the repeat.
    for (int y = 0; y < 64; ++y)
      picture.insert(picture.end(), back.indices.begin() + y * 320,
                     back.indices.begin() + y * 320 + 64);
    // "--dither=ordered" is cut after the '='. In "ordered" there is none, so find gives npos,
    // adding 1 wraps to 0, and the whole word is kept.
    const std::string mode = how.empty() ? "none" : how.back().substr(how.back().find('=') + 1);
    // The first spelling of a mode is stored; the second must give the same pixels.
    if (shown.count(mode)) {
      EXPECT_EQ(shown[mode], picture) << "the two spellings of " << mode;
    }
    shown[mode] = picture;
  }
  auto colours = [](const std::vector<std::uint8_t>& p) {
    return std::set<int>(p.begin(), p.end());
  };
  auto repeats_every_8 = [](const std::vector<std::uint8_t>& p) {
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        if (p[y * 64 + x] != p[(y % 8) * 64 + x % 8]) return false;
    return true;
  };
  // One colour means each pixel took the nearest title colour on its own. Both dithers must mix at
  // least two, and only the repeat tells them apart.
  EXPECT_EQ(colours(shown["none"]).size(), 1u);
  EXPECT_GE(colours(shown["ordered"]).size(), 2u);
  EXPECT_TRUE(repeats_every_8(shown["ordered"]));
  EXPECT_GE(colours(shown["diffusion"]).size(), 2u);
  EXPECT_FALSE(repeats_every_8(shown["diffusion"]));
}

TEST_F(TitelConvertCli, SixteenBitPngsShowTheirColoursAsBrowsersDo) {
  // Dark red and light blue in 16 bits (no gAMA chunk): the top 8 bits are
  // title colours 4 and 9 exactly, as a browser shows them; read as linear
  // light they would turn into colours of no title colour at all.
  const std::string raw("\0\xAA\xAA\0\0\0\0\x55\x55\x55\x55\xFF\xFF", 13);
  write_bytes(path("deep.png"), picture_files::png(2, 1, 16, 2, raw));
  const Outcome r = run({path("deep.png"), path("Titel.dat")});
  ASSERT_EQ(r.status, 0) << r.err;
  // An approximated pixel would bring a note, so silence shows that both colours were matched
  // exactly.
  EXPECT_EQ(r.err, "") << "no pixel approximated";
  ASSERT_EQ(run({path("Titel.dat"), path("out.png")}).status, 0);
  png_io::IndexedImage back;
  ASSERT_EQ(png_io::read_indexed(path("out.png"), back), "");
  EXPECT_EQ(back.indices[0], 4);
  EXPECT_EQ(back.indices[1], 9);
}

}  // namespace
