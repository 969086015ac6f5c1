// Number files: text files read number by number under a file number.
// Failures throw core::Failure with the codes of the failure table.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/failure.h"
#include "core/numbers.h"

namespace files {

using core::CallSite;

// Opens the existing file `name` (found without regard to letter case) for
// reading numbers under `file_number`.  The name is cut to 255 bytes; empty,
// or holding '*', '?' or a NUL, it fails with 64.  A file number outside the
// 16-bit range fails with 5, one already open with 55; a missing file fails
// with 53, a missing directory on the path with 76, a directory or any other
// file that is not a regular file with 75.  Nothing stays open on failure.
void open_input(std::string_view name, int file_number, CallSite site = {});
// The next number of the open file `file_number`: 52 if it is not open, 62
// past the end of the data (the end of the file or a 0x1A byte).
core::Wide input_number(int file_number, CallSite site = {});
// Closes `file_number` if it is open.
void close_file(int file_number, CallSite site = {});
// Closes every open file (the end of the program); never fails.
void close_all_files();

}  // namespace files
