// The remembered settings file: what a restart finds, where it lives, and a
// file that is broken or unreadable (reported in one line, ignored, left as
// it was).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "apps/common/settings.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The names of the player's file: volume 0..100, mute and reduce-flashing
// yes/no, look sharp|crt.
std::string check(std::string_view name, std::string_view value) {
  if (name == "volume")
    return value == "0" || value == "50" || value == "100" ? "" : "volume takes 0 to 100";
  if (name == "mute" || name == "reduce-flashing")
    return app::parse_switch(value) ? "" : std::string(name) + " takes yes|no";
  if (name == "look") return value == "sharp" || value == "crt" ? "" : "look takes sharp|crt";
  return "no setting is called \"" + std::string(name) + "\"";
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class Settings : public test_support::TempDirTest {
 protected:
  fs::path file() const { return dir_ / "titel-intro" / "settings"; }
  void write(const std::string& text) const {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::vector<std::string> names_in_folder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(file().parent_path()))
      names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(Settings, WhatWasSetIsThereAfterARestart) {
  {
    app::SettingsFile first(check);
    ASSERT_EQ(first.load(file().string()), "");  // no file yet: nothing set
    EXPECT_EQ(first.get("volume"), std::nullopt);
    ASSERT_EQ(first.set({{"volume", "50"}}), "");  // the folder is made
    ASSERT_EQ(first.set({{"mute", "yes"}}), "");
    ASSERT_EQ(first.set({{"volume", "0"}}), "");
  }
  app::SettingsFile again(check);
  ASSERT_EQ(again.load(file().string()), "");
  EXPECT_EQ(again.get("volume"), "0");
  EXPECT_EQ(again.get("mute"), "yes");
  EXPECT_EQ(again.get("look"), std::nullopt);
  // Written whole: nothing but the file beside it.
  EXPECT_EQ(names_in_folder(), std::vector<std::string>{"settings"});
}

TEST_F(Settings, APersonsLinesStayAsTheyWereWrittenExceptTheOneChanged) {
  write("# mine\r\nlook=crt\n\n  volume =   100  # loud\nreduce-flashing = yes\n");
  // A comment after a value is not one: this file's volume line is bad.
  app::SettingsFile bad(check);
  EXPECT_NE(bad.load(file().string()), "");
  write("# mine\r\nlook=crt\n\n  volume =   100\nreduce-flashing = yes");
  app::SettingsFile s(check);
  ASSERT_EQ(s.load(file().string()), "");
  EXPECT_EQ(s.get("look"), "crt");
  EXPECT_EQ(s.get("volume"), "100");
  EXPECT_EQ(s.get("reduce-flashing"), "yes");
  ASSERT_EQ(s.set({{"volume", "50"}, {"mute", "no"}}), "");
  EXPECT_EQ(slurp(file()), "# mine\nlook=crt\n\nvolume = 50\nreduce-flashing = yes\nmute = no\n");
}

TEST_F(Settings, ABrokenFileIsReportedInOneLineIgnoredAndLeftAsItWas) {
  struct Case {
    const char* text;
    const char* says;  // a part of the report
  };
  const Case cases[] = {
      {"volume = 50\nloudness = 3\n", "line 2: no setting is called \"loudness\""},
      {"volume = 500\n", "line 1: volume takes 0 to 100"},
      {"look crt\n", "line 1: \"look crt\" is not name = value"},
      {"mute = perhaps\n", "mute takes yes|no"},
      {"volume = 50\nvolume = 0\n", "line 2: volume is set twice"},
      {"volume =\n", "line 1: volume takes 0 to 100"},
      {"= 50\n", "no setting is called \"\""},
      {"volume = 5\n\x01", "not a text file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    if (text.back() == '\x01') text.back() = '\0';  // a NUL byte
    write(text);
    app::SettingsFile s(check);
    const std::string report = s.load(file().string());
    EXPECT_NE(report.find(c.says), std::string::npos) << report;
    EXPECT_EQ(report.find('\n'), std::string::npos) << "one line: " << report;
    // Nothing of it is used, and nothing is written over it.
    EXPECT_EQ(s.get("volume"), std::nullopt);
    EXPECT_NE(s.set({{"mute", "yes"}}), "");
    EXPECT_EQ(slurp(file()), text);
  }
}

TEST_F(Settings, AFileThatCannotBeReadIsReportedAndLeftAlone) {
  // A folder where the file should be, and a file too large to be one.
  fs::create_directories(file());
  app::SettingsFile folder(check);
  EXPECT_NE(folder.load(file().string()), "");
  EXPECT_NE(folder.set({{"mute", "yes"}}), "");
  EXPECT_TRUE(fs::is_directory(file()));
  fs::remove(file());
  write(std::string(70000, '#'));
  app::SettingsFile large(check);
  EXPECT_NE(large.load(file().string()).find("64 KB"), std::string::npos);
  if (::geteuid() != 0) {  // root reads any file
    write("volume = 50\n");
    ::chmod(file().c_str(), 0);
    app::SettingsFile locked(check);
    EXPECT_NE(locked.load(file().string()).find("ermission"), std::string::npos);
  }
}

TEST_F(Settings, LivesUnderXdgConfigHomeElseHomesConfig) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  const std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CONFIG_HOME", "/etc/xdg-mine", 1);
  EXPECT_EQ(app::SettingsFile::default_path("titel-intro"), "/etc/xdg-mine/titel-intro/settings");
  ::setenv("XDG_CONFIG_HOME", "relative/not/used", 1);  // only an absolute path counts
  EXPECT_EQ(app::SettingsFile::default_path("titel-intro"),
            "/home/someone/.config/titel-intro/settings");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(app::SettingsFile::default_path("titel-intro"),
            "/home/someone/.config/titel-intro/settings");
  ::unsetenv("HOME");
  EXPECT_EQ(app::SettingsFile::default_path("titel-intro"), "");
  app::SettingsFile nowhere(check);
  EXPECT_NE(nowhere.set({{"mute", "yes"}}), "");
  if (old_xdg) ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
