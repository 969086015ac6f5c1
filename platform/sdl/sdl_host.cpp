#include "platform/sdl/sdl_host.h"

#include <SDL.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "platform/sdl/letterbox.h"
#include "platform/sdl/screenshot.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sharp_scale.h"
#include "platform/sdl/window_icon.h"
#include "services/screen/screen.h"
#include "services/text/cp437.h"
#include "services/text/keyboard.h"

namespace platform {
namespace {

constexpr char kTitle[] = "Titel intro";
constexpr char kClass[] = "titel-intro";

void set_icon(SDL_Window* window) {
  png_io::RgbaImage icon = window_icon();
  if (icon.rgba.empty()) return;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      icon.rgba.data(), icon.width, icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

// SIGINT, SIGTERM, SIGHUP and SIGQUIT end the run in order (the scene thread
// notices at its next event poll, within a slice of its waits); a second
// one takes the signal's default action at once.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile std::sig_atomic_t g_signal = 0;
struct sigaction g_saved[std::size(kEndSignals)];

void on_end_signal(int signal) {
  g_signal = signal;
}

}  // namespace

std::unique_ptr<SdlHost> SdlHost::create(std::string& error, const sound::OutputSettings& output) {
  // The window class desktops match the installed icon and launcher by.
  // (SDL reads it from the environment; one set by the user stays.)
  ::setenv("SDL_VIDEO_X11_WMCLASS", kClass, 0);
  ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", kClass, 0);
  // SDL would turn SIGINT and SIGTERM into a quit, the status of a closed
  // window; the host ends by the signal instead.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = SDL_GetError();
    SDL_Quit();
    return nullptr;
  }
  // Without a display SDL falls back to drivers that show nothing; only
  // take them when asked for by name.
  const std::string driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
    error = "no graphical display (SDL found only its " + driver + " video driver)";
    SDL_Quit();
    return nullptr;
  }
  return std::unique_ptr<SdlHost>(new SdlHost(output));
}

SdlHost::SdlHost(const sound::OutputSettings& output)
    : output_(AudioOut::kSampleRate, output), rgba_(screen::kWidth * screen::kHeight) {
  audio_ = open_audio(&output_);
  pace_ = std::make_unique<live::FeedPace>(audio_->feed());
  player_ = std::make_unique<live::Player>(*pace_, static_cast<live::Device&>(*this), &output_);
  g_signal = 0;
  for (std::size_t k = 0; k < std::size(kEndSignals); ++k) {
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(kEndSignals[k], &action, &g_saved[k]);
  }
}

SdlHost::~SdlHost() {
  for (std::size_t k = 0; k < std::size(kEndSignals); ++k)
    ::sigaction(kEndSignals[k], &g_saved[k], nullptr);
  close_display();
  player_.reset();
  pace_.reset();
  audio_.reset();
  SDL_Quit();
}

void SdlHost::open_display() {
  if (window_ != nullptr) return;
  SDL_Rect desktop{0, 0, 1280, 960};
  if (SDL_GetDisplayUsableBounds(0, &desktop) != 0) SDL_GetDisplayBounds(0, &desktop);
  const Rect size = default_window(desktop.w, desktop.h);
  // A 320 x 200 picture scaled up when it changes is little work for SDL's
  // own software renderer, which needs no graphics driver: a run costs well
  // under a second of processor time and about 15 MB, where a GL driver
  // rasterising in software (a display without a GPU) takes several times
  // both.  SDL_RENDER_DRIVER (e.g. opengl, for vsync) overrides this.
  if (std::getenv("SDL_RENDER_DRIVER") == nullptr) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_ == nullptr) throw std::runtime_error(std::string("no window: ") + SDL_GetError());
  SDL_SetWindowMinimumSize(window_, screen::kWidth, screen::kShownHeight);
  update_title();  // muted from the start, perhaps
  set_icon(window_);
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ != nullptr) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 screen::kWidth, screen::kHeight);
  }
  if (texture_ == nullptr) {
    const std::string why = SDL_GetError();
    close_display();
    throw std::runtime_error("no renderer: " + why);
  }
  SDL_StartTextInput();
  player_->opened();
  if (start_fullscreen_) toggle_fullscreen();
}

void SdlHost::close_display() {
  if (window_ != nullptr) {
    // The window stays until what it shows has been heard.
    player_->closing(std::chrono::milliseconds(500));
    if (debug_sync_) std::fprintf(stderr, "%s\n", feed().sync_report().c_str());
  }
  if (made_ != nullptr) SDL_DestroyTexture(made_);
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  made_ = nullptr;
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

bool SdlHost::draw(const screen::Screen& s) {
  if (texture_ == nullptr) return false;
  const Placement p = placement();
  const SDL_Rect target{p.rect.x, p.rect.y, p.rect.w, p.rect.h};
  // Sharp and the CRT look: made here and copied 1:1; else (or without
  // that texture) SDL scales nearest-neighbour.
  // The on-screen display goes over the picture made here, never into it.
  const std::string osd = osd_.text(Osd::Clock::now());
  const bool made_here = p.sharp || look_ == Look::crt || !osd.empty();
  SDL_Texture* texture = made_here ? picture_texture(p.rect.w, p.rect.h) : nullptr;
  osd_shown_.clear();
  if (texture != nullptr) {
    const std::vector<std::uint32_t>* made = &picture(s, p);
    if (!osd.empty()) {
      with_osd_ = *made;
      draw_osd(osd, with_osd_.data(), p.rect.w, p.rect.h);
      made = &with_osd_;
      osd_shown_ = osd;
    }
    SDL_UpdateTexture(texture, nullptr, made->data(), p.rect.w * 4);
  } else {
    screen::render_rgba(s, rgba_);
    texture = texture_;
    SDL_UpdateTexture(texture, nullptr, rgba_.data(), screen::kWidth * 4);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture, nullptr, &target);
  SDL_RenderPresent(renderer_);
  if (&s != &last_shown_) last_shown_ = s;
  return true;
}

Placement SdlHost::placement() {
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const bool full = covering_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  return place(width, height, scale_, full);
}

const std::vector<std::uint32_t>& SdlHost::picture(const screen::Screen& s, const Placement& p) {
  if (look_ == Look::crt) return crt_.render(s, p.rect.w, p.rect.h);
  screen::render_rgba(s, rgba_);
  if (p.sharp) {
    sharp_scale(rgba_.data(), screen::kWidth, screen::kHeight, p.rect.w, p.rect.h, scaled_);
  } else {
    nearest_scale(rgba_.data(), screen::kWidth, screen::kHeight, p.rect.w, p.rect.h, scaled_);
  }
  return scaled_;
}

SDL_Texture* SdlHost::picture_texture(int w, int h) {
  if (made_ != nullptr && made_w_ == w && made_h_ == h) return made_;
  if (made_ != nullptr) SDL_DestroyTexture(made_);
  made_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  made_w_ = w;
  made_h_ = h;
  return made_;
}

void SdlHost::poll_keys(live::Player& player) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        player.quit();
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) player.quit();
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            event.window.event == SDL_WINDOWEVENT_RESTORED)
          player.redraw();
        break;
      case SDL_KEYDOWN:
        key_down(event.key);
        break;
      case SDL_TEXTINPUT:
        // Typed characters go to the player (M and Space are its keys); a
        // key whose press sent the intro its PC form types nothing more.
        if (drop_text_) {
          drop_text_ = false;
          break;
        }
        for (char c : text::utf8_to_cp437(event.text.text))
          player.press(text::char_key(static_cast<std::uint8_t>(c)), text_repeat_);
        break;
      default:
        break;
    }
  }
  if (g_signal != 0) player.quit();
  if (osd_.text(Osd::Clock::now()) != osd_shown_) player.redraw();  // a message came or went
}

void SdlHost::idle(std::chrono::milliseconds limit) {
  SDL_WaitEventTimeout(nullptr, static_cast<int>(limit.count()));
}

void SdlHost::key_down(const SDL_KeyboardEvent& key) {
  const SDL_Keycode sym = key.keysym.sym;
  const Uint16 mod = key.keysym.mod;
  drop_text_ = false;
  text_repeat_ = key.repeat != 0;
  if (sym == SDLK_ESCAPE) {
    player_->press(text::pc_key(text::PcKey::escape));
    return;
  }
  if (sym == SDLK_F11 || ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (mod & KMOD_ALT))) {
    if (!key.repeat) toggle_fullscreen();
    return;
  }
  if (sym == SDLK_F12) {
    if (!key.repeat) {
      if (mod & KMOD_SHIFT) {
        save_view();
      } else {
        screenshot();
      }
    }
    return;
  }
  if (sym == SDLK_PAUSE) {
    player_->command(live::Command::pause, key.repeat != 0);
    return;
  }
  // The volume, a step at a time (held, it repeats): 9 or - down, 0 or + up.
  if (!(mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI))) {
    const bool down = sym == SDLK_9 || sym == SDLK_MINUS || sym == SDLK_KP_MINUS;
    const bool up = sym == SDLK_0 || sym == SDLK_PLUS || sym == SDLK_EQUALS || sym == SDLK_KP_PLUS;
    if (down || up) {
      player_->command(up ? live::Command::volume_up : live::Command::volume_down);
      drop_text_ = true;  // the character it types
      return;
    }
  }
  // A modifier alone (Shift of Shift+F12) is no key press.
  if ((sym >= SDLK_LCTRL && sym <= SDLK_RGUI) || sym == SDLK_CAPSLOCK || sym == SDLK_NUMLOCKCLEAR ||
      sym == SDLK_MODE)
    return;
  const std::optional<text::Key> k = sdl_key(sym, mod);
  // A key that types comes again as text input, and reaches the player then
  // (M and Space among them); any other goes now, and one without a PC form
  // still ends a hold.
  if (!k && sym >= SDLK_SPACE && sym < SDLK_DELETE) return;
  player_->press(k, key.repeat != 0);
  drop_text_ = k && types_text_too(sym, mod);
}

void SdlHost::toggle_fullscreen() {
  if (window_ == nullptr) return;
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
  player_->redraw();
  if (covering_) {  // back from covering the display by hand
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    covering_ = false;
    return;
  }
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  // On X11 a window manager frames the window; with no frame there is none,
  // and nobody would make the window fullscreen as asked.  It then covers
  // the display itself, without a border.
  int top = 0, left = 0, bottom = 0, right = 0;
  if (!full && std::string_view(SDL_GetCurrentVideoDriver()) == "x11" &&
      SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 &&
      top + left + bottom + right == 0) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(display, &bounds) == 0) {
      SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
      SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
      SDL_SetWindowBordered(window_, SDL_FALSE);
      SDL_SetWindowPosition(window_, bounds.x, bounds.y);
      SDL_SetWindowSize(window_, bounds.w, bounds.h);
      covering_ = true;
      return;
    }
  }
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                        SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

void SdlHost::update_title() {
  if (window_ == nullptr) return;
  std::string title = kTitle;
  const live::Status& status = player_->status();
  if (status.paused) title += " (paused: Space or Pause goes on)";
  if (status.muted) title += " (muted: M)";
  SDL_SetWindowTitle(window_, title.c_str());
}

void SdlHost::changed(live::Event event, const live::Status& status) {
  update_title();
  const auto now = Osd::Clock::now();
  switch (event) {
    case live::Event::paused:
    case live::Event::resumed:
      osd_.set_paused(status.paused, now);
      break;
    case live::Event::muted:
    case live::Event::unmuted:
      osd_.muted(status.muted, now);
      break;
    case live::Event::volume:
      osd_.volume(status.volume, now);
      break;
  }
  player_->redraw();
}

void SdlHost::screenshot() {
  // The picture on the display, which the scene may already have drawn past.
  const screen::Screen* shown = player_->on_display();
  if (shown == nullptr) return;
  std::string error;
  const std::string path = save_screenshot(*shown, shot_dir_, error);
  if (path.empty()) {
    say_("screenshot not saved: " + error);
  } else {
    say_("saved " + path);
  }
}

void SdlHost::save_view() {
  if (player_->on_display() == nullptr || renderer_ == nullptr) return;
  const Placement p = placement();
  if (p.rect.w <= 0 || p.rect.h <= 0) return;
  // What the window shows now: the flash limiter's choice, at the window's size.
  const std::vector<std::uint32_t>& rgba = picture(last_shown_, p);
  std::string error;
  const std::string path = save_picture(rgba, p.rect.w, p.rect.h, shot_dir_, error);
  if (path.empty()) {
    say_("picture not saved: " + error);
  } else {
    say_("saved " + path);
  }
  player_->redraw();  // the look's picture may have been made at another size
}

int SdlHost::interrupted_by() const {
  return g_signal;
}

void SdlHost::write_console(std::string_view text) {
  const std::string utf8 = text::console_to_utf8(text);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

}  // namespace platform
