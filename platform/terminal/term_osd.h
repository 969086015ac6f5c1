// The player's on-screen display ("paused", "muted", the volume) in the
// terminal: part of what is drawn, so it never spoils the picture around it,
// and gone at the next drawing without it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/terminal/term_frame.h"

namespace platform::term {

// Over a 320 x 200 picture (0xFFRRGGBB) that goes out as an image: the
// letters in its top left corner as the window draws them, in yellow on
// black, or, where those would make more than the 16 colours a sixel
// terminal may hold, in the picture's brightest colour on its darkest.
void osd_over_image(std::string_view text, std::span<std::uint32_t> rgba);

// Over character cells: " text " as characters, yellow on black, in the
// top row of the picture from its second column, as far as the picture
// reaches.
void osd_over_cells(std::string_view text, Frame& frame);

}  // namespace platform::term
