// The whole intro on the virtual clock: the timeline, what each scene leaves
// on the screen, the sound's timing, and the failure report.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "intro/program.h"
#include "intro/scenes.h"
#include "intro/state.h"
#include "platform/virtual/virtual_host.h"
#include "services/program/program.h"
#include "services/screen/screen.h"
#include "services/sound/sound.h"
#include "services/sound/voice.h"
#include "services/text/keyboard.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Pixels = std::array<std::uint8_t, screen::kWidth * screen::kHeight>;

// A 320 x 200 picture with every colour in bands and a diagonal, so a wrong
// plane order or bit order shows.
Pixels test_picture() {
  Pixels p{};
  for (int y = 0; y < screen::kHeight; ++y) {
    for (int x = 0; x < screen::kWidth; ++x) {
      p[y * screen::kWidth + x] = static_cast<std::uint8_t>(x == y ? 15 : (x / 20 + y / 50) % 16);
    }
  }
  return p;
}

// The image block of `p` as the 8001 numbers of a data file.
std::vector<std::int64_t> block_numbers(const Pixels& p) {
  std::vector<std::uint8_t> bytes{64, 1, 200, 0};  // width 320, height 200
  for (int y = 0; y < screen::kHeight; ++y) {
    for (int plane = 3; plane >= 0; --plane) {
      for (int byte = 0; byte < 40; ++byte) {
        std::uint8_t b = 0;
        for (int bit = 0; bit < 8; ++bit) {
          if (p[y * screen::kWidth + byte * 8 + bit] >> plane & 1) b |= 0x80 >> bit;
        }
        bytes.push_back(b);
      }
    }
  }
  std::vector<std::int64_t> numbers;
  for (std::size_t j = 0; j < bytes.size(); j += 4) {
    const std::uint32_t v = bytes[j] | bytes[j + 1] << 8 | bytes[j + 2] << 16 |
                            static_cast<std::uint32_t>(bytes[j + 3]) << 24;
    numbers.push_back(static_cast<std::int32_t>(v));
  }
  return numbers;
}

void write_numbers(const fs::path& path, const std::vector<std::int64_t>& numbers) {
  std::ofstream out(path, std::ios::binary);
  for (std::int64_t n : numbers)
    out << (n >= 0 ? " " : "") << n << " \r\n";
}

class RunTest : public test_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    TempDirTest::TearDown();
  }

  // Runs the whole program on a fresh virtual host and keeps what each step
  // left on the screen.
  struct Run {
    int status;
    std::string console;
    core::Periods end;
    std::int64_t refreshes;
    std::vector<std::string> steps;
    std::map<std::string, screen::Screen> shots;
    std::vector<std::pair<std::int64_t, sound::SoundEntry>> sounds;
  };
  Run run() const {
    struct Listener : sound::VoiceListener {
      std::vector<std::pair<std::int64_t, sound::SoundEntry>>* sounds;
      void entry_started(std::int64_t step, const sound::SoundEntry& e) override {
        sounds->push_back({step, e});
      }
      void output_changed(std::int64_t, std::uint16_t) override {}
    };
    Run r;
    platform::VirtualHost host(false);
    host.on_step([&](std::string_view step, const screen::Screen& s) {
      r.steps.emplace_back(step);
      r.shots[std::string(step)] = s;
    });
    Listener listener;
    listener.sounds = &r.sounds;
    sound::the_voice().set_listener(&listener);
    r.status = intro::run(host);
    sound::the_voice().set_listener(nullptr);
    r.console = host.console();
    r.end = host.now();
    r.refreshes = host.refreshes();
    return r;
  }

  fs::path old_;
};

int count_colour(const screen::Screen& s, int colour) {
  return static_cast<int>(std::count(s.pixels.begin(), s.pixels.end(), colour));
}

TEST_F(RunTest, TheWholeIntroRunsInOrderAndEndsByItself) {
  const Pixels picture = test_picture();
  write_numbers("Titel.dat", block_numbers(picture));
  const Run r = run();
  EXPECT_EQ(r.status, program::kExitOk);
  EXPECT_EQ(r.console, "");
  const std::vector<std::string> timeline = {
      "create_star_field", "set_screen_mode", "clear_screen",      "fly_star_field",
      "rescatter_stars",   "type_banner",     "falling_sweeps",    "twin_discs",
      "flash_background",  "show_caption",    "show_title_picture"};
  EXPECT_EQ(r.steps, timeline);

  // The flight ends black; the re-scatter shows 501 stars at most.
  EXPECT_EQ(count_colour(r.shots.at("fly_star_field"), 0), 64000);
  EXPECT_LE(64000 - count_colour(r.shots.at("rescatter_stars"), 0), 501);

  // After the banner: no red left behind by the wedges, the letters yellow
  // and only in text row 12, columns 12..29.
  const screen::Screen& banner = r.shots.at("type_banner");
  EXPECT_EQ(count_colour(banner, 12), 0);
  for (int y = 0; y < screen::kHeight; ++y) {
    for (int x = 0; x < screen::kWidth; ++x) {
      if (banner.at(x, y) == 14) {
        EXPECT_TRUE(y >= 88 && y <= 95 && x >= 88 && x <= 231) << x << "," << y;
      }
    }
  }
  for (int column = 12; column <= 29; ++column) {  // every letter has glyph pixels
    int set = 0;
    for (int y = 88; y < 96; ++y) {
      for (int x = (column - 1) * 8; x < column * 8; ++x)
        set += banner.at(x, y) == 14;
    }
    EXPECT_GT(set, 0) << "column " << column;
  }

  // The caption: light magenta, text row 12, columns 16..26, on a cleared screen.
  const screen::Screen& caption = r.shots.at("show_caption");
  int magenta = 0;
  for (int y = 0; y < screen::kHeight; ++y) {
    for (int x = 0; x < screen::kWidth; ++x) {
      const std::uint8_t c = caption.at(x, y);
      if (c == 13) {
        ++magenta;
        EXPECT_TRUE(y >= 88 && y <= 95 && x >= 120 && x <= 207) << x << "," << y;
      } else {
        EXPECT_EQ(c, 0) << x << "," << y;
      }
    }
  }
  EXPECT_GT(magenta, 11 * 8);
  // The flashes leave the default palette with a black background.
  EXPECT_EQ(caption.palette[0], 0);
  EXPECT_EQ(caption.palette[6], 0x14);
  EXPECT_EQ(caption.foreground_colour, 0);

  // Each light phase of a flash, and the dark phase after it, is presented
  // for one refresh: 2 bursts of 10 flashes.
  EXPECT_EQ(r.refreshes, 2 * 10 * 2);

  // The title: exactly the picture's colours.
  EXPECT_TRUE(r.shots.at("show_title_picture").pixels == picture);

  // After the end the display is back to its starting state.
  EXPECT_FALSE(screen::the_screen().mode_active);
  EXPECT_EQ(count_colour(screen::the_screen(), 0), 64000);
  EXPECT_EQ(screen::the_screen().palette, screen::default_palette);
}

TEST_F(RunTest, TwoRunsAreIdentical) {
  write_numbers("Titel.dat", block_numbers(test_picture()));
  const Run a = run();
  const Run b = run();
  EXPECT_EQ(a.end, b.end);
  ASSERT_EQ(a.sounds.size(), b.sounds.size());
  for (std::size_t k = 0; k < a.sounds.size(); ++k) {
    EXPECT_EQ(a.sounds[k].first, b.sounds[k].first);
    EXPECT_EQ(a.sounds[k].second.divisor, b.sounds[k].second.divisor);
  }
  for (const auto& [step, shot] : a.shots) {
    EXPECT_TRUE(shot.pixels == b.shots.at(step).pixels) << step;
  }
}

TEST_F(RunTest, EachBannerLetterTakesThreeTicksAndItsJingleStartsOneStepAfterATick) {
  write_numbers("Titel.dat", block_numbers(test_picture()));
  const Run r = run();
  // The banner's jingles are the first sounds: 18 x 5 notes.
  ASSERT_GE(r.sounds.size(), 90u);
  const std::uint16_t jingle[] = {18078, 16070, 10847, 16070, 18078};  // C D A D C
  std::int64_t previous = -1;
  for (int letter = 0; letter < 18; ++letter) {
    SCOPED_TRACE(letter);
    const std::int64_t first = r.sounds[letter * 5].first;
    EXPECT_EQ(first % 32, 1) << "one step after a tick boundary";
    for (int n = 0; n < 5; ++n) {
      const auto& [step, entry] = r.sounds[letter * 5 + n];
      EXPECT_EQ(entry.divisor, jingle[n]);
      EXPECT_EQ(entry.tone_steps, 17u);
      EXPECT_EQ(entry.gap_steps, 2u);
      EXPECT_EQ(step, first + 19 * n);
    }
    if (previous >= 0) {
      EXPECT_EQ(first - previous, 3 * 32);
    }
    previous = first;
  }
}

TEST_F(RunTest, TheSweepsAndJinglesAfterTheBannerPlayInOrderWithoutGaps) {
  write_numbers("Titel.dat", block_numbers(test_picture()));
  const Run r = run();
  // 18 x 5 banner notes, 2 x 41 falling tones, 2 x 18 caption notes, 200 rising tones.
  ASSERT_EQ(r.sounds.size(), 90u + 82u + 36u + 200u);
  std::size_t k = 90;
  auto expect_tones = [&](std::vector<int> frequencies) {
    for (std::size_t n = 0; n < frequencies.size(); ++n, ++k) {
      SCOPED_TRACE(k);
      const auto& [step, entry] = r.sounds[k];
      EXPECT_EQ(entry.divisor, 1193182 / frequencies[n]);
      EXPECT_EQ(entry.tone_steps, 3u);  // 0.1 ticks
      EXPECT_EQ(entry.gap_steps, 0u);
      if (n > 0) {
        EXPECT_EQ(step, r.sounds[k - 1].first + 3) << "tones follow each other without a gap";
      }
    }
  };
  std::vector<int> falling;
  for (int i = 50; i >= 10; --i)
    falling.push_back(10 * i);
  expect_tones(falling);
  expect_tones(falling);

  // C D E F D A C G B A F D C A E D F C in octave 0, twice.
  const std::map<char, std::uint16_t> octave0 = {{'C', 18078}, {'D', 16070}, {'E', 14463},
                                                 {'F', 13559}, {'G', 12052}, {'A', 10847},
                                                 {'B', 9642}};
  for (int play = 0; play < 2; ++play) {
    const std::int64_t first = r.sounds[k].first;
    for (int n = 0; n < 18; ++n, ++k) {
      EXPECT_EQ(r.sounds[k].second.divisor, octave0.at("CDEFDACGBAFDCAEDFC"[n])) << k;
      EXPECT_EQ(r.sounds[k].first, first + 19 * n) << k;
    }
  }

  std::vector<int> rising;
  for (int i = 1; i <= 200; ++i)
    rising.push_back(50 * i);
  expect_tones(rising);
  // The last tone ends inside the closing one-second wait.
  EXPECT_LT(r.sounds.back().first + 3, r.end / core::kStepPeriods);
}

TEST_F(RunTest, TheDiscErasesTakeWhatTouchesTheDiscsAndNothingElse) {
  write_numbers("Titel.dat", block_numbers(test_picture()));
  const Run r = run();
  const screen::Screen& before = r.shots.at("falling_sweeps");
  const screen::Screen& after = r.shots.at("twin_discs");

  // Where a disc of step k (radius 50 - k) could reach: inside its outline,
  // widened by three pixels for the little clusters of stars touching it,
  // which the erase follows.
  auto within_a_disc = [](int x, int y) {
    float ax = 0, ay = 200, bx = 320, by = 200;
    for (int radius = 50; radius >= 0; --radius) {
      const double a = std::max(radius, 1) + 3.0;
      const double b = std::max(std::nearbyint(radius * 0.833333313465118408203125), 1.0) + 3.0;
      for (auto [cx, cy] : {std::pair{ax, ay}, std::pair{bx, by}}) {
        const double dx = (x - std::nearbyint(cx)) / a, dy = (y - std::nearbyint(cy)) / b;
        if (dx * dx + dy * dy <= 1.0) return true;
      }
      ax += 2;
      ay = static_cast<float>(static_cast<long double>(ay) - static_cast<long double>(2.1f));
      bx -= 2;
      by = static_cast<float>(static_cast<long double>(by) - static_cast<long double>(2.1f));
    }
    return false;
  };
  int erased = 0;
  for (int y = 0; y < screen::kHeight; ++y) {
    for (int x = 0; x < screen::kWidth; ++x) {
      const std::uint8_t was = before.at(x, y), is = after.at(x, y);
      EXPECT_NE(is, 9) << "light-blue disc left at " << x << "," << y;
      EXPECT_NE(is, 1) << "blue disc left at " << x << "," << y;
      if (is == was) continue;
      ++erased;
      EXPECT_EQ(is, 0) << x << "," << y;
      // A letter the last discs touch is followed up its strokes (checked
      // below); everything else erased lies within a disc.
      const bool in_banner = y >= 88 && y <= 95 && x >= 88 && x <= 231;
      if (!in_banner) {
        EXPECT_TRUE(within_a_disc(x, y)) << "erased out of the discs' reach at " << x << "," << y;
      }
    }
  }
  EXPECT_GT(erased, 0) << "the discs sweep stars away";

  // Of the banner only the second and the seventeenth letter lie within reach.
  for (int column = 12; column <= 29; ++column) {
    int changed = 0;
    for (int y = 88; y < 96; ++y) {
      for (int x = (column - 1) * 8; x < column * 8; ++x)
        changed += before.at(x, y) != after.at(x, y);
    }
    if (column == 13 || column == 28) {
      EXPECT_GT(changed, 0) << "column " << column;
    } else {
      EXPECT_EQ(changed, 0) << "column " << column;
    }
  }
}

TEST_F(RunTest, AKeyPressedBeforeTheTitleIsTakenThereAndTheNextStays) {
  write_numbers("Titel.dat", block_numbers(test_picture()));
  text::key_queue().clear();
  text::key_queue().push({'a', 30});
  text::key_queue().push({'b', 48});
  const Run r = run();
  EXPECT_EQ(r.status, program::kExitOk);
  ASSERT_EQ(text::key_queue().size(), 1);
  EXPECT_EQ(text::key_queue().take()->character, 'b');
  // The echo is black: the title shows the picture unchanged.
  EXPECT_TRUE(r.shots.at("show_title_picture").pixels == test_picture());
}

// The failure report: the display back at its start, the message on the
// console, exit status 1.
struct FailureCase {
  const char* name;
  std::function<void()> make_file;
  int code;
  int position;  // the step's number: 5036 opening the file, 5038 reading it, 5059 the blit
};

TEST_F(RunTest, FailuresEndTheProgramWithTheirReport) {
  const std::vector<FailureCase> cases = {
      {"missing file", [] {}, 53, 5036},
      {"too few numbers",
       [] {
         auto n = block_numbers(test_picture());
         n.pop_back();
         write_numbers("Titel.dat", n);
       },
       62, 5038},
      {"end-of-file byte before the last number",
       [] {
         auto n = block_numbers(test_picture());
         write_numbers("Titel.dat", std::vector<std::int64_t>(n.begin(), n.begin() + 100));
         std::ofstream("Titel.dat", std::ios::app | std::ios::binary) << "\x1a 1 2 3\r\n";
       },
       62, 5038},
      {"all zeros", [] { write_numbers("Titel.dat", std::vector<std::int64_t>(8001, 0)); }, 5,
       5059},
      {"out of range, then zeros: the pending code is shown",
       [] {
         std::vector<std::int64_t> n(8001, 0);
         n[5] = 4294967296;
         write_numbers("Titel.dat", n);
       },
       6, 5059},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("Titel.dat");
    c.make_file();
    const Run r = run();
    EXPECT_EQ(r.status, program::kExitFailure);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.console, m, std::regex("\nError (\\d+) at pgm-ctr: (\\d+)")))
        << r.console;
    EXPECT_EQ(std::stoi(m[1]), c.code);
    EXPECT_EQ(std::stoi(m[2]), c.position);
    // Nothing after the failing step ran; the display is back at its start.
    EXPECT_EQ(r.steps.size(), 10u);
    EXPECT_FALSE(screen::the_screen().mode_active);
    EXPECT_EQ(screen::the_screen().palette, screen::default_palette);
  }
}

// The number a failing step shows is its own and fixed, whatever the layout
// of the source: these are the numbers the intro has always shown.  The
// drawing steps fail while the display is still in text mode.
TEST_F(RunTest, EachFailingStepShowsItsFixedNumber) {
  platform::VirtualHost host(false);
  core::set_host(&host);
  host.attach_voice(sound::the_voice());
  ASSERT_TRUE(intro::allocate_state());
  struct Case {
    const char* step;
    void (*scene)();
    int code;
    int position;
  };
  const Case cases[] = {
      {"the flight's first star", [] { intro::create_star_field(), intro::fly_star_field(); }, 5,
       2051},
      {"the re-scatter's first star", intro::rescatter_stars, 5, 2077},
      {"the redraw's first star", intro::redraw_stars, 5, 2088},
      {"the banner's first beam", intro::type_banner, 5, 3029},
      {"the first disc", intro::twin_discs, 5, 4042},
      {"opening a missing Titel.dat", intro::load_picture_buffer, 53, 5036},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    intro::clear_state();
    sound::reset_sound();
    screen::reset_screen();  // text mode
    std::optional<int> position;
    int code = 0;
    try {
      c.scene();
    } catch (const core::Failure& f) {
      code = f.code;
      position = intro::step_position(f.site);
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(position, c.position);
  }
  core::set_host(nullptr);
}

TEST_F(RunTest, TheSameFailingStepShowsTheSameNumber) {
  const Run missing = run();
  write_numbers("Titel.dat", std::vector<std::int64_t>(10, 1));
  const Run short_file = run();
  const Run missing_again = (fs::remove("Titel.dat"), run());
  EXPECT_EQ(missing.console, missing_again.console);
  // Opening and reading are different steps.
  EXPECT_NE(missing.console.substr(missing.console.find(':')),
            short_file.console.substr(short_file.console.find(':')));
}

// A program that fails with 96 steps of sound still to play.
core::Periods g_failed_at = 0;
void run_failing_with_sound_queued() {
  screen::set_screen_mode(7);
  sound::sound_tone(1000, 2.0f);  // 64 steps, from one step after the next tick
  sound::sound_tone(500, 1.0f);   // 32 more
  g_failed_at = core::host().now();
  core::fail(core::code::file_not_found, core::CallSite{7});
}

// The report with sound still queued: the display goes back to its start at
// once, the queued sound then plays to its end, and only then is the message
// shown.
TEST_F(RunTest, AFailureReportRestoresTheDisplayThenPlaysQueuedSoundThenShowsTheMessage) {
  platform::VirtualHost host(false);
  sound::VoiceLog log;
  sound::the_voice().set_listener(&log);
  struct Moment {
    core::Periods at;
    bool display_open, mode_active;
    std::string console;
  };
  std::vector<Moment> moments;  // whenever time is about to move on
  host.on_advance([&](core::Periods from, core::Periods, const screen::Screen&) {
    moments.push_back(
        {from, host.display_open(), screen::the_screen().mode_active, host.console()});
  });
  const program::Program failing{
      [] { return true; }, [] {}, run_failing_with_sound_queued,
      [](const core::CallSite& site) { return std::optional<int>(site.number); }};
  const int status = program::run_program(host, failing);
  sound::the_voice().set_listener(nullptr);
  EXPECT_EQ(status, program::kExitFailure);
  EXPECT_EQ(host.console(), "\nError 53 at pgm-ctr: 7");

  ASSERT_EQ(log.started.size(), 2u);
  const core::Periods sound_end = (log.started[0].step + 96) * core::kStepPeriods;
  ASSERT_FALSE(log.changes.empty());
  EXPECT_EQ(log.changes.back().step * core::kStepPeriods, sound_end);
  EXPECT_LT(g_failed_at, sound_end);
  bool played_before_failing = false, waited_after_failing = false, shown = false;
  for (const Moment& m : moments) {
    if (m.at < g_failed_at) {
      played_before_failing |= m.display_open && m.mode_active;
      continue;
    }
    EXPECT_FALSE(m.display_open) << m.at;
    EXPECT_FALSE(m.mode_active) << m.at;
    if (m.at < sound_end) {
      EXPECT_EQ(m.console, "") << "the message before the sound ended, at " << m.at;
      waited_after_failing = true;
    } else if (!m.console.empty() && !shown) {
      EXPECT_EQ(m.at, sound_end) << "the message came later than the sound's end";
      shown = true;
    }
  }
  EXPECT_TRUE(played_before_failing);
  EXPECT_TRUE(waited_after_failing);
  EXPECT_TRUE(shown);
  core::set_host(nullptr);
}

TEST_F(RunTest, APendingCodeIsNeverShownWhenNothingFails) {
  auto n = block_numbers(test_picture());
  n.push_back(0);
  n[8000] = 99999999999;  // does not fit 32 bits: the pending fault, nothing else
  write_numbers("Titel.dat", n);
  const Run r = run();
  EXPECT_EQ(r.status, program::kExitOk);
  EXPECT_EQ(r.console, "");
}

TEST_F(RunTest, MoreNumbersThanThePictureNeedsChangeNothing) {
  const Pixels picture = test_picture();
  auto n = block_numbers(picture);
  write_numbers("Titel.dat", n);
  const Run exact = run();
  n.insert(n.end(), 50, 12345);
  write_numbers("Titel.dat", n);
  const Run more = run();
  EXPECT_TRUE(exact.shots.at("show_title_picture").pixels ==
              more.shots.at("show_title_picture").pixels);
  EXPECT_EQ(exact.end, more.end);
}

}  // namespace
