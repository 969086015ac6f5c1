/*
 * Loads a settings file into a list of lines, answers lookups from it and writes changes back.
 * load keeps each line's text beside its parsed name and value, so set can rebuild the file with
 * comments and order intact. The path and the usable_ flag carry over from load to set: set
 * refuses until a load has succeeded or found no file. Problems travel as strings, with "" for
 * success.
 */
#include "apps/common/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "io/atomic_file.h"

namespace app {
namespace {

// A settings file is a few lines; anything much larger is not one.
constexpr std::size_t kMaxBytes = 64 * 1024;

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// The whole of `path` into `text`: "" on success, "missing" when there is
// no such file, else the reason.
std::string read_all(const std::string& path, std::string& text) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the fstat check then turns
  // away whatever is not a regular file. O_NOCTTY keeps a terminal from becoming the controlling
  // one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? "missing" : std::strerror(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "not a regular file";
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Copied before close, which may change errno.
      std::string why = std::strerror(errno);
      ::close(fd);
      return why;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked after each block, so memory stays bounded even if the file grows while it is read;
    // text exceeds the limit by at most one buffer.
    if (text.size() > kMaxBytes) {
      ::close(fd);
      return "larger than 64 KB, not a settings file";
    }
  }
  ::close(fd);
  return "";
}

}  // namespace

std::optional<bool> parse_switch(std::string_view text) {
  for (std::string_view on : {"yes", "true", "on", "1"})
    if (text == on) return true;
  for (std::string_view off : {"no", "false", "off", "0"})
    if (text == off) return false;
  return std::nullopt;
}

std::string SettingsFile::default_path(std::string_view program) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::string(home) + "/.config";
  } else {
    return "";
  }
  return base + "/" + std::string(program) + "/settings";
}

std::string SettingsFile::load(const std::string& path) {
  // Kept even when loading fails, so that set can name the file it refuses to touch. An empty path
  // counts as missing here, and set turns it down by its own check.
  path_ = path;
  lines_.clear();
  // Stays false on every early return with a reason, which is what stops set from replacing a file
  // that was not understood.
  usable_ = false;
  std::string text;
  if (std::string why = read_all(path, text); !why.empty()) {
    if (why == "missing") {
      usable_ = true;
      return "";
    }
    return why;
  }
  if (text.find('\0') != std::string::npos) return "not a text file";
  // Collected apart from lines_, so a fault on a late line leaves no settings from the earlier
  // ones in force.
  std::vector<Line> lines;
  std::size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline ends at the text's end; at then becomes size + 1 and the loop
    // stops. set writes that line back with a newline.
    if (end == std::string::npos) end = text.size();
    std::string_view raw(text.data() + at, end - at);
    at = end + 1;
    ++number;
    // Drops the CR of a CRLF line end, so a later set writes the file with plain newlines.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    Line line{std::string(raw), "", ""};
    const std::string_view content = trim(raw);
    if (!content.empty() && content.front() != '#') {
      const std::string where = "line " + std::to_string(number) + ": ";
      // The first "=" divides the line, so a value may hold more of them: "a = b=c" gives "a" and
      // "b=c".
      const auto equals = content.find('=');
      if (equals == std::string_view::npos)
        return where + "\"" + std::string(content) + "\" is not name = value";
      line.name = trim(content.substr(0, equals));
      line.value = trim(content.substr(equals + 1));
      if (std::string why = check_(line.name, line.value); !why.empty()) return where + why;
      for (const Line& earlier : lines)
        if (earlier.name == line.name) return where + line.name + " is set twice";
    }
    lines.push_back(std::move(line));
  }
  lines_ = std::move(lines);
  usable_ = true;
  return "";
}

std::optional<std::string> SettingsFile::get(std::string_view name) const {
  for (const Line& line : lines_)
    if (!line.name.empty() && line.name == name) return line.value;
  return std::nullopt;
}

std::string SettingsFile::set(const std::vector<std::pair<std::string, std::string>>& values) {
  if (path_.empty()) return "no place for settings (neither XDG_CONFIG_HOME nor HOME is set)";
  if (!usable_) return path_ + " could not be read, so it is left as it is";
  // Changes go into a copy; a failed write leaves get answering with the old values.
  std::vector<Line> lines = lines_;
  // True for a missing file and for an empty one: both get the heading.
  if (lines.empty()) {
    lines.push_back(
        {"# Settings of titel-intro: the options of the same names (see titel-intro(6)).", "", ""});
    lines.push_back({"# An option given on the command line wins.", "", ""});
  }
  for (const auto& [name, value] : values) {
    bool found = false;
    for (Line& line : lines) {
      if (line.name != name) continue;
      // The whole line is rebuilt, so its former spacing is lost.
      line = {name + " = " + value, name, value};
      found = true;
      break;
    }
    if (!found) lines.push_back({name + " = " + value, name, value});
  }
  std::string text;
  for (const Line& line : lines)
    text += line.text + "\n";
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  if (ec) return std::filesystem::path(path_).parent_path().string() + ": " + ec.message();
  if (std::string error = output::write_file(path_, text); !error.empty()) return error;
  // Reached only once the write has succeeded, so memory and file agree.
  lines_ = std::move(lines);
  return "";
}

}  // namespace app
