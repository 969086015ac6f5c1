/*
 * Settles which folder the program plays from and warns early when the title file is not there.
 * enter_dir changes the current directory of the whole process, and has_title_file by default and
 * warn_if_no_title_file look at that directory, so it has to come before them. beside_program does
 * not depend on it, as it starts from the running executable.
 */
#include "apps/common/start.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "apps/common/messages.h"
#include "intro/state.h"

namespace app {
namespace {

std::string current_dir() {
  std::error_code ec;
  std::string here = std::filesystem::current_path(ec).string();
  // Never empty, because enter_dir returns "" to mean failure.
  return ec ? std::string(".") : here;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string enter_dir(const std::string& dir, std::string& error) {
  // Taken before chdir, after which the starting folder could no longer be asked for.
  std::string start = current_dir();
  if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
    error = dir + ": " + std::strerror(errno);
    return "";
  }
  return start;
}

bool has_title_file(const std::string& dir) {
  const std::string_view want = intro::kTitleFile;
  std::error_code ec;
  // A folder that cannot be read ends the loop and counts as having no title file.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Equal sizes first: std::equal reads as many characters of want as name has.
    if (name.size() == want.size() &&
        std::equal(name.begin(), name.end(), want.begin(),
                   [](char a, char b) { return upper(a) == upper(b); }))
      return true;
  }
  return false;
}

std::string beside_program(const std::string& relative) {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  const std::filesystem::path dir =
      std::filesystem::canonical(program.parent_path() / relative, ec);
  // canonical fails for a path that does not exist, so ec covers a missing folder and is_directory
  // a plain file.
  if (ec || !std::filesystem::is_directory(dir, ec)) return "";
  return dir.string();
}

void warn_if_no_title_file(const char* program) {
  if (has_title_file()) return;
  std::fprintf(stderr,
               "%s: no %s in %s: the intro plays, then stops at the title picture with its "
               "error (--dir DIR plays from another folder)\n",
               program, std::string(intro::kTitleFile).c_str(), escaped(current_dir()).c_str());
}

}  // namespace app
