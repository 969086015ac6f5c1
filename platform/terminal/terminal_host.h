// The terminal host: plays the intro in the terminal it was started from
// (alternate screen; kitty, sixel or iTerm2 images where the terminal offers
// them, character cells elsewhere), keys from the terminal, sound from an
// SDL audio device or none.  The terminal is restored on every way out:
// normal end, failure, every signal that ends the program; a stop (SIGTSTP)
// restores it first and SIGCONT takes it back.  The player's keys are
// live::Player's (M mutes, 9 - 0 + the volume); its state shows over the
// picture for a moment (platform::Osd, term_osd.h).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <termios.h>

#include "core/host.h"
#include "platform/audio/audio_out.h"
#include "platform/live/feed_pace.h"
#include "platform/live/player.h"
#include "platform/live/view_options.h"
#include "platform/osd/osd.h"
#include "platform/terminal/term_caps.h"
#include "platform/terminal/term_image.h"
#include "platform/terminal/term_keys.h"
#include "platform/terminal/term_render.h"

namespace platform {

// The player's keys and state are live::Player's.
class TerminalHost final : public core::Host, private live::Device {
 public:
  // Needs standard input and output on a terminal that can show a picture
  // (see term::detect); nullptr and the reason otherwise.
  static std::unique_ptr<TerminalHost> create(const term::Options& options,
                                              const sound::OutputSettings& output,
                                              std::string& error);
  ~TerminalHost() override;

  core::Periods now() override { return player_->now(); }
  void wait(core::Periods deadline, const std::function<bool()>& done) override {
    player_->wait(deadline, done);
  }
  void attach_voice(sound::Voice& voice) override { player_->attach_voice(voice); }
  void open_display() override;
  void present(const screen::Screen& screen) override { player_->present(screen); }
  void refresh(const screen::Screen& screen) override { player_->refresh(screen); }
  void close_display() override;
  void poll_input() override { player_->poll(); }
  void write_console(std::string_view text) override;
  // With hold: the last picture stays until a key or a signal.
  void ended() override;
  void set_view(const ViewOptions& view) { player_->set_view(view); }

  // The signal that ended the run (SIGINT, SIGTERM, SIGHUP), or 0.
  int interrupted_by() const;
  // When the display closes, say how closely the pictures followed the sound.
  void set_debug_sync(bool on) { debug_sync_ = on; }

 private:
  TerminalHost(const term::Options& options, const term::Caps& caps,
               const sound::OutputSettings& output);
  LiveFeed& feed() { return audio_->feed(); }
  // live::Device: input, signals, stops and resizes go to the player; a
  // picture goes up as cells or an image, with the on-screen display in it
  // (each write waits while the terminal is busy with the one before).
  bool draw(const screen::Screen& shown) override;
  void poll_keys(live::Player& player) override;
  void idle(std::chrono::milliseconds limit) override;
  // The on-screen display says what changed.
  void changed(live::Event event, const live::Status& status) override;
  // Asks the terminal which images it offers (term::kProbe).
  void probe();
  // Raw mode, the alternate screen, and (the first time) the probe.
  void take();
  // Acts on stops and continues, and takes the terminal once this process
  // is in its foreground.
  void job_control();
  // The picture's place for the terminal's size now.
  void place();

  sound::OutputStage output_;  // before audio_, whose callback uses it
  std::unique_ptr<AudioOut> audio_;
  std::unique_ptr<live::FeedPace> pace_;
  std::unique_ptr<live::Player> player_;
  bool active_ = false;  // the display is open (the terminal is taken where it may be)
  bool probed_ = false;
  term::Options options_;
  term::Caps caps_;
  term::Layout layout_;
  int cell_width_ = 0, cell_height_ = 0;  // in pixels, for images
  std::unique_ptr<term::ImageEncoder> images_;
  term::Frame frame_;
  bool have_frame_ = false;
  std::vector<std::uint32_t> rgba_;
  bool debug_sync_ = false;
  term::InputDecoder decoder_;
  std::chrono::steady_clock::time_point last_input_{};  // when bytes last arrived
  std::vector<text::Key> keys_;
  std::string console_;    // written while the alternate screen is up: held
  Osd osd_;                // paused, muted, the volume: over the picture
  std::string osd_shown_;  // the text over the picture on the terminal
};

}  // namespace platform
