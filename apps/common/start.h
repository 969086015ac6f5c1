// The folder an app plays from: --dir DIR, the folder it was started from
// (where screenshots go) and an early word when Titel.dat is missing.
#pragma once

#include <string>

namespace app {

// Makes `dir` the current folder ("" keeps the current one) and returns the
// folder the program was started from, absolute.  "" with `error` set when
// `dir` cannot be entered.
std::string enter_dir(const std::string& dir, std::string& error);

// Whether the folder `dir` holds an entry named Titel.dat in any letter
// case.
bool has_title_file(const std::string& dir = ".");

// The folder `relative` names from the folder of the running program
// ("../share/titel-intro"), absolute; "" when there is none.
std::string beside_program(const std::string& relative);

// Says on standard error, at once, that the current folder has no
// Titel.dat, naming the folder (`program` starts the line).  Nothing when
// it has one.
void warn_if_no_title_file(const char* program);

}  // namespace app
