// A program's options, written once as a table: the parser reads the
// command line from it, --help lists it, and at build time the manual page's
// OPTIONS section and the bash completion are written from it
// (tools/options-doc).
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace app {

struct Option {
  int id;                 // the program's own number for it (an enum)
  std::string_view name;  // "--size"
  // What its value looks like, as --help and the manual show it: "" for
  // none; a form whose capital letters stand for a value ("N", "COLSxROWS",
  // "DIR", "FILE"); or the words it takes, "sharp|integer|nearest".  DIR
  // and FILE complete as paths, words as themselves.
  std::string_view value;
  std::string_view help;    // --help's text, lines separated by '\n'
  std::string_view manual;  // the manual page's paragraph, in scdoc markup
  // The value may be left out; when given, it is given as --name=VALUE.
  bool value_optional = false;
};

struct Program {
  std::string_view name;  // the installed name, which names the manual page
  std::span<const Option> options;
  bool file_arguments = false;  // whether its other arguments are files
};

// Reads the command line in order.  Each option goes to `apply` with its
// value ("--size 80x24", "--size=80x24"; "" for none), which returns "" or
// why it does not take that value; every other argument goes to `argument`
// (after "--" every argument does), which returns "" or why not (no
// `argument`: none are taken).  Returns "" or the first problem, such as
// "unknown option --x (see --help)".
std::string parse_options(std::span<const Option> options, int argc, const char* const* argv,
                          const std::function<std::string(const Option&, std::string_view)>& apply,
                          const std::function<std::string(std::string_view)>& argument = {});

// The options as --help lists them: "  --size COLSxROWS   text", the text
// starting in column `column`, or on the next line under it when the option
// and its value are longer.
std::string help_text(std::span<const Option> options, std::size_t column);

// "--size COLSxROWS", "--dither[=diffusion|ordered]".
std::string usage_form(const Option& option);

// "--size takes COLSxROWS, not 120_x_40 (see --help)": what `apply`
// returns for a value it does not take.
std::string refused(const Option& option, std::string_view value);

// A volume: a whole number from 0 (silent) to 100 (full), digits only.
bool parse_volume(std::string_view text, int& volume);

}  // namespace app
