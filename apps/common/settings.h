// Remembered settings: a small text file a person can edit, one
// "name = value" a line with the names of the program's options ("volume =
// 80", "look = crt"), "#" starting a comment.  The program reads it before
// its command line, whose options win; it writes back only what was changed
// while playing, keeping the other lines (comments too) as they were, and
// the whole file or nothing.  A file it cannot read, or one with a line it
// does not understand, is reported in one line and ignored, and then never
// written over in that run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

class SettingsFile {
 public:
  // "" when setting `name` takes `value`, else why not ("no setting is
  // called ...", "volume takes a whole number from 0 to 100").
  using Check = std::string (*)(std::string_view name, std::string_view value);
  explicit SettingsFile(Check check) : check_(check) {}

  // Where the settings of `program` live: $XDG_CONFIG_HOME/PROGRAM/settings
  // when XDG_CONFIG_HOME is an absolute path, else
  // $HOME/.config/PROGRAM/settings; "" without either.
  static std::string default_path(std::string_view program);

  // Reads `path`; a file that does not exist holds nothing.  "" or the
  // reason the file is ignored, in one line ("line 3: volume = 120: ...").
  std::string load(const std::string& path);
  // The value of `name` in the file, if it holds one.
  std::optional<std::string> get(std::string_view name) const;
  // Gives each name its value and writes the file: the lines of those names
  // replaced (the first of each kept in place), new names added at the end,
  // the rest as it was.  The folder is made when missing.  "" or why the
  // file was not written (the older file then stays as it was).
  std::string set(const std::vector<std::pair<std::string, std::string>>& values);
  const std::string& path() const { return path_; }

 private:
  struct Line {
    std::string text;  // as read, without its line end
    std::string name;  // "" for a comment or an empty line
    std::string value;
  };
  Check check_;
  std::string path_;
  std::vector<Line> lines_;
  bool usable_ = false;  // loaded without a problem: may be written
};

// "yes"/"no" (also true/false, on/off, 1/0) for a setting that is on or off.
std::optional<bool> parse_switch(std::string_view text);

}  // namespace app
