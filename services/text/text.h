// Text on the graphics screen: 40 x 25 cells of 8 x 8 pixels at the screen's
// text cursor, in the foreground colour, and the two text operations the
// scenes apply to their constants.  Texts are byte strings of code page 437;
// no byte has a control meaning on output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"

namespace text {

using core::CallSite;
using Text = std::string;  // bytes of code page 437, 0..1006 of them

inline constexpr int kMaxTextLength = 1006;

// Moves the text cursor; an omitted value keeps the current one.  A row
// outside 1..25 or a column outside 1..40 fails with 5.
void locate_cursor(std::optional<int> row, std::optional<int> column, CallSite site = {});
// Draws `text` at the cursor and advances it (wrapping, scrolling rows 1..24).
// A text longer than 1006 characters fails with 15 and draws nothing.
void print_text(std::string_view text, CallSite site = {});
// Ends the printed line.
void end_print_line();
// The number of characters of `text`.
int text_length(std::string_view text);
// The `count` characters from position `start` (counted from 1) on; start < 1
// or count < 0 fails with 5, a result longer than 1006 characters with 15 and
// no memory for it with 7.
Text mid_text(std::string_view text, int start, int count, CallSite site = {});

}  // namespace text
