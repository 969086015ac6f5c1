// The live player: what the window, the terminal and the page do alike while
// the intro plays, written once.  Its keys (Escape quits, Space or Pause
// pauses and resumes, M mutes and unmutes, and the volume steps), the hold
// of the last picture at the end, reduced flashing, the pipeline that puts a
// picture up only when it differs from the one shown, and the refresh.
//
// A host drives it through two small interfaces of its own: a Device (put a
// picture up, take the waiting events, wait for one, hear of a change of
// state) and a Pace (the feed that runs time and shows each picture when its
// moment is heard: the live feed of an audio device, or the page's clock).
// The host stays a core::Host and passes the seam's calls on to its player.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/host.h"
#include "platform/live/flash_limiter.h"
#include "platform/live/shown_screen.h"
#include "platform/live/view_options.h"
#include "services/screen/screen.h"
#include "services/text/keyboard.h"

namespace sound {
class OutputStage;
class Voice;
}  // namespace sound

namespace platform::live {

// What the player's own keys do; they never reach the intro's keyboard queue.
enum class Command { none, quit, pause, mute, volume_up, volume_down };

// The one table of the player's keys, for every host: Escape quits, Space
// pauses and resumes, M (either case) mutes and unmutes, 9 or - turns the
// volume down a step and 0, + or = up (held, they repeat).  A host hands the
// player every key press as the PC keyboard knows it; the Pause key, which
// has no PC form, a host passes as Command::pause.
Command command_of(const text::Key& key);

// How far one volume step moves the volume (0..100).
inline constexpr int kVolumeStep = 10;

// What changed, for whatever shows the player's state (a window title, an
// on-screen display, the page's controls).
enum class Event { paused, resumed, muted, unmuted, volume };

struct Status {
  bool paused = false;
  bool muted = false;
  int volume = 100;      // 0..100
  bool holding = false;  // the last picture held at the end
};

class Player;

// What the player asks of the host's display and input.
class Device {
 public:
  virtual ~Device() = default;
  // Puts `shown` (the picture as the player shows it) on the display; false
  // when it cannot go up yet (the player offers it again at the next poll).
  // Called only when it differs from what the display shows, or after
  // Player::redraw().
  virtual bool draw(const screen::Screen& shown) = 0;
  // Takes the events waiting now: each key press to player.press() (or
  // player.command()), a close to player.quit(), an exposed or resized
  // display to player.redraw().
  virtual void poll_keys(Player& player) = 0;
  // Waits up to `limit` for an event (while the last picture is held).
  virtual void idle(std::chrono::milliseconds limit) = 0;
  // The player's state changed by `event` (the hook of an on-screen display).
  virtual void changed(Event /*event*/, const Status& /*status*/) {}
};

// What a Pace shows the waiting pictures on: the player.
class Display {
 public:
  virtual ~Display() = default;
  // Puts `screen`, the screen as it stands from moment `at` on, on the
  // display now.
  virtual void show(const screen::Screen& screen, core::Periods at) = 0;
  // Events, keys, signals; may throw core::QuitRequested.
  virtual void service() = 0;
};

// How time runs for a live host.
class Pace {
 public:
  virtual ~Pace() = default;
  virtual core::Periods now() const = 0;
  virtual void attach_voice(sound::Voice& voice) = 0;
  // core::Host::wait: runs the clock; meanwhile each state of the screen
  // (`screen` is the screen as it stands, or nullptr while no display is
  // open) goes to `display` when its moment is heard, and `display` is
  // serviced.
  virtual void wait(core::Periods deadline, const std::function<bool()>& done,
                    const screen::Screen* screen, Display& display) = 0;
  // Before the display closes or holds: shows what is still to be heard,
  // until the sound has caught up with the clock (at most `limit`).
  virtual void drain(Display& display, std::chrono::milliseconds limit) = 0;
  // The display has closed (or reopened): nothing waits to be shown.
  virtual void forget_pictures() = 0;
  // Time, sound and picture stop together, and go on from there.
  virtual void set_paused(bool paused) = 0;
};

class Player final : private Display {
 public:
  // `output` (may be null: the device applies the sound's changes itself)
  // is where mute and volume go; its settings are the starting status.
  Player(Pace& pace, Device& device, sound::OutputStage* output);
  // For a device that applies mute and volume itself (told by changed()):
  // `sound`'s muted and volume are the starting status.
  Player(Pace& pace, Device& device, const Status& sound);

  void set_view(const ViewOptions& view);
  const ViewOptions& view() const { return view_; }
  const Status& status() const { return status_; }

  // ---- the seam's calls, as every live host makes them ----
  core::Periods now() const { return pace_.now(); }
  void attach_voice(sound::Voice& voice) { pace_.attach_voice(voice); }
  void wait(core::Periods deadline, const std::function<bool()>& done);
  // The scene's pacing point: shown by the pace once its moment is heard.
  void present(const screen::Screen& screen);
  // Shows the screen and lets one display refresh pass.
  void refresh(const screen::Screen& screen);
  // Takes the waiting events; throws core::QuitRequested once quit() came.
  void poll();
  // With hold: the last pictures go up as their moments are heard and the
  // last one stays until a key (other than the player's M and volume keys)
  // or a quit.  `drain` limits the wait for the sound to be heard.
  void ended(std::chrono::milliseconds drain);

  // ---- the display ----
  // The display has opened: nothing is on it yet.
  void opened();
  // The display is about to close: what is still to be heard is shown first
  // (at most `drain`).
  void closing(std::chrono::milliseconds drain);
  bool display_open() const { return open_; }
  // The picture on the display (as the scene drew it; the display may show
  // it with an older palette, see FlashLimiter), or nullptr before the first.
  const screen::Screen* on_display() const { return have_picture_ ? &on_display_ : nullptr; }

  // ---- from the device ----
  // A key press; nullopt for one with no PC form (it only ends a hold).
  // `repeat`: the key is held down (a toggle ignores it).
  void press(const std::optional<text::Key>& key, bool repeat = false);
  // The player's command (a host's key or button).  A change of mute or
  // volume goes to the view's `remember` (the settings file) as the user's
  // choice; the starting status (an option, a default) is never written.
  void command(Command command, bool repeat = false);
  // The volume as a host's control sets it (a slider): clamped to 0..100.
  void set_volume(int volume);
  // Puts `screen` up at once, whatever waits to be shown (a host that stops
  // at a step to look at it).
  void show_now(const screen::Screen& screen);
  // The user closed the display or asked to end: the run ends at the next poll.
  void quit() { quit_ = true; }
  // Whether the run is to end (quit() came, or a key that quits).
  bool quitting() const { return quit_; }
  // The display must be drawn anew whatever it shows (exposed, resized).
  void redraw() { stale_ = true; }

 private:
  void show(const screen::Screen& shown, core::Periods at) override;
  void service() override { poll(); }

  Pace& pace_;
  Device& device_;
  sound::OutputStage* output_;
  ViewOptions view_;
  Status status_;
  FlashLimiter limiter_;
  ShownScreen shown_;
  const screen::Screen* screen_ = nullptr;  // the one last presented
  screen::Screen on_display_;               // the picture last shown (drawn again when stale)
  core::Periods on_display_at_ = 0;         // its moment
  bool have_picture_ = false;
  bool stale_ = true;  // the display needs drawing whatever the screen holds
  bool open_ = false;
  bool quit_ = false;
  bool held_ = false;  // while holding: until a key clears this
};

}  // namespace platform::live
