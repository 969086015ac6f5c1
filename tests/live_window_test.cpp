#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/png/png_io.h"
#include "platform/sdl/letterbox.h"
#include "platform/sdl/screenshot.h"
#include "platform/sdl/sdl_keys.h"
#include "services/screen/screen.h"

namespace {

using platform::default_window;
using platform::letterbox;
using platform::Rect;

TEST(Letterbox, WholeMultiplesOf320x240WhereTheyFillTheWindowElseLargestFourByThree) {
  struct Case {
    int width, height;
    Rect expected;
  };
  const Case cases[] = {
      {1280, 960, {0, 0, 1280, 960}},      // the default window: 4x exactly
      {1920, 1080, {320, 60, 1280, 960}},  // fullscreen HD: 4x is 89 % of 1440
      {1600, 1200, {0, 0, 1600, 1200}},    // 5x: every row 6 pixels tall
      {1300, 2000, {10, 520, 1280, 960}},  // tall window: bars above and below
      {1000, 750, {20, 15, 960, 720}},     // 3x is 96 % of 1000
      {700, 400, {83, 0, 533, 399}},       // 1x would be 60 %: scaled, 4:3 kept
      {639, 479, {0, 0, 638, 478}},
      {640, 480, {0, 0, 640, 480}},
      {300, 300, {0, 37, 300, 225}},  // smaller than 1x
      {200, 100, {33, 0, 133, 99}},
      {1, 1, {0, 0, 1, 1}},
      {0, 480, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Rect r = letterbox(c.width, c.height);
    EXPECT_EQ(r, c.expected) << c.width << "x" << c.height << " gave " << r.x << "," << r.y << " "
                             << r.w << "x" << r.h;
  }
}

TEST(Letterbox, DefaultWindowFitsTheDesktop) {
  EXPECT_EQ(default_window(1920, 1050), (Rect{0, 0, 1280, 960}));
  EXPECT_EQ(default_window(1280, 960), (Rect{0, 0, 1280, 960}));
  EXPECT_EQ(default_window(1366, 740), (Rect{0, 0, 960, 720}));
  EXPECT_EQ(default_window(800, 600), (Rect{0, 0, 640, 480}));
}

std::optional<std::pair<int, int>> key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  auto k = platform::sdl_key(sym, mod);
  if (!k) return std::nullopt;
  return std::pair<int, int>{k->character, k->scan_code};
}

TEST(WindowKeys, PressesWithoutTextGivePcCodes) {
  using P = std::pair<int, int>;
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
  EXPECT_EQ(key(SDLK_x, KMOD_LALT), (P{0, 45}));
  EXPECT_EQ(key(SDLK_c, KMOD_LCTRL), (P{3, 46}));
  // Keypad: moves with Num Lock off, types digits (text input) with it on.
  EXPECT_EQ(key(SDLK_KP_8), (P{0, 72}));
  EXPECT_EQ(key(SDLK_KP_8, KMOD_NUM), std::nullopt);
  // Typed characters come as text input, AltGr combinations too.
  EXPECT_EQ(key(SDLK_a), std::nullopt);
  EXPECT_EQ(key(SDLK_q, KMOD_RALT), std::nullopt);
  EXPECT_EQ(key(SDLK_5), std::nullopt);
}

TEST(WindowKeys, OnlyAltLettersAlsoSendText) {
  EXPECT_TRUE(platform::types_text_too(SDLK_x, KMOD_LALT));
  EXPECT_FALSE(platform::types_text_too(SDLK_x, KMOD_NONE));
  EXPECT_FALSE(platform::types_text_too(SDLK_F1, KMOD_LALT));
}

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
  ASSERT_EQ(png_io::read_indexed(path, image), "");
  ASSERT_EQ(image.width, 320);
  ASSERT_EQ(image.height, 200);
  EXPECT_EQ(image.indices[0], 6);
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
  EXPECT_EQ(platform::save_screenshot(s, dir_.string(), error),
            (dir_ / "titel-shot-002.png").string());
  EXPECT_EQ(platform::save_screenshot(s, dir_.string(), error),
            (dir_ / "titel-shot-004.png").string());
  std::ifstream first(dir_ / "titel-shot-001.png");
  std::string content;
  std::getline(first, content);
  EXPECT_EQ(content, "mine");
  EXPECT_EQ(std::filesystem::file_size(dir_ / "titel-shot-003.png"), 8u);
}

TEST_F(Screenshot, ReportsADirectoryItCannotWriteTo) {
  screen::Screen s;
  std::string error;
  EXPECT_EQ(platform::save_screenshot(s, (dir_ / "missing").string(), error), "");
  EXPECT_NE(error.find("titel-shot-001.png"), std::string::npos) << error;
}

}  // namespace
