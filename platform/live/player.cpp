#include "platform/live/player.h"

#include <algorithm>
#include <string>

#include "services/sound/output_stage.h"

namespace platform::live {

Command command_of(const text::Key& key) {
  if (key.character == 27 && key.scan_code == 1) return Command::quit;
  if (key.character == ' ' && key.scan_code == 57) return Command::pause;
  if (key.character == 'm' || key.character == 'M') return Command::mute;
  // The volume keys as video players have them: 9 or - down, 0 or + (or =,
  // + without Shift) up; the keypad's - and + type the same characters.
  if (key.character == '9' || key.character == '-') return Command::volume_down;
  if (key.character == '0' || key.character == '+' || key.character == '=')
    return Command::volume_up;
  return Command::none;
}

Player::Player(Pace& pace, Device& device, sound::OutputStage* output)
    : pace_(pace), device_(device), output_(output) {
  if (output_ != nullptr) {
    const sound::OutputSettings settings = output_->settings();
    status_.muted = settings.muted;
    status_.volume = settings.volume;
  }
}

Player::Player(Pace& pace, Device& device, const Status& sound)
    : pace_(pace), device_(device), output_(nullptr) {
  status_.muted = sound.muted;
  status_.volume = std::clamp(sound.volume, 0, 100);
}

void Player::set_view(const ViewOptions& view) {
  view_ = view;
  limiter_.enable(view.reduce_flashing);
}

void Player::wait(core::Periods deadline, const std::function<bool()>& done) {
  pace_.wait(deadline, done, open_ ? screen_ : nullptr, *this);
}

void Player::present(const screen::Screen& screen) {
  screen_ = &screen;
  poll();
}

void Player::refresh(const screen::Screen& screen) {
  present(screen);
  wait(now() + core::kRefreshPeriods, {});
}

void Player::poll() {
  device_.poll_keys(*this);
  // A picture that could not go up yet, or a display to draw anew.
  if (have_picture_) show(on_display_, on_display_at_);
  if (quit_) throw core::QuitRequested{};
}

void Player::ended(std::chrono::milliseconds drain) {
  if (!view_.hold || !open_) return;
  // The last pictures go up as their moments are heard, then stay.
  pace_.drain(*this, drain);
  status_.holding = held_ = true;
  while (held_) {
    device_.idle(std::chrono::milliseconds(100));
    poll();
  }
  status_.holding = false;
}

void Player::show_now(const screen::Screen& screen) {
  pace_.forget_pictures();
  show(screen, pace_.now());
}

void Player::opened() {
  open_ = true;
  stale_ = true;
  have_picture_ = false;
  shown_.forget();
  pace_.forget_pictures();
}

void Player::closing(std::chrono::milliseconds drain) {
  if (open_) {
    // The display stays until what it shows has been heard.
    pace_.drain(*this, drain);
    pace_.forget_pictures();
  }
  open_ = false;
  have_picture_ = false;
  screen_ = nullptr;
}

void Player::show(const screen::Screen& shown, core::Periods at) {
  if (!open_) return;
  if (&shown != &on_display_) {
    on_display_ = shown;
    on_display_at_ = at;
    have_picture_ = true;
  }
  const screen::Screen& s = limiter_.filter(shown, at);
  if (shown_.shows(s) && !stale_) return;
  if (!device_.draw(s)) return;
  shown_.remember(s);
  stale_ = false;
}

void Player::press(const std::optional<text::Key>& key, bool repeat) {
  const Command c = key ? command_of(*key) : Command::none;
  // Quit, mute and the volume act also while holding; any other key ends a
  // hold (Space too).
  const bool keeps_hold = c != Command::none && c != Command::pause;
  if (status_.holding && !keeps_hold) {
    held_ = false;
  } else if (c != Command::none) {
    command(c, repeat);
  } else if (key && !status_.paused) {  // paused, the intro takes no keys
    text::key_queue().push(*key);
  }
}

void Player::command(Command command, bool repeat) {
  switch (command) {
    case Command::none:
      return;
    case Command::quit:
      quit_ = true;
      return;
    case Command::pause:
      // Time, sound and picture stop together, and go on.
      if (repeat || status_.holding) return;
      status_.paused = !status_.paused;
      pace_.set_paused(status_.paused);
      device_.changed(status_.paused ? Event::paused : Event::resumed, status_);
      return;
    case Command::mute:
      // The sound goes on being rendered, silently: time is not touched.
      if (repeat) return;
      status_.muted = !status_.muted;
      if (output_ != nullptr) output_->set_muted(status_.muted);
      if (view_.remember) view_.remember("mute", status_.muted ? "yes" : "no");
      device_.changed(status_.muted ? Event::muted : Event::unmuted, status_);
      return;
    case Command::volume_up:
      set_volume(status_.volume + kVolumeStep);
      return;
    case Command::volume_down:
      set_volume(status_.volume - kVolumeStep);
      return;
  }
}

void Player::set_volume(int volume) {
  volume = std::clamp(volume, 0, 100);
  if (volume == status_.volume) return;
  status_.volume = volume;
  if (output_ != nullptr) output_->set_volume(volume);
  if (view_.remember) view_.remember("volume", std::to_string(volume));
  device_.changed(Event::volume, status_);
}

}  // namespace platform::live
