// The terminal player in a pseudo-terminal: what it detects, the images it
// sends, and that every way out (signals, stops, a terminal that stops
// reading) gives the terminal back as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// The intro running on the other side of a pty.
class Pty {
 public:
  // Runs the intro with `args`; or, with a `command`, that command (the
  // word INTRO in it standing for the intro's path).
  Pty(std::vector<std::string> args, std::vector<std::string> env, int columns = 80, int rows = 24,
      std::vector<std::string> command = {}) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    args.insert(args.begin(), INTRO_PATH);
    if (!command.empty()) {
      for (std::string& word : command)
        for (std::size_t at; (at = word.find("INTRO")) != std::string::npos;)
          word.replace(at, 5, INTRO_PATH);
      args = command;
    }
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back("HOME=/nonexistent");
    env.push_back("PATH=/usr/bin:/bin");
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      // QUIT and XCPU would leave core files in assets/.
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      if (::chdir(PROJECT_DIR "/assets") != 0) ::_exit(99);
      std::vector<char*> argv, envp;
      for (std::string& a : args)
        argv.push_back(a.data());
      for (std::string& e : env)
        envp.push_back(e.data());
      argv.push_back(nullptr);
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(98);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (status_ < 0 && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  // Reads what arrives within `ms`; true once `needle` has come after
  // `from`.
  bool read_until(std::string_view needle, int ms, std::size_t from = 0) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (out_.find(needle, from) != std::string::npos) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::min<long>(left, 50))) > 0) read_some();
    }
  }
  void read_some() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return;
      out_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // The wait status once the program has ended within `ms` (reading its
  // output meanwhile unless `stalled`), or -1.
  int wait_end(int ms, bool stalled = false) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      if (!stalled) read_some();
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        read_some();
        return status;
      }
      ::usleep(5000);
    }
    return -1;
  }
  // Whether the program stops within `ms`.
  bool wait_stopped(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      read_some();
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_ && WIFSTOPPED(status)) return true;
      ::usleep(5000);
    }
    return false;
  }
  void signal(int s) const { ::kill(pid_, s); }
  void resize(int columns, int rows) const {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &size);
  }
  void type(std::string_view bytes) const { (void)!::write(master_, bytes.data(), bytes.size()); }
  termios modes() const {
    termios t{};
    ::tcgetattr(master_, &t);
    return t;
  }
  void set_modes(const termios& t) const { ::tcsetattr(master_, TCSANOW, &t); }
  const std::string& out() const { return out_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string out_;
};

const std::vector<std::string> kEnv = {"TERM=xterm-256color", "COLORTERM=truecolor",
                                       "LANG=C.UTF-8"};
constexpr std::string_view kFrameEnd = "\x1b[?2026l";
// How long to wait for what must come (a frame, the end, a stop), in ms:
// generous, for a busy machine; only a fault makes a test wait it out.
constexpr int kPatience = 20000;

bool cooked(const termios& t) {
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_iflag & ICRNL);
}

// The screen, cursor and mode as the player found them: the alternate
// screen left after it was last entered, the cursor shown after it was
// last hidden, and the pty's line discipline cooked again.
void expect_restored(const Pty& pty, std::size_t from = 0) {
  const std::string& out = pty.out();
  const std::size_t entered = out.rfind("\x1b[?1049h"), left = out.rfind("\x1b[?1049l");
  ASSERT_NE(entered, std::string::npos) << "never entered the alternate screen";
  EXPECT_TRUE(left != std::string::npos && left > entered && left >= from)
      << "the alternate screen is still on";
  const std::size_t hidden = out.rfind("\x1b[?25l"), shown = out.rfind("\x1b[?25h");
  EXPECT_TRUE(shown != std::string::npos && shown > hidden) << "the cursor is still hidden";
  EXPECT_TRUE(cooked(pty.modes())) << "the terminal is still raw";
}

TEST(TerminalPty, EverySignalThatEndsTheRunRestoresTheTerminalFirst) {
  struct Case {
    int signal;
    bool orderly;  // ends with exit status 128 + signal, else by the signal
  };
  const Case cases[] = {{SIGINT, true},   {SIGTERM, true},  {SIGHUP, true},
                        {SIGQUIT, false}, {SIGUSR1, false}, {SIGUSR2, false},
                        {SIGALRM, false}, {SIGPIPE, false}, {SIGXCPU, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    Pty pty({"--terminal", "--graphics", "symbols"}, kEnv);
    ASSERT_TRUE(pty.read_until(kFrameEnd, kPatience)) << pty.out().substr(0, 200);
    EXPECT_FALSE(cooked(pty.modes()));
    pty.signal(c.signal);
    const int status = pty.wait_end(kPatience);
    ASSERT_NE(status, -1) << "still running";
    if (c.orderly) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    }
    expect_restored(pty);
  }
}

TEST(TerminalPty, StopRestoresAndContinueTakesTheTerminalBack) {
  for (const int stop : {SIGTSTP, SIGSTOP}) {
    SCOPED_TRACE(strsignal(stop));
    Pty pty({"--terminal", "--graphics", "symbols"}, kEnv);
    ASSERT_TRUE(pty.read_until(kFrameEnd, kPatience));
    const termios raw = pty.modes();
    pty.signal(stop);
    ASSERT_TRUE(pty.wait_stopped(kPatience));
    if (stop == SIGTSTP) {
      expect_restored(pty);
    } else {
      // SIGSTOP cannot be caught; the shell puts its own modes back.
      termios shell = raw;
      shell.c_lflag |= ICANON | ECHO;
      shell.c_iflag |= ICRNL;
      pty.set_modes(shell);
    }
    const std::size_t mark = pty.out().size();
    pty.signal(SIGCONT);
    // Raw again, the alternate screen, and everything drawn anew.
    ASSERT_TRUE(pty.read_until("\x1b[?1049h", kPatience, mark));
    ASSERT_TRUE(pty.read_until("\x1b[2J", kPatience, mark));
    EXPECT_FALSE(cooked(pty.modes()));
    EXPECT_EQ(pty.modes().c_lflag & ECHO, 0u);
    pty.signal(SIGINT);
    const int status = pty.wait_end(kPatience);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    expect_restored(pty);
  }
}

TEST(TerminalPty, ATerminalThatStopsReadingNeverHoldsUpTheExit) {
  for (const std::vector<int>& signals : {std::vector<int>{SIGTERM}, {SIGINT, SIGINT}}) {
    SCOPED_TRACE(strsignal(signals[0]));
    // A large terminal: the flight fills the pty's buffers within a moment.
    Pty pty({"--terminal", "--graphics", "symbols"}, kEnv, 250, 80);
    ASSERT_TRUE(pty.read_until(kFrameEnd, kPatience));
    ::usleep(1500 * 1000);  // nothing read meanwhile
    for (const int s : signals) {
      pty.signal(s);
      ::usleep(20 * 1000);
    }
    // Never read from here on: an exit that waited for the terminal would
    // never come.
    const int status = pty.wait_end(kPatience, true);
    EXPECT_NE(status, -1) << "still running " << kPatience << " ms after the signal";
    EXPECT_TRUE(cooked(pty.modes())) << "the terminal is still raw";
  }
}

TEST(TerminalPty, SpacePausesAndResumesAndEscapeQuits) {
  Pty pty({"--terminal", "--graphics", "symbols"}, kEnv);
  ASSERT_TRUE(pty.read_until(kFrameEnd, kPatience));
  pty.type(" ");
  // Frames may still come until the key is taken (a busy machine, a slow
  // build): paused, the flight stands still for a second, which it never
  // does while it goes on (the run would end first).
  const auto typed = Clock::now();
  std::size_t paused = pty.out().size();
  bool stood = false;
  while (!stood && Clock::now() - typed < std::chrono::milliseconds(kPatience / 2)) {
    pty.read_some();
    paused = pty.out().size();
    stood = !pty.read_until(kFrameEnd, 1000, paused);
  }
  EXPECT_TRUE(stood) << "the flight went on while paused";
  pty.type(" ");
  EXPECT_TRUE(pty.read_until(kFrameEnd, 2000, paused)) << "the flight did not go on";
  pty.type("\x1b");  // a lone Escape
  const int status = pty.wait_end(kPatience);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  expect_restored(pty);
}

TEST(TerminalPty, ThePictureFollowsTheTerminalsSizeOrTheOne) {
  // The whole terminal: 80 x 24, then 120 x 40 (its last row is 40).
  Pty pty({"--terminal", "--graphics", "symbols"}, kEnv);
  ASSERT_TRUE(pty.read_until(kFrameEnd, kPatience));
  EXPECT_EQ(pty.out().find("\x1b[25;"), std::string::npos);
  std::size_t mark = pty.out().size();
  pty.resize(120, 40);
  ASSERT_TRUE(pty.read_until("\x1b[2J", kPatience, mark));
  mark = pty.out().rfind("\x1b[2J");
  EXPECT_TRUE(pty.read_until("\x1b[40;", kPatience, mark));
  pty.signal(SIGINT);
  ASSERT_NE(pty.wait_end(kPatience), -1);

  // --size 40x12 in a terminal of 80 x 24: rows 7 to 18 (12 rows centred).
  Pty sized({"--terminal", "--graphics", "symbols", "--size", "40x12"}, kEnv);
  ASSERT_TRUE(sized.read_until(kFrameEnd, kPatience));
  EXPECT_NE(sized.out().find("\x1b[7;"), std::string::npos);
  EXPECT_NE(sized.out().find("\x1b[18;"), std::string::npos);
  EXPECT_EQ(sized.out().find("\x1b[6;"), std::string::npos);
  EXPECT_EQ(sized.out().find("\x1b[19;"), std::string::npos);
  sized.signal(SIGINT);
  ASSERT_NE(sized.wait_end(kPatience), -1);
}

// kitty: one image, compressed, placed once; then only the rectangle that
// changed, as an edit of it.
TEST(TerminalPty, KittyTerminalsGetKittyImagesAndThenWhatChanged) {
  Pty pty({"--terminal"}, {"TERM=xterm-kitty", "LANG=C.UTF-8"});
  ASSERT_TRUE(pty.read_until("\x1b_Ga=T,", kPatience)) << pty.out().substr(0, 300);
  const std::size_t first = pty.out().find("\x1b_Ga=T,");
  ASSERT_TRUE(pty.read_until("\x1b_Ga=f,", kPatience, first));
  ASSERT_TRUE(pty.read_until("\x1b\\", kPatience, pty.out().find("\x1b_Ga=f,")));
  const std::string placed = pty.out().substr(first, pty.out().find(';', first) - first);
  for (const char* key : {"f=24", "o=z", "s=", "v=", "c=", "r=", "q=2"})
    EXPECT_NE(placed.find(key), std::string::npos) << key << " in " << placed;
  const std::size_t edit = pty.out().find("\x1b_Ga=f,");
  const std::string edited = pty.out().substr(edit, pty.out().find(';', edit) - edit);
  for (const char* key : {"x=", "y=", "o=z", "r=1", "q=2"})
    EXPECT_NE(edited.find(key), std::string::npos) << key << " in " << edited;
  // Placed once: the rest are edits.
  pty.read_until("never", 1000);
  const std::string& out = pty.out();
  std::size_t placements = 0;
  for (std::size_t at = 0; (at = out.find("\x1b_Ga=T,", at)) != std::string::npos; ++at)
    ++placements;
  EXPECT_EQ(placements, 1u);
  pty.signal(SIGINT);
  ASSERT_NE(pty.wait_end(kPatience), -1);
  expect_restored(pty);
}

// Sixel: every colour defined is one of the screen's, each picture as it
// changes.
TEST(TerminalPty, ATerminalThatAnswersWithSixelGetsSixelsInTheScreensColours) {
  // TERM names a terminal of no known images: the probe's answer decides.
  Pty pty({"--terminal"}, kEnv);
  ASSERT_TRUE(pty.read_until("\x1b[c", kPatience));
  pty.type("\x1b[?63;1;2;4;6;9;15;22c");  // a VT340's attributes, sixel (4) among them
  ASSERT_TRUE(pty.read_until("\x1bP0;1;0q\"1;1;", kPatience)) << pty.out().substr(0, 300);
  pty.read_until("never", 2000);
  pty.signal(SIGTERM);
  ASSERT_NE(pty.wait_end(kPatience), -1);
  expect_restored(pty);
  // The screen's colours, in percent of full: 0, 33, 67 or 100 each.
  const std::string& out = pty.out();
  int images = 0, defined = 0;
  for (std::size_t at = 0; (at = out.find("\x1bP0;1;0q", at)) != std::string::npos; ++at) {
    ++images;
    const std::size_t end = out.find("\x1b\\", at);
    ASSERT_NE(end, std::string::npos);
    for (std::size_t c = out.find('#', at); c < end; c = out.find('#', c + 1)) {
      int n = 0, r = 0, g = 0, b = 0, used = 0;
      if (std::sscanf(out.c_str() + c, "#%d;2;%d;%d;%d%n", &n, &r, &g, &b, &used) != 4) continue;
      ++defined;
      for (const int v : {r, g, b})
        EXPECT_TRUE(v == 0 || v == 33 || v == 67 || v == 100) << out.substr(c, used);
      EXPECT_LT(n, 16);
    }
  }
  EXPECT_GT(images, 10) << "the flight's pictures as they change";
  EXPECT_GT(defined, images);
}

TEST(TerminalPty, WithoutAnAnswerCharacterCellsAndTheirColours) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string_view expected;   // in the first frame
    std::string_view forbidden;  // anywhere
  };
  const Case cases[] = {
      {{}, kEnv, "\x1b[48;2;0;0;0m", "\x1bP"},
      {{"--colors", "256"}, kEnv, "\x1b[48;5;16m", "48;2;"},
      {{"--colors", "16"}, kEnv, "\x1b[40m", "48;2;"},
      {{}, {"TERM=xterm-256color", "LANG=C.UTF-8", "NO_COLOR=1"}, "\u2580", "48;"},
      // No UTF-8 locale: coloured spaces, no byte beyond ASCII.
      {{}, {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C"}, "\x1b[48;2;0;0;0m", "\u2580"},
      {{"--graphics", "sixel"}, kEnv, "\x1bP0;1;0q", "\u2580"},
      {{"--graphics", "kitty"}, kEnv, "\x1b_Ga=T,", "\u2580"},
      {{"--graphics", "iterm"}, kEnv, "\x1b]1337;File=inline=1;", "\u2580"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.env[0] << " " << (c.args.empty() ? "" : c.args[1]));
    std::vector<std::string> args = {"--terminal"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Pty pty(args, c.env);
    ASSERT_TRUE(pty.read_until(c.expected, kPatience)) << pty.out().substr(0, 300);
    // The first frame whole, or a good part of a large one.
    const auto given_up = Clock::now() + std::chrono::milliseconds(kPatience);
    const auto enough = [&] {
      return pty.out().find(kFrameEnd) != std::string::npos || pty.out().size() > 10000;
    };
    while (!enough() && Clock::now() < given_up)
      pty.read_until(kFrameEnd, 50);
    ASSERT_TRUE(enough());
    pty.signal(SIGINT);
    ASSERT_NE(pty.wait_end(kPatience), -1);
    EXPECT_EQ(pty.out().find(c.forbidden), std::string::npos);
    if (c.env[2] == "LANG=C") {
      for (const char b : pty.out())
        ASSERT_LT(static_cast<unsigned char>(b), 0x80);
    }
    expect_restored(pty);
  }
}

TEST(TerminalPty, ATerminalOfUnknownAbilitiesGetsOneLineAndNoEscapes) {
  const std::vector<std::vector<std::string>> envs = {
      {"TERM=dumb"}, {"LANG=C.UTF-8"}, {"TERM=no-such-terminal-anywhere"}};
  for (const auto& env : envs) {
    SCOPED_TRACE(env[0]);
    Pty pty({"--terminal"}, env);
    const int status = pty.wait_end(kPatience);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string& out = pty.out();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_NE(out.find("intro: "), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
}

// Answers to the start-up queries that come after the player stopped
// waiting for them (a slow link) are dropped: the run goes on.
TEST(TerminalPty, ALateAnswerIsNoKey) {
  Pty pty({"--terminal"}, kEnv);
  ASSERT_TRUE(pty.read_until("\x1b[c", kPatience));
  ::usleep(600 * 1000);
  pty.type("\x1b_Gi=31;OK\x1b\\\x1b[?63;1;2;4;6;9;15;22c");
  pty.type("\x1b]11;rgb:0000/0000/0000\x1b\\\x1bP1$r0m\x1b\\");
  EXPECT_EQ(pty.wait_end(1500), -1) << "the run ended";
  const std::size_t mark = pty.out().size();
  EXPECT_TRUE(pty.read_until(kFrameEnd, kPatience, mark)) << "no more frames";
  pty.signal(SIGINT);
  const int status = pty.wait_end(kPatience);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
  expect_restored(pty);
}

// Outside the terminal's foreground the player leaves the terminal alone:
// under timeout (which puts itself in a process group of its own) the run
// goes on until the time is up, never stopped; as a background job it
// takes the terminal once it is brought to the foreground.
TEST(TerminalPty, OutsideTheForegroundTheTerminalIsLeftAlone) {
  {
    SCOPED_TRACE("timeout 3");
    // From a shell, as a script runs it (timeout, a session leader here,
    // could not leave the foreground group).
    Pty pty({}, kEnv, 80, 24, {"/bin/bash", "-c", "timeout 3 INTRO --terminal; exit $?"});
    const auto start = Clock::now();
    const int status = pty.wait_end(kPatience);
    ASSERT_NE(status, -1) << "still running after " << kPatience << " ms";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 124) << status;
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2900));
    EXPECT_EQ(pty.out().find("\x1b[?1049h"), std::string::npos);
    EXPECT_TRUE(cooked(pty.modes()));
  }
  {
    SCOPED_TRACE("a background job, then fg");
    Pty pty({}, kEnv, 80, 24, {"/bin/bash", "-mc", "INTRO --terminal & sleep 1.5; fg >/dev/null"});
    EXPECT_FALSE(pty.read_until("\x1b[?1049h", 1000)) << "took the terminal in the background";
    EXPECT_TRUE(cooked(pty.modes()));
    ASSERT_TRUE(pty.read_until(kFrameEnd, kPatience)) << "not taken in the foreground";
    EXPECT_FALSE(cooked(pty.modes()));
    pty.type("\x03");  // Ctrl+C
    const int status = pty.wait_end(kPatience);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    expect_restored(pty);
  }
}

// Over SSH the sound would play where nobody listens: it starts muted, and
// one line says how to hear it.
TEST(TerminalPty, OverSshTheSoundIsMutedWithOneLineSayingSo) {
  struct Case {
    std::vector<std::string> args;
    std::string variable;
    bool muted;
  };
  const Case cases[] = {{{}, "SSH_CONNECTION=192.0.2.1 50000 192.0.2.2 22", true},
                        {{}, "SSH_TTY=/dev/pts/7", true},
                        {{"--sound"}, "SSH_CONNECTION=192.0.2.1 50000 192.0.2.2 22", false},
                        {{}, "SSH_TTY=", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable + (c.args.empty() ? "" : " --sound"));
    std::vector<std::string> env = kEnv;
    env.push_back(c.variable);
    std::vector<std::string> args = {"--terminal", "--graphics", "symbols"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Pty pty(args, env);
    ASSERT_TRUE(pty.read_until(kFrameEnd, kPatience));
    const std::string before = pty.out().substr(0, pty.out().find("\x1b[?1049h"));
    const std::size_t line = before.find("over SSH");
    EXPECT_EQ(line != std::string::npos, c.muted) << before;
    if (c.muted) {
      EXPECT_NE(before.find("--sound", line), std::string::npos) << before;
    }
    pty.signal(SIGINT);
    ASSERT_NE(pty.wait_end(kPatience), -1);
  }
}

// ---- the player's comforts: volume keys, the on-screen display, settings ----

// Reads what arrives until nothing has for `quiet_ms` (at most `ms`).
void read_until_quiet(Pty& pty, int quiet_ms, int ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  std::size_t size = pty.out().size();
  while (Clock::now() < until) {
    pty.read_until("never", quiet_ms, pty.out().size());
    if (pty.out().size() == size) return;
    size = pty.out().size();
  }
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of a settings file that are no comment.
std::vector<std::string> settings_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(file_text(path));
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

class TerminalPtySettings : public test_support::TempDirTest {
 protected:
  std::filesystem::path file() const { return dir_ / "titel-intro" / "settings"; }
  void write(const std::string& text) const {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file()) << text;
  }
  // Plays with `args` and `env` (beside XDG_CONFIG_HOME), types `keys` once
  // the first frame is up, and ends the run once the settings file holds
  // `want` (or after a few seconds); the file's lines then.
  std::vector<std::string> play(const std::vector<std::string>& args,
                                const std::vector<std::string>& env, std::string_view keys,
                                const std::vector<std::string>& want) const {
    std::vector<std::string> all_env = kEnv;
    all_env.insert(all_env.end(), env.begin(), env.end());
    all_env.push_back("XDG_CONFIG_HOME=" + dir_.string());
    std::vector<std::string> all_args = {"--terminal", "--graphics", "symbols"};
    all_args.insert(all_args.end(), args.begin(), args.end());
    Pty pty(all_args, all_env);
    EXPECT_TRUE(pty.read_until(kFrameEnd, kPatience));
    pty.type(keys);
    const auto until = Clock::now() + std::chrono::milliseconds(kPatience);
    while (settings_lines(file()) != want && Clock::now() < until)
      pty.read_until("never", 50, pty.out().size());
    pty.signal(SIGINT);
    EXPECT_NE(pty.wait_end(kPatience), -1);
    expect_restored(pty);
    return settings_lines(file());
  }
};

// The volume keys (9 - down, 0 + = up, as the keyboard's row of digits and
// its keypad send them) and M are kept in the settings file as the window
// keeps them; the next run starts from there; an option given wins for
// the run, and a key then changes what the option said.
TEST_F(TerminalPtySettings, MuteAndVolumeKeysAreKeptAndAnOptionWins) {
  using Lines = std::vector<std::string>;
  {
    SCOPED_TRACE("9, - and M, with no settings file yet");
    const Lines want = {"volume = 80", "mute = yes"};
    EXPECT_EQ(play({}, {}, "9-m", want), want);
    EXPECT_NE(file_text(file()).find("# "), std::string::npos) << "the file says what it is";
  }
  {
    SCOPED_TRACE("the next run starts at 80, muted: 0 and M");
    const Lines want = {"volume = 90", "mute = no"};
    EXPECT_EQ(play({}, {}, "0m", want), want);
  }
  {
    SCOPED_TRACE("--volume 30 wins over the file's 90: + and =");
    const Lines want = {"volume = 50", "mute = no"};
    EXPECT_EQ(play({"--volume", "30"}, {}, "+=", want), want);
  }
  {
    SCOPED_TRACE("--mute wins over the file's no: M unmutes");
    write("mute = no\nvolume = 50\n");
    const Lines want = {"mute = no", "volume = 40"};
    EXPECT_EQ(play({"--mute"}, {}, "9m", want), want);
  }
  {
    SCOPED_TRACE("the keypad in application mode: - (SS3 m)");
    const Lines want = {"mute = no", "volume = 30"};
    EXPECT_EQ(play({}, {}, "\x1bOm", want), want);
  }
}

// Over SSH the player starts muted: that is no choice of the user's, and
// is never written; what the user changes is.
TEST_F(TerminalPtySettings, OverSshTheStartingMuteIsNotKeptAsTheUsersChoice) {
  const std::vector<std::string> ssh = {"SSH_TTY=/dev/pts/7"};
  {
    SCOPED_TRACE("no file: 9");
    const std::vector<std::string> want = {"volume = 90"};
    EXPECT_EQ(play({}, ssh, "9", want), want);
  }
  {
    SCOPED_TRACE("the file says mute = no: 0");
    write("mute = no\nvolume = 50\n");
    const std::vector<std::string> want = {"mute = no", "volume = 60"};
    EXPECT_EQ(play({}, ssh, "0", want), want);
  }
  {
    SCOPED_TRACE("M unmutes, and that is kept");
    std::filesystem::remove(file());
    const std::vector<std::string> want = {"mute = no"};
    EXPECT_EQ(play({}, ssh, "m", want), want);
  }
}

// What a terminal shows after the player's bytes: each cell's character and
// the colours it was written in.  It knows what the player writes on the
// alternate screen (cursor positions, colours, clearing); other sequences
// and strings are passed over.
class TerminalModel {
 public:
  TerminalModel(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns) * rows) {}

  void feed(std::string_view in) {
    for (std::size_t i = 0; i < in.size();) {
      const auto c = static_cast<unsigned char>(in[i]);
      if (c == 0x1B && i + 1 < in.size()) {
        i = escape(in, i);
      } else if (c < 0x20) {
        ++i;
      } else {
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        put(std::string(in.substr(i, n)));
        i += n;
      }
    }
  }
  std::string row(int y) const {
    std::string text;
    for (int x = 0; x < columns_; ++x)
      text += cells_[static_cast<std::size_t>(y) * columns_ + x].text;
    return text;
  }
  const std::string& pen(int x, int y) const {
    return cells_[static_cast<std::size_t>(y) * columns_ + x].pen;
  }
  // The same cells to see (wherever the cursor is).
  bool operator==(const TerminalModel& other) const { return cells_ == other.cells_; }
  // The first cell that differs, for a message.
  std::string difference(const TerminalModel& other) const {
    for (std::size_t k = 0; k < cells_.size(); ++k)
      if (!(cells_[k] == other.cells_[k]))
        return "at row " + std::to_string(k / columns_) + " column " +
               std::to_string(k % columns_) + ": \"" + cells_[k].text + "\" " + cells_[k].pen +
               " against \"" + other.cells_[k].text + "\" " + other.cells_[k].pen;
    return "none";
  }

 private:
  struct Cell {
    std::string text = " ";
    std::string pen;  // foreground/background
    // The same to see: a blank's foreground does not show (a writer need
    // not write it again).
    bool operator==(const Cell& other) const {
      if (text != other.text) return false;
      return text == " " ? background() == other.background() : pen == other.pen;
    }
    std::string background() const { return pen.substr(pen.find('/') + 1); }
  };

  void put(std::string text) {
    if (x_ >= columns_ || y_ >= rows_) return;
    cells_[static_cast<std::size_t>(y_) * columns_ + x_] = {std::move(text), fg_ + "/" + bg_};
    ++x_;
  }
  // Past the sequence or string at `at`.
  std::size_t escape(std::string_view in, std::size_t at) {
    const char kind = in[at + 1];
    if (kind == 'P' || kind == '_' || kind == ']' || kind == '^' || kind == 'X') {
      const std::size_t st = in.find("\x1b\\", at + 2), bel = in.find('\a', at + 2);
      if (kind == ']' && bel < st) return bel + 1;
      return st == std::string_view::npos ? in.size() : st + 2;
    }
    if (kind != '[') return at + 2;
    std::size_t i = at + 2;
    while (i < in.size() && (in[i] < 0x40 || in[i] > 0x7E))
      ++i;
    if (i >= in.size()) return in.size();
    const std::string params(in.substr(at + 2, i - at - 2));
    std::vector<int> numbers;
    if (!params.empty() && params[0] != '?') {
      std::istringstream list(params);
      for (std::string n; std::getline(list, n, ';');)
        numbers.push_back(n.empty() ? 0 : std::stoi(n));
    }
    switch (in[i]) {
      case 'H':
        y_ = (!numbers.empty() && numbers[0] > 0 ? numbers[0] : 1) - 1;
        x_ = (numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1) - 1;
        break;
      case 'J':
        if (numbers.size() == 1 && numbers[0] == 2)
          std::fill(cells_.begin(), cells_.end(), Cell{" ", fg_ + "/" + bg_});
        break;
      case 'm':
        pen(numbers);
        break;
      default:
        break;
    }
    return i + 1;
  }
  void pen(const std::vector<int>& n) {
    if (n.empty()) fg_ = bg_ = "";
    for (std::size_t k = 0; k < n.size(); ++k) {
      const int v = n[k];
      std::string* target = (v == 38 || (v >= 30 && v <= 37) || (v >= 90 && v <= 97)) ? &fg_ : &bg_;
      if (v == 0) {
        fg_ = bg_ = "";
      } else if ((v == 38 || v == 48) && k + 1 < n.size()) {
        const std::size_t count = n[k + 1] == 2 ? 4 : 2;
        *target = "";
        for (std::size_t j = k; j < std::min(n.size(), k + 1 + count); ++j)
          *target += std::to_string(n[j]) + ";";
        k += count;
      } else {
        *target = std::to_string(v);
      }
    }
  }

  int columns_, rows_;
  std::vector<Cell> cells_;
  int x_ = 0, y_ = 0;
  std::string fg_, bg_;
};

std::string_view after_entering(const std::string& out) {
  const std::size_t entered = out.rfind("\x1b[?1049h");
  return entered == std::string::npos ? std::string_view() : std::string_view(out).substr(entered);
}

TerminalModel shown(const std::string& out) {
  TerminalModel model(80, 24);
  model.feed(after_entering(out));
  return model;
}

// Pauses the run and waits until its last picture (with "paused" over it)
// is on the terminal.
void pause_and_settle(Pty& pty) {
  pty.type(" ");
  read_until_quiet(pty, 600, 5000);
}

// In character cells the display is characters in the picture's top row,
// in yellow on black; it goes as it came: the cells under it show the
// picture again, and nothing else of the picture was touched.
TEST_F(TerminalPtySettings, TheDisplayInCellsSaysWhatChangedAndGoesAgain) {
  std::vector<std::string> env = kEnv;
  env.push_back("XDG_CONFIG_HOME=" + dir_.string());
  Pty pty({"--terminal", "--graphics", "symbols"}, env);
  ASSERT_TRUE(pty.read_until(kFrameEnd, kPatience));
  pause_and_settle(pty);
  const TerminalModel paused = shown(pty.out());
  EXPECT_NE(paused.row(0).find(" paused "), std::string::npos) << paused.row(0);

  pty.type("9");
  ASSERT_TRUE(pty.read_until("volume 90 %", kPatience, pty.out().size()));
  pty.read_until(kFrameEnd, kPatience, pty.out().rfind("volume 90 %"));
  const TerminalModel volume = shown(pty.out());
  const std::string top = volume.row(0);
  const std::size_t at = top.find(" paused - volume 90 % ");
  ASSERT_NE(at, std::string::npos) << top;
  // The row holds one character a cell here: its letters in yellow on black.
  for (std::size_t x = at; x < at + 22; ++x)
    EXPECT_EQ(volume.pen(static_cast<int>(x), 0), "38;2;255;255;85;/48;2;0;0;0;") << x;
  for (int y = 1; y < 24; ++y)
    EXPECT_EQ(volume.row(y), paused.row(y)) << "row " << y << " changed under the display";

  // The message stays a moment (1.5 s), then the cells are as before it.
  const auto until = Clock::now() + std::chrono::milliseconds(kPatience);
  while (!(shown(pty.out()) == paused) && Clock::now() < until)
    pty.read_until("never", 100, pty.out().size());
  const TerminalModel after = shown(pty.out());
  EXPECT_TRUE(after == paused) << after.difference(paused);

  // Going on says "playing" for a moment, and then the top row is the
  // picture's alone.  Every frame written since the key is looked at, not
  // only the screen as it stands, so that a reader held up for longer than
  // the message stays cannot miss it.
  const auto no_letters = [](const std::string& row) {
    return std::none_of(row.begin(), row.end(), [](char c) { return std::isalpha(c) != 0; });
  };
  std::size_t next_frame = pty.out().size();
  pty.type(" ");
  bool said_playing = false;
  const auto give_up = Clock::now() + std::chrono::milliseconds(kPatience);
  while (Clock::now() < give_up) {
    pty.read_until("never", 50, pty.out().size());
    for (std::size_t end;
         !said_playing && (end = pty.out().find(kFrameEnd, next_frame)) != std::string::npos;) {
      next_frame = end + kFrameEnd.size();
      said_playing =
          shown(pty.out().substr(0, next_frame)).row(0).find(" playing ") != std::string::npos;
    }
    if (said_playing && no_letters(shown(pty.out()).row(0))) break;
  }
  EXPECT_TRUE(said_playing) << "no frame said \"playing\" after Space";
  EXPECT_TRUE(no_letters(shown(pty.out()).row(0))) << shown(pty.out()).row(0);
  pty.type("\x1b");
  const int status = pty.wait_end(kPatience);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  expect_restored(pty);
}

// The picture a kitty terminal holds after the player's commands: the image
// placed (a=T) with the edits of its frame (a=f) applied, as RGB.
std::vector<std::uint8_t> kitty_picture(std::string_view out) {
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> picture;
  int width = 0;
  std::map<std::string, std::string> keys;  // of the command under way
  std::string payload;
  for (std::size_t at = 0; (at = out.find("\x1b_G", at)) != std::string_view::npos;) {
    const std::size_t end = out.find("\x1b\\", at);
    if (end == std::string_view::npos) break;
    const std::string_view command = out.substr(at + 3, end - at - 3);
    at = end + 2;
    const std::size_t semicolon = command.find(';');
    std::map<std::string, std::string> these;
    std::istringstream list(std::string(command.substr(0, semicolon)));
    for (std::string pair; std::getline(list, pair, ',');)
      these[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
    if (these.count("a")) {
      keys = these;
      payload.clear();
    }
    if (semicolon != std::string_view::npos) payload += command.substr(semicolon + 1);
    if (these["m"] == "1" || (keys["a"] != "T" && keys["a"] != "f")) continue;
    // The payload whole: base64 of zlib of RGB.
    std::vector<std::uint8_t> packed;
    unsigned bits = 0;
    int count = 0;
    for (const char c : payload) {
      const std::size_t v = kDigits.find(c);
      if (v == std::string::npos) continue;
      bits = bits << 6 | static_cast<unsigned>(v);
      count += 6;
      if (count >= 8) {
        count -= 8;
        packed.push_back(static_cast<std::uint8_t>(bits >> count));
      }
    }
    const int w = std::stoi(keys["s"]), h = std::stoi(keys["v"]);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    uLongf size = static_cast<uLongf>(rgb.size());
    EXPECT_EQ(uncompress(rgb.data(), &size, packed.data(), static_cast<uLong>(packed.size())),
              Z_OK);
    if (keys["a"] == "T") {
      picture = rgb;
      width = w;
    } else {
      const int x0 = std::stoi(keys["x"]), y0 = std::stoi(keys["y"]);
      for (int y = 0; y < h; ++y)
        std::copy_n(rgb.begin() + static_cast<std::ptrdiff_t>(y) * w * 3, w * 3,
                    picture.begin() + (static_cast<std::ptrdiff_t>(y0 + y) * width + x0) * 3);
    }
    keys.clear();
  }
  return picture;
}

// The last whole sixel image in `out`.
std::string last_sixel(const std::string& out) {
  const std::size_t start = out.rfind("\x1bP0;1;0q");
  if (start == std::string::npos) return {};
  const std::size_t end = out.find("\x1b\\", start);
  return end == std::string::npos ? std::string() : out.substr(start, end + 2 - start);
}

// As images the display is drawn into the picture, in colours the picture
// has where a sixel terminal could hold no more; once it has gone the
// terminal holds the very picture it held before.
TEST_F(TerminalPtySettings, TheDisplayInImagesIsPartOfThePictureAndGoesAgain) {
  for (const char* graphics : {"sixel", "kitty"}) {
    SCOPED_TRACE(graphics);
    std::vector<std::string> env = kEnv;
    env.push_back("XDG_CONFIG_HOME=" + dir_.string());
    Pty pty({"--terminal", "--graphics", graphics}, env);
    const bool sixel = std::string_view(graphics) == "sixel";
    const std::string_view image = sixel ? "\x1bP0;1;0q" : "\x1b_Ga=";
    ASSERT_TRUE(pty.read_until(image, kPatience));
    pause_and_settle(pty);
    // What the terminal holds after `out`.
    const auto held = [&](const std::string& out) {
      if (!sixel) return kitty_picture(out);
      const std::string last = last_sixel(out);
      return std::vector<std::uint8_t>(last.begin(), last.end());
    };
    const std::vector<std::uint8_t> paused = held(pty.out());
    ASSERT_FALSE(paused.empty());
    const std::size_t mark = pty.out().size();
    pty.type("m");
    // The picture with the message, then (1.5 s later) the one held before.
    ASSERT_TRUE(pty.read_until(image, kPatience, mark));
    read_until_quiet(pty, 300, 3000);
    const std::vector<std::uint8_t> muted = held(pty.out());
    EXPECT_TRUE(muted != paused) << "nothing was said";
    const auto until = Clock::now() + std::chrono::milliseconds(kPatience);
    while (held(pty.out()) != paused && Clock::now() < until)
      pty.read_until("never", 100, pty.out().size());
    EXPECT_TRUE(held(pty.out()) == paused) << "the picture was not given back";
    if (sixel) {
      const std::string text(muted.begin(), muted.end());
      int registers = 0;
      for (std::size_t c = text.find('#'); c != std::string::npos; c = text.find('#', c + 1))
        registers += text.find(";2;", c) == text.find_first_not_of("#0123456789", c);
      EXPECT_LE(registers, 16) << "more colours than a VT340 holds";
    }
    // Not a character was written beside the images.
    const TerminalModel cells = shown(pty.out());
    for (int y = 0; y < 24; ++y)
      EXPECT_EQ(cells.row(y), std::string(80, ' ')) << "row " << y;
    pty.type("\x1b");
    EXPECT_NE(pty.wait_end(kPatience), -1);
    expect_restored(pty);
  }
}

}  // namespace
