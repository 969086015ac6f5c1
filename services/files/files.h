// Number files: text files read number by number under a file number.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/program/failure.h"
#include "services/program/numbers.h"

namespace files {

using program::CallSite;

// Opens the existing file `name` (found without regard to letter case) for
// reading numbers under `file_number`.
void open_input(std::string_view name, int file_number, CallSite site = CallSite::current());
// The next number of the open file `file_number`.
program::Wide input_number(int file_number, CallSite site = CallSite::current());
// Closes `file_number` if it is open.
void close_file(int file_number, CallSite site = CallSite::current());
// Closes every open file (the end of the program).
void close_all_files();

}  // namespace files
