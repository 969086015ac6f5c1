#include "platform/terminal/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal/term_osd.h"
#include "services/screen/screen.h"
#include "services/text/cp437.h"
#include "services/text/keyboard.h"

namespace platform {
namespace {

// How long the terminal may take to answer the probe.
constexpr int kProbeMilliseconds = 300;
// A lone ESC is the Escape key once nothing has followed it for this long;
// an unfinished sequence or string (an answer cut short) is dropped after
// the longer wait.
constexpr std::chrono::milliseconds kEscapeWait{40};
constexpr std::chrono::milliseconds kUnfinishedWait{1000};

// Shared with the signal handlers, so plain globals of async-safe types.
volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_open = 0;     // the display is open: the terminal is ours
volatile std::sig_atomic_t g_active = 0;   // raw mode and the alternate screen are on now
volatile std::sig_atomic_t g_leaving = 0;  // leave_terminal is under way
// A stop signal (SIGTSTP, SIGTTIN, SIGTTOU) the scene thread is still to act
// on, 0 for none; and whether SIGCONT arrived since it last looked.
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_continued = 0;
int g_stdout_flags = -1;  // standard output's file status flags
termios g_saved{};        // set before g_active
termios g_raw{};          // set before g_open

constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l";
constexpr char kLeave[] = "\x1b\\\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l";

// INT, TERM and HUP end the run in order (the scene thread notices them);
// the rest restore the terminal and take their default action at once.
// (XFSZ is not among them: the player ignores it, so that a file over the
// size limit fails its write instead.)
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kEndingSignals[] = {SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGPIPE,
                                  SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,  SIGTRAP,
                                  SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,  SIGABRT};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Async-signal-safe.  Writes what the terminal takes within about
// `patience_ms`; a terminal that reads nothing gets nothing and holds up
// nobody.  Also stops at a quit signal when `abort_on_signal`.
void write_out(const char* data, std::size_t size, int patience_ms, bool abort_on_signal) {
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  const bool nonblocking = patience_ms >= 0 && flags >= 0 && !(flags & O_NONBLOCK);
  if (nonblocking) ::fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
  int waited = 0;
  while (size > 0) {
    if (abort_on_signal && (g_signal != 0 || g_stop != 0)) break;
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (patience_ms >= 0 && waited >= patience_ms) break;
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&out, 1, 20);
      waited += 20;
    } else {
      break;  // the terminal is gone
    }
  }
  if (nonblocking) ::fcntl(STDOUT_FILENO, F_SETFL, flags);
}

// The frames: as long as the terminal takes, until a quit signal.
void write_all(const char* data, std::size_t size) {
  write_out(data, size, -1, true);
}

// Async-signal-safe.  Sets the terminal's modes with SIGTTOU blocked, so
// that a process outside the terminal's foreground is not stopped by it.
void set_modes(const termios& modes) {
  sigset_t ttou, before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::pthread_sigmask(SIG_BLOCK, &ttou, &before);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Whether this process is in the terminal's foreground, where it may take
// the terminal.  Async-signal-safe.
bool in_foreground() {
  return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

// Async-signal-safe: write, fcntl, poll and tcsetattr only.  The modes
// first: a second signal may cut the writing short.
void leave_terminal(int patience_ms) {
  if (!g_active) return;
  g_active = 0;
  g_leaving = 1;
  set_modes(g_saved);
  // Ends an image or sequence the restore may have cut into first.
  write_out(kLeave, sizeof kLeave - 1, patience_ms, false);
  g_leaving = 0;
}
void leave_terminal_at_exit() {
  leave_terminal(300);
}
// For a signal that ends the program now, also while leave_terminal is
// under way: the modes and the flags as they were, the restore written as
// far as the terminal takes it at once.
void leave_terminal_now() {
  if (!g_active && !g_leaving) return;
  g_active = 0;
  set_modes(g_saved);
  write_out(kLeave, sizeof kLeave - 1, 0, false);
  if (g_stdout_flags >= 0) ::fcntl(STDOUT_FILENO, F_SETFL, g_stdout_flags);
}

void enter_terminal() {
  set_modes(g_raw);
  g_active = 1;
  write_out(kEnter, sizeof kEnter - 1, 300, false);
}

void on_quit_signal(int signal) {
  // The scene thread notices the first one at its next wait; a second one
  // means it does not: restore without waiting and leave at once.
  if (g_signal != 0) {
    leave_terminal_now();
    ::_exit(128 + signal);
  }
  g_signal = signal;
}

void on_ending_signal(int signal) {
  leave_terminal_now();
  std::signal(signal, SIG_DFL);
  // Unblocked, so the default action happens as the handler returns at
  // the latest.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
}

// The scene thread gives the terminal back and stops (TerminalHost::
// job_control); the handler itself never stops.  Without the display open
// nothing of the terminal is ours: SIGTSTP stops at once.
void on_stop_signal(int signal) {
  if (g_open) {
    g_stop = signal;
  } else if (signal == SIGTSTP) {
    std::raise(SIGSTOP);
  }
}

void on_continue(int) {
  g_continued = 1;
}

void on_resize(int) {
  g_resized = 1;
}

struct SavedHandlers {
  struct sigaction quit[std::size(kQuitSignals)];
  struct sigaction ending[std::size(kEndingSignals)];
  struct sigaction stop[std::size(kStopSignals)];
  struct sigaction resize, cont;
} g_handlers;

void install(int signal, void (*handler)(int), struct sigaction* old, int flags = 0) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signal, &action, old);
}

sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kQuitSignals)
    sigaddset(&set, s);
  for (int s : kEndingSignals)
    if (s != SIGSEGV && s != SIGBUS && s != SIGFPE && s != SIGILL) sigaddset(&set, s);
  for (int s : kStopSignals)
    sigaddset(&set, s);
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
  return set;
}

// The first line a command prints, without its line end.
std::string first_line(const char* command) {
  std::string line;
  if (FILE* pipe = ::popen(command, "r")) {
    char buffer[256];
    if (std::fgets(buffer, sizeof buffer, pipe)) line = buffer;
    ::pclose(pipe);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  return line;
}

// Asks the tmux the intro runs in whether this pane lets escape sequences
// through, and what terminal its client is.
term::Tmux ask_tmux() {
  term::Tmux tmux;
  const std::string passthrough =
      first_line("tmux show-options -pAv allow-passthrough 2>/dev/null </dev/null");
  tmux.passthrough = !passthrough.empty() && passthrough != "off";
  if (tmux.passthrough)
    tmux.client_term =
        first_line("tmux display-message -p '#{client_termname}' 2>/dev/null </dev/null");
  return tmux;
}

}  // namespace

std::unique_ptr<TerminalHost> TerminalHost::create(const term::Options& options,
                                                   const sound::OutputSettings& output,
                                                   std::string& error) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    error = "standard input and output are not a terminal";
    return nullptr;
  }
  term::Caps caps;
  term::Tmux tmux;
  const char* in_tmux = std::getenv("TMUX");
  if (in_tmux && *in_tmux) tmux = ask_tmux();
  if (!term::detect(options, environ, term::locale_is_utf8(), caps, error, &tmux)) return nullptr;
  g_stdout_flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  if (::tcgetattr(STDIN_FILENO, &g_saved) != 0) {
    error = std::string("cannot read the terminal settings: ") + std::strerror(errno);
    return nullptr;
  }
  // The threads started from here on (audio, clock) leave the signals to
  // this one, whose writes to the terminal they must interrupt.
  const sigset_t handled = handled_signals();
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &handled, &before);
  std::unique_ptr<TerminalHost> host(new TerminalHost(options, caps, output));
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return host;
}

TerminalHost::TerminalHost(const term::Options& options, const term::Caps& caps,
                           const sound::OutputSettings& output)
    : output_(AudioOut::kSampleRate, output),
      options_(options),
      caps_(caps),
      rgba_(screen::kWidth * screen::kHeight) {
  // Opened before the alternate screen, so its messages stay readable.
  audio_ = open_audio(&output_);
  pace_ = std::make_unique<live::FeedPace>(audio_->feed());
  player_ = std::make_unique<live::Player>(*pace_, static_cast<live::Device&>(*this), &output_);
  g_signal = 0;
  for (std::size_t k = 0; k < std::size(kQuitSignals); ++k)
    install(kQuitSignals[k], on_quit_signal, &g_handlers.quit[k]);
  for (std::size_t k = 0; k < std::size(kEndingSignals); ++k)
    install(kEndingSignals[k], on_ending_signal, &g_handlers.ending[k], SA_RESETHAND);
  for (std::size_t k = 0; k < std::size(kStopSignals); ++k)
    install(kStopSignals[k], on_stop_signal, &g_handlers.stop[k], SA_RESTART);
  install(SIGCONT, on_continue, &g_handlers.cont, SA_RESTART);
  install(SIGWINCH, on_resize, &g_handlers.resize, SA_RESTART);
  static const bool registered = std::atexit(leave_terminal_at_exit) == 0;
  (void)registered;
}

TerminalHost::~TerminalHost() {
  close_display();
  player_.reset();
  pace_.reset();
  audio_.reset();
  for (std::size_t k = 0; k < std::size(kQuitSignals); ++k)
    ::sigaction(kQuitSignals[k], &g_handlers.quit[k], nullptr);
  for (std::size_t k = 0; k < std::size(kEndingSignals); ++k)
    ::sigaction(kEndingSignals[k], &g_handlers.ending[k], nullptr);
  for (std::size_t k = 0; k < std::size(kStopSignals); ++k)
    ::sigaction(kStopSignals[k], &g_handlers.stop[k], nullptr);
  ::sigaction(SIGCONT, &g_handlers.cont, nullptr);
  ::sigaction(SIGWINCH, &g_handlers.resize, nullptr);
}

int TerminalHost::interrupted_by() const {
  return g_signal;
}

void TerminalHost::open_display() {
  if (active_) return;
  termios raw = g_saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT | PARMRK);
  // ISIG stays: Ctrl+C interrupts even while the scene computes, Ctrl+Z
  // suspends and Ctrl+\ quits, each restoring the terminal first.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  g_raw = raw;
  g_stop = 0;
  g_continued = 0;
  g_open = 1;
  active_ = true;
  player_->opened();
  // Outside the terminal's foreground (a background job, or under
  // `timeout`) the intro plays without the terminal, and takes it once it
  // is in the foreground.
  if (in_foreground()) take();
}

void TerminalHost::take() {
  enter_terminal();
  decoder_ = {};
  if (!probed_) {
    probed_ = true;
    if (caps_.probe) probe();
    if (!term::draws_cells(caps_.graphics))
      images_ = std::make_unique<term::ImageEncoder>(caps_.graphics, caps_.passthrough);
  }
  place();
}

void TerminalHost::job_control() {
  if (const int stop = g_stop) {
    g_stop = 0;
    leave_terminal(100);
    // Stopped outside the handler.  SIGSTOP, as SIGTSTP's default action
    // is ignored in a process group without a parent in the session.
    if (stop == SIGTSTP) std::raise(SIGSTOP);
    // SIGTTIN, SIGTTOU: the terminal went to another process group while
    // the intro held it; it plays on without it.
  }
  if (g_continued) {
    g_continued = 0;
    // Stopped by SIGSTOP the terminal was not given back, and the shell
    // has since put its own modes: take it anew.
    if (g_active) {
      if (in_foreground()) {
        take();
      } else {
        leave_terminal(0);
      }
    }
  }
  if (!g_active && in_foreground()) take();
}

void TerminalHost::probe() {
  write_all(term::kProbe.data(), term::kProbe.size());
  std::string replies;
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeMilliseconds);
  term::ProbeReply reply;
  while (!reply.complete && g_signal == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, static_cast<int>(left.count())) <= 0 || !(in.revents & POLLIN)) continue;
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    replies.append(buffer, static_cast<std::size_t>(n));
    reply = term::parse_probe_reply(replies);
  }
  reply = term::parse_probe_reply(replies);
  if (reply.kitty) {
    caps_.graphics = term::Graphics::kitty;
  } else if (reply.sixel) {
    caps_.graphics = term::Graphics::sixel;
  }
  decoder_.feed(reply.rest, keys_);
}

void TerminalHost::place() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;
    size.ws_row = 24;
  }
  const int columns = size.ws_col, rows = size.ws_row;
  double aspect = 2.0;
  cell_width_ = 10;
  cell_height_ = 20;
  if (size.ws_xpixel > 0 && size.ws_ypixel > 0) {
    cell_width_ = std::max(1, size.ws_xpixel / columns);
    cell_height_ = std::max(1, size.ws_ypixel / rows);
    aspect = std::clamp(static_cast<double>(size.ws_ypixel) * columns /
                            (static_cast<double>(size.ws_xpixel) * rows),
                        1.0, 4.0);
  }
  // An image reaching the last row would scroll the screen: images keep it free.
  const int usable_rows = images_ && rows > 1 ? rows - 1 : rows;
  const int area_columns = options_.columns > 0 ? std::min(options_.columns, columns) : columns;
  const int area_rows = options_.rows > 0 ? std::min(options_.rows, usable_rows) : usable_rows;
  layout_ = term::fit_layout(area_columns, area_rows, aspect);
  layout_.left += (columns - area_columns) / 2;
  layout_.top += (usable_rows - area_rows) / 2;
  layout_.columns = columns;
  layout_.rows = rows;
  have_frame_ = false;
}

void TerminalHost::close_display() {
  if (!active_) return;
  // The picture stays until what it shows has been heard.
  player_->closing(std::chrono::milliseconds(500));
  active_ = false;
  g_open = 0;
  leave_terminal(300);
  images_.reset();
  have_frame_ = false;
  if (!console_.empty()) write_all(console_.data(), console_.size());
  console_.clear();
  if (debug_sync_) std::fprintf(stderr, "%s\n", feed().sync_report().c_str());
}

bool TerminalHost::draw(const screen::Screen& s) {
  if (!active_ || !g_active) return false;
  if (g_resized) {
    g_resized = 0;
    place();
  }
  screen::render_rgba(s, rgba_);
  // The on-screen display is drawn with the picture, never over it afterwards.
  osd_shown_ = osd_.text(Osd::Clock::now());
  if (images_) {
    term::osd_over_image(osd_shown_, rgba_);
    // Each picture as it changes: the writes wait while the terminal is
    // busy with the one before, so it takes them at its own pace (the
    // pictures meanwhile are skipped, as the next one is sent).
    std::string bytes;
    if (!have_frame_) {
      bytes = "\x1b[0m\x1b[40m\x1b[2J";
      images_->forget();
    }
    bytes += images_->encode(rgba_, layout_, cell_width_, cell_height_);
    write_all(bytes.data(), bytes.size());
  } else {
    const term::Style style{caps_.colours, caps_.utf8, term::blocks_of(caps_.graphics)};
    // Blends where the terminal shows any colour; the screen's own colours
    // where it has only its 16 (or none).
    const bool blend = caps_.colours == term::Colours::full || caps_.colours == term::Colours::c256;
    term::Frame next =
        term::sample_frame(rgba_, layout_, style.pixel_rows(), style.pixel_columns(), blend);
    term::osd_over_cells(osd_shown_, next);
    const std::string bytes =
        term::render_frame(next, have_frame_ ? &frame_ : nullptr, layout_, style);
    write_all(bytes.data(), bytes.size());
    frame_ = std::move(next);
  }
  have_frame_ = true;
  return true;
}

void TerminalHost::poll_keys(live::Player& player) {
  if (active_) job_control();
  if (g_signal != 0) player.quit();
  // A resize, or the terminal taken (back): everything is drawn anew.
  if (g_resized || !have_frame_) player.redraw();
  if (!active_ || !g_active) return;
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
  // An Escape key is a lone ESC that nothing followed for a moment; the
  // start of an answer that nothing completed for a second is dropped.
  const auto now = std::chrono::steady_clock::now();
  if (arrived) {
    last_input_ = now;
  } else if (decoder_.holding() &&
             now - last_input_ >= (decoder_.lone_escape() ? kEscapeWait : kUnfinishedWait)) {
    decoder_.flush(keys_);
  }
  for (const text::Key& key : keys_)
    player.press(key);
  keys_.clear();
  // A message came or went.
  if (osd_.text(Osd::Clock::now()) != osd_shown_) player.redraw();
}

void TerminalHost::changed(live::Event event, const live::Status& status) {
  const auto now = Osd::Clock::now();
  switch (event) {
    case live::Event::paused:
    case live::Event::resumed:
      osd_.set_paused(status.paused, now);
      break;
    case live::Event::muted:
    case live::Event::unmuted:
      osd_.muted(status.muted, now);
      break;
    case live::Event::volume:
      osd_.volume(status.volume, now);
      break;
  }
  player_->redraw();
}

void TerminalHost::ended() {
  // Out of the terminal's foreground nothing is held.
  if (!g_active) return;
  player_->ended(std::chrono::milliseconds(500));
}

void TerminalHost::idle(std::chrono::milliseconds limit) {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  ::poll(&in, 1, static_cast<int>(limit.count()));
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
