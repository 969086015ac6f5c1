// The terminal host: plays the intro in the terminal it was started from
// (alternate screen, 24-bit colour, half blocks), keys from the terminal,
// sound from an SDL audio device or none.  The terminal is restored on
// every way out: normal end, failure, SIGINT, SIGTERM, SIGHUP.  M mutes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <termios.h>

#include "platform/host.h"
#include "platform/live/live_clock.h"
#include "platform/live/refresh_pacer.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/shown_screen.h"
#include "platform/terminal/term_keys.h"
#include "platform/terminal/term_render.h"

namespace platform {

class TerminalHost final : public Host {
 public:
  // Needs standard input and output on a terminal; nullptr and the reason
  // otherwise.
  static std::unique_ptr<TerminalHost> create(std::string& error,
                                              const sound::OutputSettings& output);
  ~TerminalHost() override;

  Periods now() override { return clock_.now(); }
  void wait(Periods deadline, const std::function<bool()>& done) override;
  void attach_voice(sound::Voice& voice) override { clock_.attach_voice(voice); }
  void open_display() override;
  void present(const screen::Screen& screen) override;
  void refresh(const screen::Screen& screen) override;
  void close_display() override;
  void poll_input() override;
  void write_console(std::string_view text) override;

  // The signal that ended the run (SIGINT, SIGTERM, SIGHUP), or 0.
  int interrupted_by() const;

 private:
  explicit TerminalHost(const sound::OutputSettings& output);
  // Input, signals and resizes; shows the screen if it changed.  Throws
  // QuitRequested after a signal.
  void service();
  void check_signals();
  void show(const screen::Screen& screen, bool force);

  LiveClock clock_;
  sound::OutputStage output_;
  RefreshPacer pacer_;
  std::unique_ptr<SdlAudio> audio_;
  bool active_ = false;  // raw mode and the alternate screen
  term::Layout layout_;
  term::Frame frame_;
  bool have_frame_ = false;
  std::vector<std::uint32_t> rgba_;
  const screen::Screen* screen_ = nullptr;  // the one last presented
  ShownScreen shown_;
  term::InputDecoder decoder_;
  std::vector<text::Key> keys_;
  std::string console_;  // written while the alternate screen is up: held
};

}  // namespace platform
