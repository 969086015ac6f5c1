// What the terminal can show, found the way chafa finds it (its terminal
// database, TERM, COLORTERM, then the terminal's own answers to a probe),
// and the command line's say over it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/term_render.h"

namespace platform::term {

// symbols: half blocks; quadrants, sextants: those block characters.
enum class Graphics { kitty, sixel, iterm, symbols, quadrants, sextants };

// Whether the picture is drawn in character cells, and with which blocks.
inline bool draws_cells(Graphics g) {
  return g == Graphics::symbols || g == Graphics::quadrants || g == Graphics::sextants;
}
inline Blocks blocks_of(Graphics g) {
  return g == Graphics::quadrants  ? Blocks::quadrants
         : g == Graphics::sextants ? Blocks::sextants
                                   : Blocks::halves;
}

// The terminal options of the command line; unset fields are detected.
struct Options {
  std::optional<Graphics> graphics;
  std::optional<Colours> colours;
  int columns = 0;  // --size: the picture's area in cells, 0 for the whole terminal
  int rows = 0;
};

// "kitty", "sixel", "iterm", "symbols", "quadrants", "sextants"; "full", "256", "16"; "COLSxROWS".
bool parse_graphics(std::string_view text, Graphics& out);
bool parse_colours(std::string_view text, Colours& out);
bool parse_size(std::string_view text, int& columns, int& rows);

struct Caps {
  Graphics graphics = Graphics::symbols;
  Colours colours = Colours::full;
  bool utf8 = true;
  bool probe = false;        // ask the terminal whether it offers kitty or sixel images
  bool passthrough = false;  // images go through tmux to the terminal it runs in
};

// Inside tmux (TMUX set): whether its passthrough of escape sequences is on
// for this pane (`allow-passthrough`), and the TERM of the terminal its
// client runs in.
struct Tmux {
  bool passthrough = false;
  std::string client_term;
};

// From the environment `envp` (TERM, COLORTERM, NO_COLOR and what chafa's
// database reads) and whether the locale is UTF-8.  False, with the reason
// in `error`, for a terminal that cannot show a picture: TERM unset, "dumb",
// or a name neither terminfo nor the database knows.  Inside tmux images go
// through its passthrough where `tmux` says it is on, to the terminal its
// client runs in as the database knows it; otherwise the picture is drawn
// in cells (tmux shows no images of its own).
bool detect(const Options& options, char** envp, bool utf8_locale, Caps& caps, std::string& error,
            const Tmux* tmux = nullptr);

// Whether the character set of the user's locale (LC_ALL, LC_CTYPE, LANG)
// is UTF-8.  Leaves the program's own locale as it was.
bool locale_is_utf8();

// The probe: a kitty graphics query, then a primary device attributes
// request that every terminal answers.
inline constexpr std::string_view kProbe = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";

struct ProbeReply {
  bool complete = false;  // the device attributes arrived
  bool kitty = false;     // the kitty query was answered OK
  bool sixel = false;     // the attributes name sixel graphics (4)
  std::string rest;       // other bytes (keys typed meanwhile)
};
ProbeReply parse_probe_reply(std::string_view bytes);

}  // namespace platform::term
