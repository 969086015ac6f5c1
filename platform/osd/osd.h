// The on-screen display of a live player: "paused", "muted", and the volume
// while it changes, drawn over the picture for a moment.  It lies over what
// the display shows only: never in the intro's screen, a screenshot or a
// recording.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Osd {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a message stays.
  static constexpr std::chrono::milliseconds kShown{1500};

  // "paused" stays while paused (and shows again when another message ends).
  void set_paused(bool paused, Clock::time_point now);
  void muted(bool muted, Clock::time_point now);
  void volume(int volume, Clock::time_point now);
  // The text to draw at `now`; "" for none.
  std::string text(Clock::time_point now) const;

 private:
  void say(std::string text, Clock::time_point now);
  bool paused_ = false;
  std::string message_;
  Clock::time_point until_{};
};

// The colour of the display's letters (the screen's yellow).
inline constexpr std::uint32_t kOsdInk = 0xFFFFFF55u;

// Draws `text` over `rgba` (width x height, 0xFFRRGGBB words) in its top
// left corner: the 8x8 font at a size that suits the picture, light on a
// dark box that lets the picture show through a little.
void draw_osd(std::string_view text, std::uint32_t* rgba, int width, int height);
// The same in two colours only, `ink` on a box of `paper` (0xRRGGBB), for
// a picture that must keep to the colours it has.
void draw_osd(std::string_view text, std::uint32_t* rgba, int width, int height, std::uint32_t ink,
              std::uint32_t paper);

}  // namespace platform
