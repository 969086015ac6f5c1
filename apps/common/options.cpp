/*
 * Turns a table of options into command-line parsing, help text and refusal messages.
 * parse_options walks the arguments once, looks each option up by name and hands it with its value
 * to the caller's apply, stopping at the first non-empty answer, so options before a faulty one
 * have already been applied. usage_form gives the spelling that help_text lays out in columns,
 * while refused and parse_volume serve callers that check values.
 */
#include "apps/common/options.h"

#include <algorithm>

namespace app {
namespace {

const Option* find(std::span<const Option> options, std::string_view name) {
  if (name == "-h") name = "--help";
  const auto it =
      std::find_if(options.begin(), options.end(), [&](const Option& o) { return o.name == name; });
  // Points into the caller's table, so it is valid only as long as that table is.
  return it == options.end() ? nullptr : &*it;
}

}  // namespace

std::string usage_form(const Option& option) {
  std::string form(option.name);
  if (option.value.empty()) return form;
  form += option.value_optional ? "[=" : " ";
  form += option.value;
  if (option.value_optional) form += "]";
  return form;
}

std::string parse_options(std::span<const Option> options, int argc, const char* const* argv,
                          const std::function<std::string(const Option&, std::string_view)>& apply,
                          const std::function<std::string(std::string_view)>& argument) {
  auto take_argument = [&](std::string_view arg) -> std::string {
    if (!argument) return "unexpected argument " + std::string(arg) + " (see --help)";
    return argument(arg);
  };
  bool only_arguments = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" counts as an argument, and so does an empty string.
    if (only_arguments || arg == "-" || !arg.starts_with('-')) {
      if (std::string problem = take_argument(arg); !problem.empty()) return problem;
      continue;
    }
    if (arg == "--") {
      only_arguments = true;
      continue;
    }
    // Only long options split at "=": "-h=1" is looked up whole and is unknown. With no "=", npos
    // makes the substr below take the whole argument.
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, equals);
    const Option* option = find(options, name);
    if (!option) return "unknown option " + std::string(arg) + " (see --help)";
    std::string_view value;
    if (equals != std::string_view::npos) {
      if (option->value.empty())
        return std::string(name) + " takes no value, not " + std::string(arg) + " (see --help)";
      // May be empty: "--name=" reaches apply just as an optional value left out does.
      value = arg.substr(equals + 1);
    } else if (!option->value.empty() && !option->value_optional) {
      if (i + 1 >= argc) return std::string(name) + " needs a value (see --help)";
      // The next word is taken whatever it looks like, even "--quiet" or "--", and the loop then
      // steps past it.
      value = argv[++i];
    }
    if (std::string problem = apply(*option, value); !problem.empty()) return problem;
  }
  return "";
}

std::string help_text(std::span<const Option> options, std::size_t column) {
  std::string text;
  for (const Option& option : options) {
    std::string line = "  " + usage_form(option);
    // With column 20, "  --size COLSxROWS" has 18 characters and just fits; one more would put the
    // help on the next line.
    if (line.size() + 2 > column) {  // two spaces at least before the text
      text += line + "\n";
      line.clear();
    }
    std::string_view help = option.help;
    while (true) {
      // Pads the form on the first pass and an empty line on later ones, so every help line starts
      // in the same column.
      line.resize(column, ' ');
      const std::size_t end = help.find('\n');
      line += help.substr(0, end);
      text += line + "\n";
      line.clear();
      if (end == std::string_view::npos) break;
      help.remove_prefix(end + 1);
    }
  }
  return text;
}

std::string refused(const Option& option, std::string_view value) {
  std::string takes = std::string(option.value);
  // Words name the valid values themselves; a form ("N") says what it
  // stands for, and so the range, in the first line of its help.
  if (takes.find('|') == std::string::npos && !option.help.empty())
    takes += " (" + std::string(option.help.substr(0, option.help.find('\n'))) + ")";
  return std::string(option.name) + " takes " + takes + ", not \"" + std::string(value) +
         "\" (see --help)";
}

bool parse_volume(std::string_view text, int& volume) {
  // Three digits at most keep the sum below within 999, so it cannot overflow; "007" passes as 7,
  // "0100" does not.
  if (text.empty() || text.size() > 3 ||
      text.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  int value = 0;
  for (const char c : text)
    value = value * 10 + (c - '0');
  if (value > 100) return false;
  // Written only on success: a refused text leaves the caller's volume as it was.
  volume = value;
  return true;
}

}  // namespace app
