// Messages on standard error: each starts with the program's name as it was
// invoked ("titel-intro-record: ..."), and any control character in them (a
// file name may hold escape sequences) is shown escaped, never sent to the
// terminal.
#pragma once

#include <string>
#include <string_view>

namespace app {

// Takes the program's name from argv[0] (its last path component).
void set_program_name(const char* argv0);
const std::string& program_name();

// `text` with every control character (C0, DEL, C1) and every byte that is
// not part of valid UTF-8 written as \n, \t, \r, \e or \xNN.
std::string escaped(std::string_view text);

// "NAME: text" and a newline on standard error, `text` escaped.
void say(std::string_view text);

}  // namespace app
