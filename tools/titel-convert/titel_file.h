// The title data file: an ImageBlock written as signed 32-bit numbers in
// text, and its reading back the way the title scene reads and shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/failure.h"
#include "services/text/image.h"
#include "tools/titel-convert/picture.h"

namespace title {

// The title scene reads this many numbers, whatever the picture's size.
inline constexpr int kTitleNumbers = text::kScreenBlockNumbers;

// The ImageBlock of `picture` (at most 320 x 200): 4 + 4 * B * h bytes.
std::vector<std::uint8_t> encode_block(const Picture& picture);

// The block as little-endian 32-bit numbers, the last one zero-padded, and
// then zeros up to kTitleNumbers numbers.
std::vector<std::int32_t> block_numbers(const std::vector<std::uint8_t>& block);

// The file text: one number per line, a space or a minus sign before it, a
// space after it, each line ended by CR LF.
std::string numbers_text(const std::vector<std::int32_t>& numbers);

// What reading a data file gave: the screen after the blit, or the failure
// code the intro would report and what was wrong.
struct ShownTitle {
  core::FailureCode code = 0;  // 0: shown
  std::string problem;         // why it failed, for the user
  std::string note;            // what the intro reads otherwise than written
  Picture screen;              // 320 x 200 on success
};

// Reads `path` with the intro's number reader and blits it onto a cleared
// screen with exclusive or, as the title scene does.  A number out of the
// signed 32-bit range is read as the intro reads it (-2147483648, with a
// note); a failure after it is reported as 6, the intro's pending fault.
ShownTitle show_titel_file(const std::string& path);

// An indexed PNG of a 320 x 200 screen through the title colours.
std::string write_screen_png(const std::string& path, const Picture& picture);

}  // namespace title
