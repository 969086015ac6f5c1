#include "platform/sdl/sdl_keys.h"

#include "services/text/keyboard.h"

namespace platform {
namespace {

using text::PcKey;

std::optional<PcKey> plain_key(SDL_Keycode sym, Uint16 mod) {
  // F11 and F12 are the window's own (fullscreen, screenshot): never the intro's.
  if (sym >= SDLK_F1 && sym <= SDLK_F10)
    return static_cast<PcKey>(static_cast<int>(PcKey::f1) + (sym - SDLK_F1));
  switch (sym) {
    case SDLK_UP:
      return PcKey::up;
    case SDLK_DOWN:
      return PcKey::down;
    case SDLK_LEFT:
      return PcKey::left;
    case SDLK_RIGHT:
      return PcKey::right;
    case SDLK_HOME:
      return PcKey::home;
    case SDLK_END:
      return PcKey::end;
    case SDLK_PAGEUP:
      return PcKey::page_up;
    case SDLK_PAGEDOWN:
      return PcKey::page_down;
    case SDLK_INSERT:
      return PcKey::insert;
    case SDLK_DELETE:
      return PcKey::del;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return PcKey::enter;
    case SDLK_ESCAPE:
      return PcKey::escape;
    case SDLK_BACKSPACE:
      return PcKey::backspace;
    case SDLK_TAB:
      return PcKey::tab;
    default:
      break;
  }
  // The keypad types digits with Num Lock on (text input); off, it moves.
  if (!(mod & KMOD_NUM)) {
    switch (sym) {
      case SDLK_KP_8:
        return PcKey::up;
      case SDLK_KP_2:
        return PcKey::down;
      case SDLK_KP_4:
        return PcKey::left;
      case SDLK_KP_6:
        return PcKey::right;
      case SDLK_KP_7:
        return PcKey::home;
      case SDLK_KP_1:
        return PcKey::end;
      case SDLK_KP_9:
        return PcKey::page_up;
      case SDLK_KP_3:
        return PcKey::page_down;
      case SDLK_KP_0:
        return PcKey::insert;
      case SDLK_KP_PERIOD:
        return PcKey::del;
      default:
        break;
    }
  }
  return std::nullopt;
}

bool is_letter(SDL_Keycode sym) {
  return sym >= SDLK_a && sym <= SDLK_z;
}

// Right Alt is AltGr on many layouts: it types characters, so only left
// Alt makes the PC's Alt combinations.
bool alt(Uint16 mod) {
  return (mod & KMOD_LALT) != 0;
}

}  // namespace

std::optional<text::Key> sdl_key(SDL_Keycode sym, Uint16 mod) {
  if (is_letter(sym) && alt(mod)) {
    if (auto key = text::pc_alt_letter(static_cast<char>(sym))) return text::pc_key(*key);
  }
  if (is_letter(sym) && (mod & KMOD_CTRL) && !(mod & KMOD_ALT)) {
    return text::char_key(static_cast<std::uint8_t>(sym - SDLK_a + 1));
  }
  if (auto key = plain_key(sym, mod)) return text::pc_key(*key);
  return std::nullopt;
}

bool types_text_too(SDL_Keycode sym, Uint16 mod) {
  return is_letter(sym) && alt(mod);
}

}  // namespace platform
