/*
 * Drives the functions that place, scale, key-translate and save the picture with fixed inputs and
 * compares the results, without opening a window. Small helpers turn a result into something that
 * compares and prints easily: band heights, character and scan code pairs, or a sorted directory
 * listing. The tests that write files share a fixture that gives each of them an empty directory
 * of its own and removes it afterwards. The test of a failing save also lowers the process's file
 * size limit for the length of one call, then lifts it and saves again to show that nothing was
 * left in the way.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/png_io.h"
#include "platform/sdl/letterbox.h"
#include "platform/sdl/screenshot.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sharp_scale.h"
#include "services/screen/screen.h"

namespace {

using platform::default_window;
using platform::Placement;
using platform::Rect;

TEST(Letterbox, EachScaleModePlacesThePicture) {
  using platform::Scale;
  // The expected rectangles pin down the rounding as well as the mode. Take 700x400: the height
  // limits the width to 400 * 4 / 3 = 533, the height is then worked out again as 533 * 3 / 4 =
  // 399, and the left margin is (700 - 533) / 2 = 83, each division rounding down. At 1x1 the same
  // sum would give a height of 0, yet 1 is expected, so a window with any area keeps a visible
  // picture. A window with no width gives an empty Placement.
  struct Case {
    int width, height;
    Scale scale;
    bool fullscreen;
    // The picture's rectangle inside the window, then whether it is drawn sharp-bilinear (true) or
    // nearest (false).
    Placement expected;
  };
  const Case cases[] = {
      // The default: a whole-multiple window stays nearest, anything else
      // fills its 4:3 rectangle sharp-bilinear, fullscreen always.
      {1280, 960, Scale::automatic, false, {{0, 0, 1280, 960}, false}},
      {1280, 960, Scale::automatic, true, {{0, 0, 1280, 960}, true}},
      {1920, 1080, Scale::automatic, true, {{240, 0, 1440, 1080}, true}},
      {1000, 750, Scale::automatic, false, {{0, 0, 1000, 750}, true}},
      {1300, 2000, Scale::automatic, false, {{0, 512, 1300, 975}, true}},
      {700, 400, Scale::automatic, false, {{83, 0, 533, 399}, true}},
      {1920, 1080, Scale::sharp, false, {{240, 0, 1440, 1080}, true}},
      {1280, 960, Scale::sharp, false, {{0, 0, 1280, 960}, true}},
      // integer: the largest whole multiple, nearest below 1x.
      {1920, 1080, Scale::integer, true, {{320, 60, 1280, 960}, false}},
      {1600, 1200, Scale::integer, false, {{0, 0, 1600, 1200}, false}},
      {1000, 750, Scale::integer, false, {{20, 15, 960, 720}, false}},
      {639, 479, Scale::integer, false, {{159, 119, 320, 240}, false}},
      {319, 479, Scale::integer, false, {{0, 120, 319, 239}, false}},
      {300, 300, Scale::integer, false, {{0, 37, 300, 225}, false}},
      {1920, 1080, Scale::nearest, true, {{240, 0, 1440, 1080}, false}},
      {200, 100, Scale::nearest, false, {{33, 0, 133, 99}, false}},
      {1, 1, Scale::sharp, false, {{0, 0, 1, 1}, true}},
      {0, 480, Scale::sharp, false, {}},
  };
  for (const Case& c : cases) {
    const Placement p = platform::place(c.width, c.height, c.scale, c.fullscreen);
    // All the cases share this one check, so the message has to carry the window size and mode to
    // tell which row of the table failed.
    EXPECT_EQ(p, c.expected) << c.width << "x" << c.height << " mode " << static_cast<int>(c.scale)
                             << " gave " << p.rect.x << "," << p.rect.y << " " << p.rect.w << "x"
                             << p.rect.h << (p.sharp ? " sharp" : " nearest");
  }
  EXPECT_EQ(platform::parse_scale("sharp"), Scale::sharp);
  EXPECT_EQ(platform::parse_scale("integer"), Scale::integer);
  EXPECT_EQ(platform::parse_scale("nearest"), Scale::nearest);
  // Names match by case, and one that doesn't match gives no value instead of a default mode.
  EXPECT_EQ(platform::parse_scale("Sharp"), std::nullopt);
}

// How tall each white row of a picture of 200 alternating black and white
// rows comes out when scaled to `out` rows: the sum of the white of each
// band of output rows that are not black.
std::vector<double> row_heights(int out, bool sharp) {
  // Two pixels wide is enough, since only the rows matter. Row 0 is black and the odd rows are
  // white, so there are 100 white rows, each with a black row above it.
  std::vector<std::uint32_t> src(2 * 200);
  for (int y = 0; y < 200; ++y)
    src[2 * y] = src[2 * y + 1] = y % 2 ? 0xFFFFFFFFu : 0xFF000000u;
  std::vector<std::uint32_t> dst(2 * out);
  if (sharp) {
    platform::sharp_scale(src.data(), 2, 200, 2, out, dst);
  } else {
    // The plain nearest-neighbour choice, for comparison: output row o copies source row o * 200 /
    // out, rounded down. At 1080 rows, output rows 0 to 5 come from source row 0 and rows 6 to 10
    // from row 1, so the first is 6 high and the second 5.
    for (int o = 0; o < out; ++o)
      dst[2 * o] = src[2 * (o * 200 / out)];
  }
  std::vector<double> heights;
  bool in_band = false;
  for (int o = 0; o < out; ++o) {
    // The pixels are greys, so the lowest byte stands for the whole colour. A blended row counts
    // as the fraction of white in it, which is how a height such as 5.4 can come out of whole
    // output rows.
    const double white = (dst[2 * o] & 0xFF) / 255.0;
    // A new entry starts where black turns to white. This must come before the addition below,
    // which needs an entry to add to.
    if (white > 0 && !in_band) heights.push_back(0);
    in_band = white > 0;
    if (in_band) heights.back() += white;
  }
  // Fewer than 100 bands would mean that two white rows ran together with no black row left
  // between them, and the heights would then say nothing about single rows.
  EXPECT_EQ(heights.size(), 100u) << out;
  return heights;
}

TEST(SharpScale, EveryRowComesOutTheSameHeight) {
  // 1080 screen rows for 200 picture rows: 5.4 each.  Nearest-neighbour
  // makes them 5 or 6; sharp-bilinear gives every row about 5.4, blending
  // only the one screen row where two picture rows meet.
  for (const int out : {1080, 960, 1440}) {
    const double want = out / 200.0;
    // (5.33 to 5.44 at 1080: the linear step is not exact to the area)
    for (const double h : row_heights(out, true))
      EXPECT_NEAR(h, want, 0.1) << out;
    const std::vector<double> nearest = row_heights(out, false);
    const auto [lo, hi] = std::minmax_element(nearest.begin(), nearest.end());
    // Nearest heights are whole numbers, so uneven ones differ by at least 1; 0.9 leaves room for
    // floating point. At 960 rows the true height is 4.8, and the rows come out 4 or 5 high.
    EXPECT_GE(*hi - *lo, 0.9) << "nearest-neighbour rows are uneven at " << out;
  }
  // The same scaling seen from its table: one tap for each output row, naming the source rows a
  // and b and the weight of the blend. A weight of 0 means there is no blending.
  const std::vector<platform::Tap> taps = platform::sharp_taps(200, 1080);
  int blended = 0;
  for (std::size_t o = 0; o < taps.size(); ++o) {
    if (taps[o].weight != 0) {
      ++blended;
      EXPECT_EQ(taps[o].b, taps[o].a + 1);
      if (o > 0) {
        // Two blended rows side by side would be a visible blur instead of a single soft edge.
        EXPECT_EQ(taps[o - 1].weight, 0) << "two blended rows in a row at " << o;
      }
    }
  }
  // 200 source rows have 199 borders between them, so about one blended row for each border is the
  // most there should be.
  EXPECT_LE(blended, 200);
  // A whole multiple comes out exactly as nearest-neighbour.
  for (const platform::Tap& t : platform::sharp_taps(320, 1280))
    EXPECT_EQ(t.weight, 0);
}

TEST(Letterbox, DefaultWindowFitsTheDesktop) {
  // The window is a whole multiple of 320x240 that fits both ways. Here 5x would need 1200 rows
  // and only 1050 are free, so it is 4x. 1280x960 fits exactly and still counts, while 1366x740
  // has the width for 4x but only the height for 3x.
  EXPECT_EQ(default_window(1920, 1050), (Rect{0, 0, 1280, 960}));
  EXPECT_EQ(default_window(1280, 960), (Rect{0, 0, 1280, 960}));
  EXPECT_EQ(default_window(1366, 740), (Rect{0, 0, 960, 720}));
  EXPECT_EQ(default_window(800, 600), (Rect{0, 0, 640, 480}));
}

// Turns the result into a pair, character first and scan code second, that can be compared in one
// step. No value is passed on as it is: it means the press gives no key here.
std::optional<std::pair<int, int>> key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  auto k = platform::sdl_key(sym, mod);
  if (!k) return std::nullopt;
  return std::pair<int, int>{k->character, k->scan_code};
}

TEST(WindowKeys, PressesWithoutTextGivePcCodes) {
  using P = std::pair<int, int>;
  // Keys without a character give 0 and are told apart by scan code alone.
  EXPECT_EQ(key(SDLK_F1), (P{0, 59}));
  EXPECT_EQ(key(SDLK_F10), (P{0, 68}));
  EXPECT_EQ(key(SDLK_UP), (P{0, 72}));
  EXPECT_EQ(key(SDLK_PAGEDOWN), (P{0, 81}));
  EXPECT_EQ(key(SDLK_DELETE), (P{0, 83}));
  EXPECT_EQ(key(SDLK_RETURN), (P{13, 28}));
  EXPECT_EQ(key(SDLK_KP_ENTER), (P{13, 28}));
  EXPECT_EQ(key(SDLK_ESCAPE), (P{27, 1}));
  EXPECT_EQ(key(SDLK_BACKSPACE), (P{8, 14}));
  EXPECT_EQ(key(SDLK_TAB), (P{9, 15}));
  // Alt keeps the letter's scan code but drops its character, while Ctrl turns the letter into its
  // control code: C is the third letter, so 3.
  EXPECT_EQ(key(SDLK_x, KMOD_LALT), (P{0, 45}));
  EXPECT_EQ(key(SDLK_c, KMOD_LCTRL), (P{3, 46}));
  // Keypad: moves with Num Lock off, types digits (text input) with it on.
  EXPECT_EQ(key(SDLK_KP_8), (P{0, 72}));
  EXPECT_EQ(key(SDLK_KP_8, KMOD_NUM), std::nullopt);
  // Typed characters come as text input, AltGr combinations too.
  EXPECT_EQ(key(SDLK_a), std::nullopt);
  // Right Alt is AltGr on many layouts and is needed there to type characters, so unlike left Alt
  // it must not turn the letter into a key code.
  EXPECT_EQ(key(SDLK_q, KMOD_RALT), std::nullopt);
  EXPECT_EQ(key(SDLK_5), std::nullopt);
}

TEST(WindowKeys, OnlyAltLettersAlsoSendText) {
  // Alt+X already gives a key code, and this says that text may arrive for the same press. A plain
  // letter comes only as text and Alt+F1 only as a key, so neither is doubled.
  EXPECT_TRUE(platform::types_text_too(SDLK_x, KMOD_LALT));
  EXPECT_FALSE(platform::types_text_too(SDLK_x, KMOD_NONE));
  EXPECT_FALSE(platform::types_text_too(SDLK_F1, KMOD_LALT));
}

// The process id in the name keeps test runs going on at the same time out of each other's
// directory. An earlier process may have had the same id and left files behind, so SetUp clears
// the directory before creating it; leftover pictures would shift the numbers the tests expect.
class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("live_window_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(Screenshot, WritesTheIndexedScreenWithThePaletteAsShown) {
  screen::Screen s;
  // The changed entry must show up in the file's palette while the pixels keep their index, which
  // is why the checks below compare both.
  s.palette = screen::mode_palette;
  s.palette[0] = 0x3F;  // a flash: index 0 shows white
  s.set(0, 0, 6);
  s.set(319, 199, 15);
  s.set(5, 1, 9);
  std::string error;
  const std::string path = platform::save_screenshot(s, dir_.string(), error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(path, (dir_ / "titel-shot-001.png").string());

  png_io::IndexedImage image;
  // The readers return an empty string on success. These checks stop the test at once, because the
  // indexing below would run past the end of a smaller image.
  ASSERT_EQ(png_io::read_indexed(path, image), "");
  ASSERT_EQ(image.width, 320);
  ASSERT_EQ(image.height, 200);
  EXPECT_EQ(image.indices[0], 6);
  // Pixels are stored row by row, so x = 5, y = 1 is at 1 * 320 + 5 = 325.
  EXPECT_EQ(image.indices[1 * 320 + 5], 9);
  EXPECT_EQ(image.indices[199 * 320 + 319], 15);
  EXPECT_EQ(image.indices[100 * 320 + 100], 0);
  ASSERT_GE(image.palette.size(), 16u);
  const auto shown = screen::palette_rgb(s.palette);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(image.palette[i].r, shown[i].r) << i;
    EXPECT_EQ(image.palette[i].g, shown[i].g) << i;
    EXPECT_EQ(image.palette[i].b, shown[i].b) << i;
  }
  EXPECT_EQ(image.palette[0].r, 0xFF);
  EXPECT_EQ(image.palette[6].g, 0x55);  // brown
}

TEST_F(Screenshot, NeverOverwritesAFile) {
  { std::ofstream(dir_ / "titel-shot-001.png") << "mine"; }
  { std::ofstream(dir_ / "titel-shot-003.png") << "mine too"; }
  screen::Screen s;
  std::string error;
  // Numbers 1 and 3 are taken, so the first save fills the gap at 2 and the second has to step
  // over 3 to reach 4.
  EXPECT_EQ(platform::save_screenshot(s, dir_.string(), error),
            (dir_ / "titel-shot-002.png").string());
  EXPECT_EQ(platform::save_screenshot(s, dir_.string(), error),
            (dir_ / "titel-shot-004.png").string());
  std::ifstream first(dir_ / "titel-shot-001.png");
  std::string content;
  std::getline(first, content);
  EXPECT_EQ(content, "mine");
  // "mine too" is 8 bytes, so the size shows that the file was not replaced.
  EXPECT_EQ(std::filesystem::file_size(dir_ / "titel-shot-003.png"), 8u);
}

TEST_F(Screenshot, ThePictureAsShownIsAnRgbPngLeavingNothingElseBehind) {
  { std::ofstream(dir_ / "titel-view-001.png") << "mine"; }
  std::vector<std::uint32_t> rgba(40 * 30, 0xFF102030u);
  // The input pixels hold alpha, red, green and blue from the highest byte down, and the file must
  // give red, green, blue, alpha. Every byte of this colour but the two FFs differs, so swapped
  // channels would show: 0xFFFF8000 is read back as FF 80 00 FF.
  rgba[0] = 0xFFFF8000u;
  rgba.back() = 0xFF0000FFu;
  std::string error;
  const std::string path = platform::save_picture(rgba, 40, 30, dir_.string(), error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(path, (dir_ / "titel-view-002.png").string());
  png_io::RgbaImage image;
  ASSERT_EQ(png_io::read_rgba(path, image), "");
  ASSERT_EQ(image.width, 40);
  ASSERT_EQ(image.height, 30);
  EXPECT_EQ(std::vector<std::uint8_t>(image.rgba.begin(), image.rgba.begin() + 8),
            (std::vector<std::uint8_t>{0xFF, 0x80, 0x00, 0xFF, 0x10, 0x20, 0x30, 0xFF}));
  EXPECT_EQ(std::vector<std::uint8_t>(image.rgba.end() - 4, image.rgba.end()),
            (std::vector<std::uint8_t>{0x00, 0x00, 0xFF, 0xFF}));
  // No temporary file stays beside them; the older picture is untouched.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"titel-view-001.png", "titel-view-002.png"}));
  std::ifstream first(dir_ / "titel-view-001.png");
  std::string content;
  std::getline(first, content);
  EXPECT_EQ(content, "mine");
}

// The names in `dir`, sorted, each with its size.
std::vector<std::pair<std::string, std::uintmax_t>> listing(const std::filesystem::path& dir) {
  // The order of a directory iterator is unspecified, so the names are sorted before two listings
  // can be compared. The size is there to catch a file that kept its name but was cut short or
  // grew.
  std::vector<std::pair<std::string, std::uintmax_t>> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.emplace_back(e.path().filename().string(), e.file_size());
  std::sort(names.begin(), names.end());
  return names;
}

// A file size limit for as long as it lives: writes beyond `bytes` fail
// with EFBIG, as on a full disk (SIGXFSZ ignored meanwhile).
class SizeLimit {
 public:
  explicit SizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // The signal must be ignored before the limit drops: by default SIGXFSZ ends the process, and
    // the write would never get to return its error.
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without special rights.
    limit.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  // A copy would put the old limit back a second time, possibly while another one is still meant
  // to hold.
  SizeLimit(const SizeLimit&) = delete;
  SizeLimit& operator=(const SizeLimit&) = delete;
  ~SizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    // Restored last, so that the signal stays ignored for as long as the low limit holds.
    std::signal(SIGXFSZ, old_signal_);
  }
  bool set() const { return set_; }

 private:
  rlimit old_{};
  void (*old_signal_)(int) = nullptr;
  bool set_ = false;
};

// A save that fails part way (the disk fills) leaves the folder as it was:
// no part of a picture under any name, no temporary, the older pictures
// untouched; and the error names no file, only the folder and the reason.
TEST_F(Screenshot, AFailedSaveLeavesTheFolderAsItWas) {
  screen::Screen noisy;  // about 32 kB as a PNG: the limit cuts it short
  std::uint32_t seed = 12345;
  for (std::uint8_t& p : noisy.pixels) {
    seed = seed * 1103515245u + 12345u;
    // Noise hardly compresses, which keeps the file far above the limit: 64000 pixels of 4 bits
    // are 32000 bytes. The bits are taken from the middle of the seed because the lowest ones of
    // such a generator repeat after a few steps.
    p = static_cast<std::uint8_t>((seed >> 16) & 15);
  }
  std::vector<std::uint32_t> rgba(400 * 300);
  for (std::uint32_t& p : rgba) {
    seed = seed * 1103515245u + 12345u;
    p = 0xFF000000u | (seed >> 8);
  }
  struct Case {
    const char* name;
    const char* older;  // a picture already there
    std::function<std::string(const std::string& dir, std::string& error)> save;
  };
  const Case cases[] = {
      {"F12", "titel-shot-001.png",
       [&](const std::string& dir, std::string& error) {
         return platform::save_screenshot(noisy, dir, error);
       }},
      {"Shift+F12", "titel-view-001.png",
       [&](const std::string& dir, std::string& error) {
         return platform::save_picture(rgba, 400, 300, dir, error);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before has left its second picture here, so each case starts from an empty
    // directory.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    { std::ofstream(dir_ / c.older) << "mine"; }
    const auto before = listing(dir_);
    std::string error;
    std::string path;
    {
      // The limit holds for the whole process, so its block contains just the save; listing and
      // reading happen once it is lifted.
      const SizeLimit limit(4096);
      ASSERT_TRUE(limit.set());
      path = c.save(dir_.string(), error);
    }
    EXPECT_EQ(path, "") << "no picture was saved";
    EXPECT_EQ(listing(dir_), before) << "nothing new, nothing changed";
    std::ifstream older(dir_ / c.older);
    std::string content;
    std::getline(older, content);
    EXPECT_EQ(content, "mine");
    EXPECT_NE(error.find(dir_.string() + ":"), std::string::npos) << error;
    // The reason must be the system's own text for the failed write, not a general message.
    EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
    EXPECT_EQ(error.find("titel-"), std::string::npos) << "names a file not written: " << error;

    // With room again the same call saves under the next free name.
    error.clear();
    // Getting number 002 shows that the failed attempt did not use up the number.
    path = c.save(dir_.string(), error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(listing(dir_).size(), before.size() + 1);
    EXPECT_TRUE(path.ends_with("-002.png")) << path;
  }
}

TEST_F(Screenshot, ReportsADirectoryItCannotWriteTo) {
  screen::Screen s;
  std::string error;
  const std::string missing = (dir_ / "missing").string();
  // The directory is never created, and the save must fail instead of making it.
  EXPECT_EQ(platform::save_screenshot(s, missing, error), "");
  EXPECT_NE(error.find(missing + ":"), std::string::npos) << error;
  EXPECT_EQ(error.find("titel-"), std::string::npos) << "names a file not written: " << error;
}

}  // namespace
