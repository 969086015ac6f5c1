// Names and messages made safe to print on a terminal: a file name may hold
// escape sequences that would retitle the terminal or change its colours.
#pragma once

#include <string>

namespace title {

// `text` with its control characters (C0, DEL and C1, the last as UTF-8 or
// as lone bytes) and any bytes that are not UTF-8 shown as \n, \t, \e or
// \xNN; a backslash stays as it is.  Other text, UTF-8 included, is kept.
std::string printable(const std::string& text);

}  // namespace title
