// The window host: the screen in an SDL2 window at 4:3, sound from the SDL
// audio device (or the steady clock without one), keys from the window.
// F11 and Alt+Enter toggle fullscreen; F12 saves a screenshot; M mutes.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/host.h"
#include "platform/audio/audio_out.h"
#include "platform/live/feed_pace.h"
#include "platform/live/player.h"
#include "platform/live/view_options.h"
#include "platform/look/crt_look.h"
#include "platform/osd/osd.h"
#include "platform/sdl/letterbox.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;
struct SDL_KeyboardEvent;

namespace platform {

// The player's keys and state are live::Player's; the window adds its own
// keys (F11 and Alt+Enter fullscreen, F12 and Shift+F12 pictures) and shows
// pause and mute in its title.
class SdlHost final : public core::Host, private live::Device {
 public:
  // SDL video must come up (a display is there); nullptr and the reason
  // otherwise.  The window opens with open_display.
  static std::unique_ptr<SdlHost> create(std::string& error, const sound::OutputSettings& output);
  ~SdlHost() override;

  core::Periods now() override { return player_->now(); }
  void wait(core::Periods deadline, const std::function<bool()>& done) override {
    player_->wait(deadline, done);
  }
  void attach_voice(sound::Voice& voice) override { player_->attach_voice(voice); }
  // Throws std::runtime_error when no window can be made.
  void open_display() override;
  void present(const screen::Screen& screen) override { player_->present(screen); }
  void refresh(const screen::Screen& screen) override { player_->refresh(screen); }
  void close_display() override;
  void poll_input() override { player_->poll(); }
  void write_console(std::string_view text) override;
  // With hold: the last picture stays until a key or a close.
  void ended() override { player_->ended(std::chrono::milliseconds(500)); }
  // Where F12 saves (the current folder until set).
  void set_screenshot_dir(std::string dir) { shot_dir_ = std::move(dir); }
  void set_scale(Scale scale) { scale_ = scale; }
  void set_look(Look look) { look_ = look; }
  // Open the window fullscreen.
  void set_fullscreen(bool on) { start_fullscreen_ = on; }
  void set_view(const ViewOptions& view) { player_->set_view(view); }
  // When the window closes, say on standard error how closely the pictures
  // followed the sound.
  void set_debug_sync(bool on) { debug_sync_ = on; }
  // How the window's messages (F12's file names) go to the user; they may
  // hold any byte a file name holds.  Plain on standard error until set.
  void set_messages(std::function<void(const std::string&)> say) { say_ = std::move(say); }
  // The signal that ended the run (SIGINT, SIGTERM, SIGHUP, SIGQUIT), or 0.
  int interrupted_by() const;

 private:
  explicit SdlHost(const sound::OutputSettings& output);
  LiveFeed& feed() { return audio_->feed(); }
  // live::Device: the window's side of the player.
  bool draw(const screen::Screen& shown) override;
  void poll_keys(live::Player& player) override;
  void idle(std::chrono::milliseconds limit) override;
  void changed(live::Event event, const live::Status& status) override;
  void key_down(const SDL_KeyboardEvent& key);
  void toggle_fullscreen();
  // F12: the screen as it stands, 320 x 200 indexed.
  void screenshot();
  // Shift+F12: the picture as shown, at its size in the window, with the look.
  void save_view();
  // The picture of `s` as shown in `p` (p.rect's size, 0xFFRRGGBB).
  const std::vector<std::uint32_t>& picture(const screen::Screen& s, const Placement& p);
  Placement placement();
  // "Titel intro", and whether it is paused or muted.
  void update_title();
  // The texture of a picture of w x h made here (sharp or the CRT look),
  // made when the size changes.
  SDL_Texture* picture_texture(int w, int h);

  sound::OutputStage output_;  // before audio_, whose callback uses it
  std::unique_ptr<AudioOut> audio_;
  std::unique_ptr<live::FeedPace> pace_;
  std::unique_ptr<live::Player> player_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<std::uint32_t> rgba_;
  screen::Screen last_shown_;  // the picture on the display, as the flash limiter let it through
  bool debug_sync_ = false;
  bool drop_text_ = false;    // the next text input repeats a handled key
  bool text_repeat_ = false;  // the key whose text comes next is held down
  std::function<void(const std::string&)> say_ = [](const std::string& text) {
    std::fprintf(stderr, "intro: %s\n", text.c_str());
  };
  std::string shot_dir_ = ".";
  Scale scale_ = Scale::automatic;
  Look look_ = Look::sharp;
  bool start_fullscreen_ = false;
  CrtLook crt_;
  Osd osd_;                // paused, muted, the volume: over the picture
  std::string osd_shown_;  // the text over the picture on the display
  std::vector<std::uint32_t> with_osd_;
  bool covering_ = false;  // fullscreen by hand: no window manager
  Rect windowed_;          // where the window was before that
  SDL_Texture* made_ = nullptr;
  int made_w_ = 0, made_h_ = 0;
  std::vector<std::uint32_t> scaled_;
  std::vector<std::uint32_t> view_rgba_;  // the raw screen of save_view
};

}  // namespace platform
