/*
 * Draws a short text over a picture, either into its pixels or into its top row of character
 * cells. Both ways overwrite the caller's buffer in place and leave it alone when the text is
 * empty. The pixel way counts the picture's colours first, since the text's own two may not fit
 * beside them.
 */
#include "platform/terminal/term_osd.h"

#include <algorithm>
#include <array>

#include "platform/osd/osd.h"
#include "services/screen/screen.h"

namespace platform::term {
namespace {

constexpr std::uint32_t kInk = kOsdInk & 0xFFFFFF;
constexpr std::uint32_t kPaper = 0x000000;
// The colour registers a sixel terminal such as a VT340 has.
constexpr int kRegisters = 16;

// Weighs red, green and blue 2:5:1, giving 0 to 2040, which serves only to order colours.
int brightness(std::uint32_t rgb) {
  return 2 * ((rgb >> 16) & 0xFF) + 5 * ((rgb >> 8) & 0xFF) + (rgb & 0xFF);
}

}  // namespace

void osd_over_image(std::string_view text, std::span<std::uint32_t> rgba) {
  if (text.empty() || rgba.size() < std::size_t{screen::kWidth * screen::kHeight}) return;
  // The picture's colours, as far as they matter here.
  std::array<std::uint32_t, kRegisters + 1> colours{};
  int count = 0;
  bool has_ink = false, has_paper = false;
  for (const std::uint32_t p : rgba.first(screen::kWidth * screen::kHeight)) {
    const std::uint32_t c = p & 0xFFFFFF;
    if (std::find(colours.begin(), colours.begin() + count, c) != colours.begin() + count) continue;
    has_ink = has_ink || c == kInk;
    has_paper = has_paper || c == kPaper;
    if (count < kRegisters + 1) colours[count++] = c;
    if (count > kRegisters) break;
  }
  std::uint32_t ink = kInk, paper = kPaper;
  // Ink and paper each add a colour unless the picture has them: 14 colours with neither make 16
  // and fit, 15 make 17 and do not.
  if (count + !has_ink + !has_paper > kRegisters) {
    const auto by_brightness = [](std::uint32_t a, std::uint32_t b) {
      return brightness(a) < brightness(b);
    };
    const auto end = colours.begin() + std::min(count, kRegisters);
    if (!has_ink) ink = *std::max_element(colours.begin(), end, by_brightness);
    if (!has_paper) paper = *std::min_element(colours.begin(), end, by_brightness);
  }
  draw_osd(text, rgba.data(), screen::kWidth, screen::kHeight, ink, paper);
}

void osd_over_cells(std::string_view text, Frame& frame) {
  if (text.empty() || frame.height <= 0) return;
  const auto put = [&](int x, char c) {
    // Cells are stored row by row, so longer text would run into the next row.
    if (x >= frame.width) return;
    frame.cells[static_cast<std::size_t>(x)] = Cell{kInk, kPaper, static_cast<std::uint8_t>(c), 0};
  };
  int x = 1;
  put(x++, ' ');
  for (const char c : text)
    put(x++, c);
  put(x, ' ');
}

}  // namespace platform::term
