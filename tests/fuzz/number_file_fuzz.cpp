// Feeds arbitrary bytes as "Titel.dat" to the title scene's reading: open,
// up to 8001 numbers stored into 32-bit integers, close, then the blit.  The
// same bytes read from memory must give the same numbers and failure.

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/numbers.h"
#include "services/files/files.h"
#include "services/files/reader.h"
#include "services/pending_fault.h"
#include "services/screen/screen.h"
#include "services/text/image.h"

namespace {

constexpr int kNumbers = text::kScreenBlockNumbers;

// Set once by LLVMFuzzerInitialize, then used by each run and by remove_dir at exit.
std::string dir;
std::string path;

void remove_dir() {
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
}

// Plain == would treat 0 and -0 as equal and a NaN as different from itself. Here the signs of
// zeros must agree and two NaNs match.
bool same(core::Wide a, core::Wide b) {
  return (a == b && std::signbit(a) == std::signbit(b)) || (std::isnan(a) && std::isnan(b));
}

// The numbers read before a failure, and its code, where 0 means that no failure occurred.
struct Reading {
  std::vector<core::Wide> values;
  int code = 0;
};

Reading read_from_memory(const std::uint8_t* data, std::size_t size) {
  files::detail::MemoryReader reader({data, size});
  reader.start(core::CallSite{});
  Reading r;
  try {
    // A failure leaves the loop by exception, and the numbers already read stay in r for the
    // comparison.
    while (r.values.size() < kNumbers) {
      r.values.push_back(reader.next_number(core::CallSite{}));
    }
  } catch (const core::Failure& f) {
    r.code = f.code;
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/number_file_fuzz.XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so pattern holds the real directory
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  dir = pattern;
  path = dir + "/Titel.dat";
  // The two strings are constructed before this registration, so the handler runs before they are
  // destroyed.
  std::atexit(remove_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Mode "wb" empties the file, so no bytes of a longer earlier input remain.
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
  } else {
    std::abort();
  }

  // The picture buffer, as the title scene fills it.
  std::array<std::int32_t, kNumbers> picture{};
  Reading from_file;
  program::clear_pending_fault();
  try {
    files::open_input(path, 1);
    // The inner try lets a failed read still reach close_file. The outer one is left with failures
    // of opening and closing, which end the run.
    try {
      for (std::int32_t& n : picture) {
        const core::Wide v = files::input_number(1);
        // The number is kept before its conversion, so the comparison sees the full value.
        from_file.values.push_back(v);
        n = program::store_int32(v);
      }
    } catch (const core::Failure& f) {
      from_file.code = f.code;
    }
    files::close_file(1);
  } catch (const core::Failure& f) {
    std::fprintf(stderr, "open or close failed with %d\n", f.code);
    std::abort();
  }

  const Reading from_memory = read_from_memory(data, size);
  if (from_file.code != from_memory.code || from_file.values.size() != from_memory.values.size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < from_file.values.size(); ++i) {
    if (!same(from_file.values[i], from_memory.values[i])) std::abort();
  }
  if (from_file.code != 0 && from_file.code != core::code::end_of_data) std::abort();

  // An input that ends early stops before the blit, which needs the whole block.
  if (from_file.values.size() == kNumbers) {
    screen::reset_screen();
    screen::set_screen_mode(7);
    std::array<std::uint8_t, kNumbers * 4> bytes;
    for (int i = 0; i < kNumbers; ++i) {
      // Bytes go out lowest first: 0x01020304 becomes 04 03 02 01. The unsigned type keeps the
      // sign out of the shifts.
      const auto u = static_cast<std::uint32_t>(picture[i]);
      for (int b = 0; b < 4; ++b)
        bytes[4 * i + b] = static_cast<std::uint8_t>(u >> (8 * b));
    }
    try {
      text::put_image(0, 0, bytes, text::BlitAction::blit_xor);
    } catch (const core::Failure& f) {
      if (f.code != core::code::argument) std::abort();
    }
  }
  return 0;
}
