// The numbers of the scenes' service calls (intro/steps.h): every service
// hands its caller's number to its failure, and every service call in the
// scene files passes one.  The numbers themselves are checked against what
// the intro shows in run_test (EachFailingStepShowsItsFixedNumber) and in
// the golden failure reports.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/failure.h"
#include "intro/steps.h"
#include "platform/virtual/virtual_host.h"
#include "services/files/files.h"
#include "services/screen/screen.h"
#include "services/sound/sound.h"
#include "services/text/image.h"
#include "services/text/keyboard.h"
#include "services/text/text.h"
#include "tests/support.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using core::CallSite;

// Each service that takes a call site, made to fail (the display in text
// mode, no file open, arguments out of range).
struct Service {
  const char* name;
  std::function<void(CallSite)> fail;
};
const std::vector<Service>& services() {
  static const std::vector<Service> list = {
      {"set_screen_mode", [](CallSite at) { screen::set_screen_mode(3, at); }},
      {"plot_pixel", [](CallSite at) { screen::plot_pixel(1, 1, 15, at); }},
      {"draw_line", [](CallSite at) { screen::draw_line(0, 0, 9, 9, 15, at); }},
      {"draw_circle", [](CallSite at) { screen::draw_circle(50, 50, 9, 15, at); }},
      {"paint_region", [](CallSite at) { screen::paint_region(5, 5, 1, 1, at); }},
      {"play_music", [](CallSite at) { sound::play_music("O9", at); }},
      {"sound_tone", [](CallSite at) { sound::sound_tone(36, 1, at); }},
      {"delay_seconds", [](CallSite at) { sound::delay_seconds(-1, at); }},
      {"locate_cursor", [](CallSite at) { text::locate_cursor(26, 1, at); }},
      {"print_text", [](CallSite at) { text::print_text(std::string(1007, 'x'), at); }},
      {"mid_text", [](CallSite at) { text::mid_text("ABC", 0, 1, at); }},
      {"put_image",
       [](CallSite at) {
         text::put_image(0, 0, text::ImageBlock{}, text::BlitAction::blit_xor, at);
       }},
      {"open_input", [](CallSite at) { files::open_input("no-such-file.dat", 1, at); }},
      {"input_number", [](CallSite at) { files::input_number(1, at); }},
  };
  return list;
}

class StepsTest : public test_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    old_ = fs::current_path();
    fs::current_path(dir_);
    core::set_host(&host_);
    host_.attach_voice(sound::the_voice());
    screen::reset_screen();
  }
  void TearDown() override {
    core::set_host(nullptr);
    fs::current_path(old_);
    TempDirTest::TearDown();
  }
  platform::VirtualHost host_{false};
  fs::path old_;
};

TEST_F(StepsTest, EveryServiceHandsItsCallersNumberToItsFailure) {
  int number = 9001;
  for (const Service& s : services()) {
    SCOPED_TRACE(s.name);
    try {
      s.fail(CallSite{number});
      ADD_FAILURE() << "no failure";
    } catch (const core::Failure& f) {
      EXPECT_EQ(f.site.number, number);
    }
    ++number;
  }
}

// A call without its number would fail with no position in the report.
TEST(StepsSource, EveryServiceCallInTheScenesPassesItsNumber) {
  std::string names = "read_key|close_file";  // these two cannot be made to fail above
  for (const Service& s : services())
    names += std::string("|") + s.name;
  const std::regex call("\\b(" + names + ")\\s*\\(");
  std::map<std::string, int> uses;
  for (const char* file : {"driver", "stars", "banner", "interlude", "title"}) {
    const fs::path path = fs::path(PROJECT_DIR) / "intro" / (std::string(file) + ".cpp");
    const std::string source = test_support::slurp(path);
    ASSERT_FALSE(source.empty()) << path;
    for (auto m = std::sregex_iterator(source.begin(), source.end(), call);
         m != std::sregex_iterator(); ++m) {
      // The call's arguments, up to its closing parenthesis.
      std::size_t at = static_cast<std::size_t>(m->position() + m->length());
      int depth = 1;
      const std::size_t from = at;
      for (; at < source.size() && depth > 0; ++at)
        depth += source[at] == '(' ? 1 : source[at] == ')' ? -1 : 0;
      const std::string arguments = source.substr(from, at - from);
      const auto line = 1 + std::count(source.begin(), source.begin() + m->position(), '\n');
      std::smatch named;
      if (std::regex_search(arguments, named, std::regex("step\\(\"(\\w+)\"\\)"))) {
        ++uses[named[1]];
      } else {
        ADD_FAILURE() << path.filename().string() << ":" << line << ": " << m->str() << arguments
                      << " passes no step number";
      }
    }
  }
  // Each number belongs to one call: none is shared, none is left over.
  for (const intro::NumberedStep& s : intro::kSteps)
    EXPECT_EQ(uses[std::string(s.name)], 1) << s.name << " (" << s.number << ")";
  EXPECT_EQ(uses.size(), std::size(intro::kSteps));
}

}  // namespace
