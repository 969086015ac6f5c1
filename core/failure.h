// Failure codes and the one way a failing service operation leaves: it throws
// a Failure, which only run_program catches and turns into the failure report.
#pragma once

#include <cstdint>

namespace core {

using FailureCode = std::uint16_t;

// What failed; the numbers are shown to the user in the failure report.
namespace code {
inline constexpr FailureCode argument = 5;  // argument out of range, invalid operation
inline constexpr FailureCode overflow = 6;  // overflow, number too big for its integer
inline constexpr FailureCode out_of_memory = 7;
inline constexpr FailureCode division_by_zero = 11;
inline constexpr FailureCode no_room = 14;          // no room for a new text or file record
inline constexpr FailureCode text_too_long = 15;    // a text longer than 1006 characters
inline constexpr FailureCode invalid_request = 51;  // bad handle, bad request format
inline constexpr FailureCode not_open = 52;
inline constexpr FailureCode file_not_found = 53;
inline constexpr FailureCode not_for_input = 54;
inline constexpr FailureCode already_open = 55;
inline constexpr FailureCode device_failure = 57;
inline constexpr FailureCode end_of_data = 62;
inline constexpr FailureCode bad_file_name = 64;
inline constexpr FailureCode too_many_files = 67;
inline constexpr FailureCode no_such_device = 68;
inline constexpr FailureCode permission_denied = 70;  // write protection, sharing, lock
inline constexpr FailureCode not_ready = 71;
inline constexpr FailureCode data_error = 72;
inline constexpr FailureCode access_denied = 75;  // and every file error not named here
inline constexpr FailureCode no_such_path = 76;
inline constexpr FailureCode out_of_stack = 201;  // a flood fill dropped a seed
}  // namespace code

// The service call that failed, by its number: the number the failure
// report shows after "pgm-ctr:".  Public service operations take it as a
// defaulted last argument.  Every call in the intro's scenes passes its own
// number from the one table in intro/steps.h; a call made anywhere else (the
// tools, the tests) leaves it out, and its report shows no number.
struct CallSite {
  int number = 0;  // 0: not a numbered call
};

struct Failure {
  FailureCode code;
  CallSite site;
};

// Ends the failing operation: throws Failure{code, site}.
[[noreturn]] void fail(FailureCode code, CallSite site);

}  // namespace core
