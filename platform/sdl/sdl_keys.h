// Window keys as the PC keyboard queues them.  Typed characters arrive as
// text input (see text::char_key); this maps the presses that
// give no text: function, cursor and editing keys, Enter, Escape, Tab,
// Backspace, Ctrl + letter and Alt + letter.
#pragma once

#include <SDL_keycode.h>

#include <optional>

#include "services/text/keyboard.h"

namespace platform {

// The key for a press of `sym` with modifiers `mod`; nullopt for a press
// that types text or has no PC form.
std::optional<text::Key> sdl_key(SDL_Keycode sym, Uint16 mod);

// A press that also sends the letter as text input, which must be dropped.
bool types_text_too(SDL_Keycode sym, Uint16 mod);

}  // namespace platform
