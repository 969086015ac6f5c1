// Page keys as the PC keyboard queues them, from a key event's `key` value
// (the character typed, or a name such as "ArrowUp") and its modifiers.
#pragma once

#include <optional>
#include <string_view>

#include "services/text/keyboard.h"

namespace platform {

// The key for a press; nullopt for a press with no PC form (Shift alone,
// a character outside code page 437).
std::optional<text::Key> web_key(std::string_view key, bool ctrl, bool alt);

}  // namespace platform
