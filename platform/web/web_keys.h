// Page keys as the PC keyboard queues them, from a key event's `key` value
// (the character typed, or a name such as "ArrowUp") and its modifiers.
#pragma once

#include <optional>
#include <string_view>

#include "platform/live/player.h"
#include "services/text/keyboard.h"

namespace platform {

// The key for a press; nullopt for a press with no PC form (Shift alone,
// a character outside code page 437).
std::optional<text::Key> web_key(std::string_view key, bool ctrl, bool alt);

// The player's key that the PC keyboard has no form for: Pause pauses and
// resumes.  Command::none for every other key (Escape, Space, M and the
// volume keys are the player's by their PC form, see live::command_of).
live::Command web_command(std::string_view key);

}  // namespace platform
