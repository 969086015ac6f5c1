// options-doc: writes, at build time, what the programs' option tables say
// into the manual pages' OPTIONS sections and into the bash completion.
//
//   options-doc man NAME TEMPLATE OUT    the page NAME: TEMPLATE with its
//                                        line @OPTIONS@ replaced
//   options-doc completion TEMPLATE OUT  the completion of every program
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "apps/common/options.h"
#include "apps/intro-record/options.h"
#include "apps/intro/options.h"
#include "io/atomic_file.h"
#include "tools/titel-convert/options.h"

namespace {

constexpr app::Program kPrograms[] = {intro_app::kProgram, record_app::kProgram,
                                      convert_app::kProgram};

// The value's form in scdoc: "_sharp_|_integer_", "_COLSxROWS_".
std::string man_value(std::string_view value) {
  std::string out;
  while (true) {
    const std::size_t bar = value.find('|');
    out += "_" + std::string(value.substr(0, bar)) + "_";
    if (bar == std::string_view::npos) return out;
    out += "|";
    value.remove_prefix(bar + 1);
  }
}

std::string man_options(const app::Program& program) {
  std::string out;
  for (const app::Option& option : program.options) {
    out += "*" + std::string(option.name) + "*";
    if (!option.value.empty()) {
      out += option.value_optional ? "[=" : " ";
      out += man_value(option.value);
      if (option.value_optional) out += "]";
    }
    out += "\n";
    std::string_view text = option.manual;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      out += "\t" + std::string(text.substr(0, end)) + "\n";
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    out += "\n";
  }
  // The template's own blank line follows.
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

// How the completion completes the value: nothing for none (or one given
// only as --name=VALUE), "dir" or "file" for a path, "text" for a form with
// capital letters ("N", "COLSxROWS"), else the words themselves.
std::string completion_kind(const app::Option& option) {
  const std::string_view value = option.value;
  if (value.empty() || option.value_optional) return "";
  if (value == "DIR") return "dir";
  if (value == "FILE") return "file";
  for (const char c : value)
    if (c >= 'A' && c <= 'Z') return "text";
  return std::string(value);
}

std::string completion_cases() {
  std::string out;
  for (const app::Program& program : kPrograms) {
    out += "    " + std::string(program.name) + ")\n      cat <<'END'\n";
    for (const app::Option& option : program.options) {
      std::string line(option.name);
      if (const std::string kind = completion_kind(option); !kind.empty()) {
        line.resize(std::max<std::size_t>(line.size() + 1, 13), ' ');
        line += kind;
      }
      out += line + "\n";
    }
    if (program.file_arguments) out += "ARGS         file\n";
    out += "END\n      ;;\n";
  }
  out.pop_back();
  return out;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "options-doc: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  std::string text, in, out;
  if (what == "man" && argc == 5) {
    const app::Program* program = nullptr;
    for (const app::Program& p : kPrograms)
      if (p.name == argv[2]) program = &p;
    if (!program) return fail(std::string("no program ") + argv[2]);
    text = man_options(*program);
    in = argv[3];
    out = argv[4];
  } else if (what == "completion" && argc == 4) {
    text = completion_cases();
    in = argv[2];
    out = argv[3];
  } else {
    return fail("usage: options-doc man NAME TEMPLATE OUT | completion TEMPLATE OUT");
  }
  std::ifstream file(in);
  if (!file) return fail("cannot read " + in);
  std::ostringstream page;
  int replaced = 0;
  for (std::string line; std::getline(file, line);) {
    if (line == "@OPTIONS@") {
      line = text;
      ++replaced;
    }
    page << line << '\n';
  }
  if (replaced != 1) return fail(in + " needs one line @OPTIONS@");
  if (std::string error = output::write_file(out, page.str()); !error.empty()) return fail(error);
  return 0;
}
