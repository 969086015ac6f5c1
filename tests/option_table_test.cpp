// The command line read from an option table, and the one volume parser
// both players' --volume use.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/common/options.h"
#include "apps/intro-record/options.h"
#include "apps/intro/options.h"
#include "tools/titel-convert/options.h"

namespace {

// Runs the option parser over a small table with one option of each kind: no value, a required
// value and an optional one. A helper records what the parser reports through its callbacks, so
// the tests can compare both the order of the calls and the problem that ended them. The rest
// checks the help and refusal texts, the volume parser, and the real tables of three programs.
enum Id : int { kFlag, kSize, kMode };
constexpr app::Option kTable[] = {
    {kFlag, "--flag", "", "a flag", "A flag."},
    {kSize, "--size", "COLSxROWS", "an area", "An area."},
    {kMode, "--mode", "one|two", "a mode", "A mode.", /*value_optional=*/true},
};

struct Parsed {
  std::string problem;
  std::vector<std::string> seen;  // "--name=value" in order, and "arg:X"
};

// Puts a program name in front, since the parser skips the first entry as it would in argv. With
// `arguments` false no argument callback is passed, which makes any plain argument a problem.
Parsed parse(std::vector<const char*> args, bool arguments = true) {
  args.insert(args.begin(), "prog");
  Parsed run;
  auto apply = [&](const app::Option& o, std::string_view value) {
    run.seen.push_back(std::string(o.name) + "=" + std::string(value));
    // An empty string lets parsing go on; any other text stops it and comes back as the problem.
    // The value is recorded before that, so a refused one is still in `seen`.
    return std::string(value == "bad" ? "bad value" : "");
  };
  auto argument = [&](std::string_view a) {
    run.seen.push_back("arg:" + std::string(a));
    return std::string();
  };
  if (arguments)
    run.problem =
        app::parse_options(kTable, static_cast<int>(args.size()), args.data(), apply, argument);
  else
    run.problem = app::parse_options(kTable, static_cast<int>(args.size()), args.data(), apply);
  return run;
}

TEST(OptionTable, ReadsValuesInBothFormsAndArgumentsInOrder) {
  // A bare --mode reports an empty value, and a lone "-" counts as an argument. "--" is not
  // reported itself but ends the options, so the --flag after it arrives as an argument.
  const Parsed run = parse({"--size", "80x24", "a", "--size=1x2", "--flag", "--mode", "--mode=two",
                            "-", "--", "--flag"});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.seen, (std::vector<std::string>{"--size=80x24", "arg:a", "--size=1x2", "--flag=",
                                                "--mode=", "--mode=two", "arg:-", "arg:--flag"}));
}

TEST(OptionTable, NamesTheFirstProblemAndStopsThere) {
  // Where two things are wrong, as in --size bad --nope, only the first is named. Each case needs
  // at least one argument, because args[0] labels a failure.
  const struct {
    std::vector<const char*> args;
    bool arguments;
    const char* problem;
  } cases[] = {
      {{"--nope", "--flag"}, true, "unknown option --nope (see --help)"},
      {{"-x"}, true, "unknown option -x (see --help)"},
      {{"--size"}, true, "--size needs a value (see --help)"},
      {{"--flag=1"}, true, "--flag takes no value, not --flag=1 (see --help)"},
      {{"--size", "bad", "--nope"}, true, "bad value"},
      {{"file"}, false, "unexpected argument file (see --help)"},
  };
  for (const auto& c : cases) {
    const Parsed run = parse(c.args, c.arguments);
    EXPECT_EQ(run.problem, c.problem) << c.args[0];
  }
  // --mode's value is only ever given with "=": a next argument is not it.
  EXPECT_EQ(parse({"--mode", "two"}).seen, (std::vector<std::string>{"--mode=", "arg:two"}));
}

TEST(OptionTable, HelpPutsEveryOptionOnALineOfItsOwn) {
  // The help starts at column 16. "  --flag" takes 8 characters and is padded with 8 more, but "
  // --size COLSxROWS" takes 18, so its help moves to the next line, indented by 16.
  EXPECT_EQ(app::help_text(kTable, 16),
            "  --flag        a flag\n"
            "  --size COLSxROWS\n"
            "                an area\n"
            "  --mode[=one|two]\n"
            "                a mode\n");
  EXPECT_EQ(app::refused(kTable[1], "1_x_2"),
            "--size takes COLSxROWS (an area), not \"1_x_2\" (see --help)");
  EXPECT_EQ(app::refused(kTable[2], "three"), "--mode takes one|two, not \"three\" (see --help)");
  // The player's refused volume names its range.
  const auto volume = std::find_if(std::begin(intro_app::kOptions), std::end(intro_app::kOptions),
                                   [](const app::Option& o) { return o.name == "--volume"; });
  // This must stop the test, because the iterator is dereferenced next.
  ASSERT_NE(volume, std::end(intro_app::kOptions));
  const std::string said = app::refused(*volume, "150");
  EXPECT_NE(said.find("0 (silent) to 100"), std::string::npos) << said;
}

TEST(OptionTable, VolumeIsAWholeNumberFrom0To100) {
  for (const char* text : {"0", "7", "50", "100", "007"}) {
    // Starting from -1, outside the range, shows that even "0" is really written.
    int volume = -1;
    EXPECT_TRUE(app::parse_volume(text, volume)) << text;
    EXPECT_EQ(volume, std::stoi(text)) << text;
  }
  // Signs, spaces and trailing characters are refused as well as numbers over 100, so reading only
  // the leading digits of "5.0" or "1e2" is not enough.
  for (const char* text : {"", "101", "1000", "-1", "+5", " 5", "5 ", "5.0", "1e2", "x"}) {
    int volume = 42;
    EXPECT_FALSE(app::parse_volume(text, volume)) << text;
    EXPECT_EQ(volume, 42) << text;  // untouched
  }
}

// Every program's table: names unique, a help text each, values only with
// a form, the help and version options there.
TEST(OptionTable, ProgramsTablesAreWellFormed) {
  for (const app::Program& program :
       {intro_app::kProgram, record_app::kProgram, convert_app::kProgram}) {
    // Begun afresh for each program: names must be unique within a table, but two programs may
    // share one.
    std::vector<std::string_view> names;
    for (const app::Option& o : program.options) {
      EXPECT_TRUE(o.name.starts_with("--")) << o.name;
      EXPECT_FALSE(o.help.empty()) << o.name;
      EXPECT_FALSE(o.manual.empty()) << o.name;
      // An option whose value may be left out must still say what form that value takes.
      EXPECT_TRUE(!o.value_optional || !o.value.empty()) << o.name;
      // Compares with the earlier names only; the option's own name is added after the loop, or it
      // would clash with itself.
      for (std::string_view seen : names)
        EXPECT_NE(seen, o.name) << program.name;
      names.push_back(o.name);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "--help"), names.end()) << program.name;
    EXPECT_NE(std::find(names.begin(), names.end(), "--version"), names.end()) << program.name;
  }
}

}  // namespace
