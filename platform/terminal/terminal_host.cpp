#include "platform/terminal/terminal_host.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "services/screen/screen.h"
#include "services/text/cp437.h"
#include "services/text/keyboard.h"

namespace platform {
namespace {

constexpr std::chrono::milliseconds kSlice{10};

// Shared with the signal handlers, so plain globals of async-safe types.
volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_active = 0;  // raw mode and alternate screen up
termios g_saved{};                        // set before g_active

constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l";
constexpr char kLeave[] = "\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l";

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};

void write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&out, 1, 100);
    } else {
      return;  // the terminal is gone
    }
  }
}

// Async-signal-safe: write and tcsetattr only.
void leave_terminal() {
  if (!g_active) return;
  write_all(kLeave, sizeof kLeave - 1);
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved);
  g_active = 0;
}

void on_quit_signal(int signal) {
  // The scene thread notices the first one at its next wait; a second one
  // means it does not: restore and leave at once.
  if (g_signal != 0) {
    leave_terminal();
    ::_exit(128 + signal);
  }
  g_signal = signal;
}

void on_fatal_signal(int signal) {
  leave_terminal();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void on_resize(int) {
  g_resized = 1;
}

struct SavedHandlers {
  struct sigaction quit[std::size(kQuitSignals)];
  struct sigaction fatal[std::size(kFatalSignals)];
  struct sigaction resize;
} g_handlers;

void install(int signal, void (*handler)(int), struct sigaction* old, int flags = 0) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signal, &action, old);
}

term::Layout terminal_layout() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;
    size.ws_row = 24;
  }
  double aspect = 2.0;
  if (size.ws_xpixel > 0 && size.ws_ypixel > 0) {
    aspect = (static_cast<double>(size.ws_ypixel) / size.ws_row) /
             (static_cast<double>(size.ws_xpixel) / size.ws_col);
    aspect = std::clamp(aspect, 1.0, 4.0);
  }
  return term::fit_layout(size.ws_col, size.ws_row, aspect);
}

}  // namespace

std::unique_ptr<TerminalHost> TerminalHost::create(std::string& error,
                                                   const sound::OutputSettings& output) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    error = "standard input and output are not a terminal";
    return nullptr;
  }
  if (::tcgetattr(STDIN_FILENO, &g_saved) != 0) {
    error = std::string("cannot read the terminal settings: ") + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<TerminalHost>(new TerminalHost(output));
}

TerminalHost::TerminalHost(const sound::OutputSettings& output)
    : output_(SdlAudio::kSampleRate, output), rgba_(screen::kWidth * screen::kHeight) {
  // SDL would turn SIGINT and SIGTERM into quit events nobody reads here.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Opened before the alternate screen, so its messages stay readable.
  audio_ = std::make_unique<SdlAudio>(clock_, output_);
  g_signal = 0;
  for (std::size_t k = 0; k < std::size(kQuitSignals); ++k)
    install(kQuitSignals[k], on_quit_signal, &g_handlers.quit[k]);
  for (std::size_t k = 0; k < std::size(kFatalSignals); ++k)
    install(kFatalSignals[k], on_fatal_signal, &g_handlers.fatal[k], SA_RESETHAND);
  install(SIGWINCH, on_resize, &g_handlers.resize, SA_RESTART);
  static const bool registered = std::atexit(leave_terminal) == 0;
  (void)registered;
}

TerminalHost::~TerminalHost() {
  close_display();
  audio_.reset();
  for (std::size_t k = 0; k < std::size(kQuitSignals); ++k)
    ::sigaction(kQuitSignals[k], &g_handlers.quit[k], nullptr);
  for (std::size_t k = 0; k < std::size(kFatalSignals); ++k)
    ::sigaction(kFatalSignals[k], &g_handlers.fatal[k], nullptr);
  ::sigaction(SIGWINCH, &g_handlers.resize, nullptr);
}

int TerminalHost::interrupted_by() const {
  return g_signal;
}

void TerminalHost::open_display() {
  if (active_) return;
  termios raw = g_saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT | PARMRK);
  // ISIG stays: Ctrl+C interrupts even while the scene computes.  Suspend
  // and quit would leave the terminal raw, so they are plain keys.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  g_active = 1;
  active_ = true;
  write_all(kEnter, sizeof kEnter - 1);
  g_resized = 0;
  layout_ = terminal_layout();
  have_frame_ = false;
  decoder_ = {};
}

void TerminalHost::close_display() {
  if (!active_) return;
  active_ = false;
  leave_terminal();
  have_frame_ = false;
  screen_ = nullptr;
  if (!console_.empty()) write_all(console_.data(), console_.size());
  console_.clear();
}

void TerminalHost::show(const screen::Screen& s, bool force) {
  if (!active_) return;
  if (g_resized) {
    g_resized = 0;
    layout_ = terminal_layout();
    have_frame_ = false;
  }
  if (have_frame_ && shown_.shows(s) && !force) return;
  screen::render_rgba(s, rgba_);
  term::Frame next = term::sample_frame(rgba_, layout_);
  const std::string bytes = term::render_frame(next, have_frame_ ? &frame_ : nullptr, layout_);
  write_all(bytes.data(), bytes.size());
  frame_ = std::move(next);
  have_frame_ = true;
  shown_.remember(s);
}

void TerminalHost::check_signals() {
  if (g_signal != 0) throw QuitRequested{};
}

void TerminalHost::service() {
  poll_input();
  check_signals();
  if (screen_ != nullptr) show(*screen_, false);
}

void TerminalHost::wait(Periods deadline, const std::function<bool()>& done) {
  pacer_.note_wait(deadline);
  for (;;) {
    const bool finished = clock_.wait_some(deadline, done, kSlice);
    service();
    if (finished) return;
  }
}

void TerminalHost::present(const screen::Screen& s) {
  screen_ = &s;
  show(s, false);
  poll_input();
  check_signals();
}

void TerminalHost::refresh(const screen::Screen& s) {
  const Periods deadline = pacer_.deadline(clock_.now());
  present(s);
  wait(deadline, {});
}

void TerminalHost::poll_input() {
  if (!active_) return;
  bool arrived = false;
  for (;;) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 0) <= 0 || !(in.revents & POLLIN)) break;
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), keys_);
    arrived = true;
  }
  // An Escape key is a lone ESC that nothing followed within one poll.
  if (!arrived && decoder_.holding()) decoder_.flush(keys_);
  for (const text::Key& key : keys_) {
    // M (or m) mutes and unmutes; the sound goes on being rendered, silently.
    if (key.character == 'm' || key.character == 'M') {
      output_.toggle_muted();
      continue;
    }
    text::key_queue().push(key);
  }
  keys_.clear();
}

void TerminalHost::write_console(std::string_view text) {
  const std::string utf8 = text::console_to_utf8(text);
  if (active_) {
    console_ += utf8;
  } else {
    write_all(utf8.data(), utf8.size());
  }
}

}  // namespace platform
