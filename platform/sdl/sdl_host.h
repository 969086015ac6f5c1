// The window host: the screen in an SDL2 window at 4:3, sound from the SDL
// audio device (or the steady clock without one), keys from the window.
// F11 and Alt+Enter toggle fullscreen; F12 saves a screenshot; M mutes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/host.h"
#include "platform/audio/sdl_audio.h"
#include "platform/feed/live_feed.h"
#include "platform/flash_limiter.h"
#include "platform/look/crt_look.h"
#include "platform/osd/osd.h"
#include "platform/sdl/letterbox.h"
#include "platform/shown_screen.h"
#include "platform/view_options.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;
struct SDL_KeyboardEvent;

namespace platform {

class SdlHost final : public core::Host, private LiveDisplay {
 public:
  // SDL video must come up (a display is there); nullptr and the reason
  // otherwise.  The window opens with open_display.
  static std::unique_ptr<SdlHost> create(std::string& error, const sound::OutputSettings& output);
  ~SdlHost() override;

  core::Periods now() override { return feed().now(); }
  void wait(core::Periods deadline, const std::function<bool()>& done) override;
  void attach_voice(sound::Voice& voice) override { feed().attach_voice(voice); }
  // Throws std::runtime_error when no window can be made.
  void open_display() override;
  void present(const screen::Screen& screen) override;
  void refresh(const screen::Screen& screen) override;
  void close_display() override;
  void poll_input() override { pump(); }
  void write_console(std::string_view text) override;
  // With hold: the last picture stays until a key or a close.
  void ended() override;
  // Where F12 saves (the current folder until set).
  void set_screenshot_dir(std::string dir) { shot_dir_ = std::move(dir); }
  void set_scale(Scale scale) { scale_ = scale; }
  void set_look(Look look) { look_ = look; }
  // Open the window fullscreen.
  void set_fullscreen(bool on) { start_fullscreen_ = on; }
  void set_view(const ViewOptions& view) {
    view_ = view;
    limiter_.enable(view.reduce_flashing);
  }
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
  void service() override { pump(); }
  // Handles waiting events; throws core::QuitRequested when the window was closed.
  void pump();
  void key_down(const SDL_KeyboardEvent& key);
  void show(const screen::Screen& shown, core::Periods at) override;
  void toggle_fullscreen();
  // Space or Pause: time, sound and picture stop, or go on.
  void toggle_pause();
  // F12: the screen as it stands, 320 x 200 indexed.
  void screenshot();
  // Shift+F12: the picture as shown, at its size in the window, with the look.
  void save_view();
  // The picture of `s` as shown in `p` (p.rect's size, 0xFFRRGGBB).
  const std::vector<std::uint32_t>& picture(const screen::Screen& s, const Placement& p);
  Placement placement();
  void toggle_mute();
  // 9 or -, 0 or +: the volume a step down or up.
  void step_volume(int direction);
  // "Titel intro", and whether it is paused or muted.
  void update_title();
  // The texture of a picture of w x h made here (sharp or the CRT look),
  // made when the size changes.
  SDL_Texture* picture_texture(int w, int h);

  sound::OutputStage output_;  // before audio_, whose callback uses it
  std::unique_ptr<SdlAudio> audio_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<std::uint32_t> rgba_;
  const screen::Screen* screen_ = nullptr;  // the one last presented
  ShownScreen shown_;
  FlashLimiter limiter_;
  screen::Screen on_display_;        // the picture last shown (drawn again when exposed)
  screen::Screen last_shown_;        // ... as the flash limiter let it through
  core::Periods on_display_at_ = 0;  // its moment
  bool have_picture_ = false;
  bool debug_sync_ = false;
  bool stale_ = true;       // the window needs drawing whatever the screen holds
  bool drop_text_ = false;  // the next text input repeats a handled key
  bool quit_ = false;
  std::function<void(const std::string&)> say_ = [](const std::string& text) {
    std::fprintf(stderr, "intro: %s\n", text.c_str());
  };
  std::string shot_dir_ = ".";
  Scale scale_ = Scale::automatic;
  Look look_ = Look::sharp;
  bool start_fullscreen_ = false;
  CrtLook crt_;
  Osd osd_;
  std::string osd_shown_;  // the text over the picture on the display
  std::vector<std::uint32_t> with_osd_;
  ViewOptions view_;
  bool covering_ = false;  // fullscreen by hand: no window manager
  Rect windowed_;          // where the window was before that
  bool holding_ = false;   // in ended(), keeping the last picture
  bool held_ = false;      // ... until a key clears this
  SDL_Texture* made_ = nullptr;
  int made_w_ = 0, made_h_ = 0;
  std::vector<std::uint32_t> scaled_;
  std::vector<std::uint32_t> view_rgba_;  // the raw screen of save_view
};

}  // namespace platform
