// golden_digest: writes the digest files of tests/golden/ from a recorder's
// outputs; scripts/regen-golden runs it.
//
//   golden_digest record RECORDER TITEL DIR   runs RECORDER in DIR (made afresh)
//                                             with every output of the golden run
//   golden_digest frames DIR                  frames.txt from DIR/frame-NNNNN.png
//   golden_digest wav FILE                    wav.txt from a WAV file
//   golden_digest failures RECORDER TITEL TMP failures.txt (runs RECORDER in TMP)

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/golden_support.h"

namespace {

int print(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    std::printf("%s\n", line.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int fail(const std::string& error) {
  std::fprintf(stderr, "golden_digest: %s\n", error.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "record") {
    std::string error = golden::record(args[1], args[2], args[3]);
    return error.empty() ? 0 : fail(error);
  }
  if (args.size() == 2 && args[0] == "frames") {
    std::string error;
    const std::vector<std::string> lines = golden::frame_lines(args[1], error);
    if (!error.empty()) return fail(error);
    if (lines.empty()) return fail("no frames in " + args[1]);
    return print(lines);
  }
  if (args.size() == 2 && args[0] == "wav") {
    golden::Wav wav;
    if (std::string error = golden::read_wav(args[1], wav); !error.empty()) return fail(error);
    std::vector<std::string> lines = {golden::wav_header_line(wav)};
    for (std::string& line : golden::wav_block_lines(wav.samples, wav.rate))
      lines.push_back(std::move(line));
    return print(lines);
  }
  if (args.size() == 4 && args[0] == "failures") {
    std::vector<std::string> lines;
    for (const golden::FailureCase& c : golden::kFailureCases) {
      const std::filesystem::path dir = std::filesystem::path(args[3]) / c.name;
      std::filesystem::create_directories(dir);
      std::string error;
      lines.push_back(golden::failure_line(c, args[1], args[2], dir, error));
      if (!error.empty()) return fail(error);
    }
    return print(lines);
  }
  std::fputs(
      "usage: golden_digest record RECORDER TITEL DIR | frames DIR | wav FILE | failures RECORDER "
      "TITEL TMP\n",
      stderr);
  return 2;
}
