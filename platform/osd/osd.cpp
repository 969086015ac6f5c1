/*
 * Keeps one short message and a pause flag, and paints the resulting text into a finished picture.
 * Messages carry an expiry time that text() compares with the time it is given; no timer runs, so
 * callers must ask again to notice an ending.
 */
#include "platform/osd/osd.h"

#include <algorithm>

#include "services/text/font.h"

namespace platform {

void Osd::say(std::string text, Clock::time_point now) {
  message_ = std::move(text);
  until_ = now + kShown;
}

void Osd::set_paused(bool paused, Clock::time_point now) {
  paused_ = paused;
  if (paused) {
    // Otherwise a pause soon after resuming would read "paused - playing".
    message_.clear();  // the pause says itself
  } else {
    say("playing", now);
  }
}

void Osd::muted(bool muted, Clock::time_point now) {
  say(muted ? "muted" : "sound on", now);
}

void Osd::volume(int volume, Clock::time_point now) {
  say("volume " + std::to_string(volume) + " %", now);
}

std::string Osd::text(Clock::time_point now) const {
  if (!message_.empty() && now < until_) return paused_ ? "paused - " + message_ : message_;
  return paused_ ? "paused" : "";
}

namespace {

// The box and the letters; `paper` 0 lets a quarter of the picture show
// through the box, any other colour fills it.
void draw_box(std::string_view text, std::uint32_t* rgba, int width, int height, std::uint32_t ink,
              std::uint32_t paper) {
  if (text.empty() || width <= 0 || height <= 0) return;
  // A glyph pixel as large as a screen pixel shown at this size, at least 1.
  const int scale = std::max(1, height / 300);
  const int margin = 4 * scale;
  // At height 960 the scale is 3, so "paused" gets a box 6 * 24 + 24 = 168 wide and 48 high.
  const int w = static_cast<int>(text.size()) * 8 * scale + 2 * margin;
  const int h = 8 * scale + 2 * margin;
  const int x0 = std::min(8 * scale, width), y0 = std::min(8 * scale, height);
  for (int y = y0; y < std::min(height, y0 + h); ++y) {
    std::uint32_t* row = rgba + static_cast<std::size_t>(y) * width;
    for (int x = x0; x < std::min(width, x0 + w); ++x) {
      const std::uint32_t p = row[x];
      // The shift drags bits of one channel into the next; the mask drops them, so 0xFF becomes
      // 0x3F.
      row[x] = paper != 0 ? paper : 0xFF000000u | ((p >> 2) & 0x3F3F3Fu);
      const int gx = (x - x0 - margin), gy = (y - y0 - margin);
      // Negative offsets must go before the division, which rounds towards zero and would put the
      // left margin in the first letter.
      if (gx < 0 || gy < 0 || gy >= 8 * scale) continue;
      const std::size_t c = static_cast<std::size_t>(gx / (8 * scale));
      if (c >= text.size()) continue;
      const std::uint8_t bits = text::font8x8[static_cast<std::uint8_t>(text[c])][gy / scale];
      if (bits & (0x80 >> ((gx / scale) % 8))) row[x] = ink;
    }
  }
}

}  // namespace

void draw_osd(std::string_view text, std::uint32_t* rgba, int width, int height) {
  draw_box(text, rgba, width, height, kOsdInk, 0);
}

void draw_osd(std::string_view text, std::uint32_t* rgba, int width, int height, std::uint32_t ink,
              std::uint32_t paper) {
  // The forced top byte keeps black paper from being 0, which would mean see-through.
  draw_box(text, rgba, width, height, ink | 0xFF000000u, paper | 0xFF000000u);
}

}  // namespace platform
