// The title picture: read from "Titel.dat", shown with a rising sweep.

#include <array>
#include <cstdint>

#include "intro/scenes.h"
#include "intro/state.h"
#include "intro/steps.h"
#include "services/files/files.h"
#include "services/screen/screen.h"
#include "services/sound/sound.h"
#include "services/text/image.h"
#include "services/text/keyboard.h"
#include "services/text/text.h"

namespace intro {
namespace {

constexpr int kTitleFileNumber = 1;

// picture_buffer as the image block it holds: integer j gives bytes
// 4j..4j+3, least significant byte first.
std::array<std::uint8_t, 4 * kPictureNumbers> picture_block(const IntroState& s) {
  std::array<std::uint8_t, 4 * kPictureNumbers> bytes{};
  for (int j = 0; j < kPictureNumbers; ++j) {
    const auto v = static_cast<std::uint32_t>(s.picture_buffer[j]);
    for (int b = 0; b < 4; ++b)
      bytes[4 * j + b] = static_cast<std::uint8_t>(v >> (8 * b));
  }
  return bytes;
}

}  // namespace

void load_picture_buffer() {
  IntroState& s = state();
  files::open_input(kTitleFile, kTitleFileNumber, step("open_title"));
  count(s.i, 0, kPictureNumbers - 1, +1, [&] {
    s.picture_buffer[to_integer(s.i)] =
        program::store_int32(files::input_number(kTitleFileNumber, step("read_title_number")));
  });
  files::close_file(kTitleFileNumber, step("close_title"));
}

void show_title_picture() {
  IntroState& s = state();
  // The mode is active already: this only resets the foreground colour and
  // keeps the palette the flashes left (index 6 light red).
  screen::set_screen_mode(7, step("title_mode"));
  screen::clear_screen();

  // A key pressed during the intro is taken here and echoed in black.
  text::locate_cursor(1, std::nullopt, step("key_cursor"));
  screen::set_colour(0);
  const text::Text key = text::read_key(step("take_key"));
  text::print_text(key, step("echo_key"));
  text::end_print_line();

  load_picture_buffer();
  const auto block = picture_block(s);
  text::put_image(0, 0, block, text::BlitAction::blit_xor, step("show_picture"));

  // 50 Hz up to 10 000 Hz, each tone 0.1 ticks; the last 20 still wait when
  // the loop ends, and the wait below overlaps them.
  count(s.i, 1, 200, +1,
        [&] { sound::sound_tone(to_integer(50 * Wide(s.i)), 0.1f, step("rising_tone")); });
  sound::delay_seconds(1, step("closing_pause"));
}

}  // namespace intro
