// Helpers shared by the test programs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"

namespace test_support {

// The code of the Failure that `call` ends with, or nullopt when it returns.
inline std::optional<core::FailureCode> failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const core::Failure& failure) {
    return failure.code;
  }
  return std::nullopt;
}

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What a program run left behind.
struct Outcome {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out, err;
};

// Runs argv[0] with `argv` in directory `dir`, standard output and error
// collected through files in `dir`; `path_env`, when given, replaces PATH.
inline Outcome run_command(std::vector<std::string> argv, const std::filesystem::path& dir,
                           const std::string& path_env = "") {
  namespace fs = std::filesystem;
  const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (std::string& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (path_env.empty() || std::string(*e).rfind("PATH=", 0) != 0) env_strings.push_back(*e);
  }
  if (!path_env.empty()) env_strings.push_back("PATH=" + path_env);
  std::vector<char*> envp;
  for (std::string& e : env_strings)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  const fs::path old = fs::current_path();
  fs::current_path(dir);
  Outcome o;
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::current_path(old);
  posix_spawn_file_actions_destroy(&actions);
  o.out = slurp(out);
  o.err = slurp(err);
  return o;
}

// The names in `dir`, sorted, apart from the output files run_command writes
// there.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n != "stdout.txt" && n != "stderr.txt") names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support
