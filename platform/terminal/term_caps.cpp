/*
 * Settles how pictures and colours reach the terminal, from the environment, tmux and the command
 * line. detect first turns away terminals it cannot place, then takes colours and images from
 * chafa's database, lets NO_COLOR reduce them, and applies the command line last so that it wins.
 * Where the images stay uncertain it sets `probe`, and parse_probe_reply reads the bytes that come
 * back. Nothing is remembered between calls.
 */
#include "platform/terminal/term_caps.h"

#include <chafa.h>
#include <langinfo.h>
#include <sys/stat.h>

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace platform::term {
namespace {

// The '=' test keeps TERM from matching TERMINFO=. The result points into `envp` itself and lives
// only as long as that does; a null `envp` counts as empty.
const char* env_value(char** envp, const char* name) {
  const std::size_t length = std::strlen(name);
  for (char** e = envp; e && *e; ++e)
    if (std::strncmp(*e, name, length) == 0 && (*e)[length] == '=') return *e + length + 1;
  return nullptr;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Whether a terminfo entry of that name exists, where ncurses looks.
bool in_terminfo(char** envp, const std::string& term) {
  std::vector<std::string> dirs;
  if (const char* d = env_value(envp, "TERMINFO")) dirs.emplace_back(d);
  if (const char* home = env_value(envp, "HOME")) dirs.push_back(std::string(home) + "/.terminfo");
  if (const char* list = env_value(envp, "TERMINFO_DIRS")) {
    // Empty entries, as in "/a::/b", add no directory.
    std::string_view rest = list;
    while (!rest.empty()) {
      const std::size_t colon = std::min(rest.find(':'), rest.size());
      if (colon > 0) dirs.emplace_back(rest.substr(0, colon));
      rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
  }
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
    dirs.emplace_back(d);
  // Entries are filed under the first letter of the name or its hex code: "xterm" may be x/xterm
  // or 78/xterm. `term` must not be empty, which detect has ruled out by then.
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& d : dirs)
    if (exists(d + "/" + term[0] + "/" + term) || exists(d + "/" + hex + "/" + term)) return true;
  return false;
}

// Names chafa's database knows by their start, entry or not.
bool in_database(std::string_view term) {
  // Only the start has to match, so "xterm-kitty" and "screen-256color" pass without a terminfo
  // entry.
  for (std::string_view known :
       {"xterm", "kitty", "screen", "tmux", "rxvt", "st", "vte", "linux", "foot", "mlterm",
        "alacritty", "wezterm", "konsole", "mintty", "iterm", "yaft", "contour", "gnome", "eterm"})
    if (term.substr(0, known.size()) == known) return true;
  return false;
}

}  // namespace

bool parse_graphics(std::string_view text, Graphics& out) {
  static constexpr std::pair<std::string_view, Graphics> kNames[] = {
      {"kitty", Graphics::kitty},         {"sixel", Graphics::sixel},
      {"iterm", Graphics::iterm},         {"symbols", Graphics::symbols},
      {"quadrants", Graphics::quadrants}, {"sextants", Graphics::sextants}};
  for (const auto& [name, value] : kNames)
    if (text == name) return out = value, true;
  return false;
}

bool parse_colours(std::string_view text, Colours& out) {
  if (text == "full") return out = Colours::full, true;
  if (text == "256") return out = Colours::c256, true;
  if (text == "16") return out = Colours::c16, true;
  return false;
}

// Each side of the 'x' must be a whole number from 1 to 10000: "80x25" passes, "80x", "80x25x2"
// and "+80x25" do not. On false, `columns` may already have been changed.
bool parse_size(std::string_view text, int& columns, int& rows) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  const auto number = [](std::string_view s, int& out) {
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
    return error == std::errc{} && end == s.data() + s.size() && out >= 1 && out <= 10000;
  };
  return number(text.substr(0, x), columns) && number(text.substr(x + 1), rows);
}

bool locale_is_utf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned.
  const std::string saved = current ? current : "C";
  // The empty name selects the user's locale for the whole process until it is put back below. A
  // locale that is not installed makes this fail and counts as not UTF-8.
  if (!std::setlocale(LC_CTYPE, "")) {
    std::setlocale(LC_CTYPE, saved.c_str());
    return false;
  }
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

namespace {

// The images that chafa's database knows the terminal of `envp` to offer.
std::optional<Graphics> images_of(char** envp) {
  // A terminal that offers several formats gets the first of kitty, iterm and sixel.
  ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), envp);
  const auto have = [info](ChafaTermSeq seq) { return chafa_term_info_have_seq(info, seq) != 0; };
  std::optional<Graphics> found;
  if (have(CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
    found = Graphics::kitty;
  } else if (have(CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
    found = Graphics::iterm;
  } else if (have(CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
    found = Graphics::sixel;
  }
  chafa_term_info_unref(info);
  return found;
}

}  // namespace

bool detect(const Options& options, char** envp, bool utf8_locale, Caps& caps, std::string& error,
            const Tmux* tmux) {
  const char* term = env_value(envp, "TERM");
  if (term == nullptr || *term == '\0') {
    error = "TERM is not set, so the terminal's abilities are unknown";
    return false;
  }
  if (std::strcmp(term, "dumb") == 0) {
    error = "the terminal is \"dumb\" (TERM=dumb) and cannot show a picture";
    return false;
  }
  if (!in_terminfo(envp, term) && !in_database(term)) {
    error = std::string("the terminal \"") + term + "\" (TERM) is unknown";
    return false;
  }

  ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), envp);
  const auto have = [info](ChafaTermSeq seq) { return chafa_term_info_have_seq(info, seq) != 0; };
  // Built up apart from `caps`, which therefore stays unchanged when detect returns false.
  Caps found;
  found.utf8 = utf8_locale;
  // Colours follow the TERM of `envp` even inside tmux, as tmux itself interprets the text; only
  // images are judged by the outer terminal.
  if (have(CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
    found.colours = Colours::full;
  } else if (have(CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) {
    found.colours = Colours::c256;
  } else {
    found.colours = Colours::c16;
  }
  chafa_term_info_unref(info);
  const char* in_tmux = env_value(envp, "TMUX");
  if (in_tmux && *in_tmux) {
    // tmux answers the probe itself; images reach the terminal only
    // through its passthrough.
    found.graphics = Graphics::symbols;
    if (tmux && tmux->passthrough && !tmux->client_term.empty()) {
      // The database is asked about the outer terminal with the same environment, except that TERM
      // is the client's.
      std::vector<std::string> vars;
      for (char** e = envp; e && *e; ++e)
        if (std::strncmp(*e, "TERM=", 5) != 0) vars.emplace_back(*e);
      vars.push_back("TERM=" + tmux->client_term);
      // The pointers are taken only once `vars` is complete, because a growing vector moves its
      // strings and would leave them dangling. The list ends in a null pointer, as an environment
      // must.
      std::vector<char*> outer;
      for (std::string& v : vars)
        outer.push_back(v.data());
      outer.push_back(nullptr);
      if (const auto images = images_of(outer.data())) {
        found.graphics = *images;
        found.passthrough = true;
      }
    }
  } else if (const auto images = images_of(envp)) {
    found.graphics = *images;
  } else {
    found.graphics = Graphics::symbols;
    // The Linux console offers no images and would print the kitty query.
    found.probe = std::strncmp(term, "linux", 5) != 0;
  }

  // NO_COLOR: characters without colour, unless the command line asks for
  // colours or images.
  const char* no_colour = env_value(envp, "NO_COLOR");
  // An empty NO_COLOR counts as unset. With NO_COLOR=1 and sixel asked for, the colours become
  // none but the format stays sixel.
  if (no_colour && *no_colour && !options.colours) {
    found.colours = Colours::none;
    if (!options.graphics) found.graphics = Graphics::symbols;
    found.probe = false;
  }
  if (options.colours) found.colours = *options.colours;
  // A format named on the command line is taken without asking the database, so there is nothing
  // left to probe.
  if (options.graphics) {
    found.graphics = *options.graphics;
    found.probe = false;
    found.passthrough = in_tmux && *in_tmux && tmux && tmux->passthrough;
  }
  // NO_COLOR or the command line may have switched to character cells after passthrough was turned
  // on; cells are ordinary text for tmux.
  if (draws_cells(found.graphics)) found.passthrough = false;
  caps = found;
  return true;
}

// Pass everything received so far, since an answer split between two calls is not recognised. A
// kitty OK, then attributes "62;4" and a typed q, give kitty, sixel and complete set and "q" in
// `rest`.
ProbeReply parse_probe_reply(std::string_view bytes) {
  ProbeReply reply;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes.compare(i, 3, "\x1b_G") == 0) {
      const std::size_t end = bytes.find("\x1b\\", i);
      if (end == std::string_view::npos) break;  // not all here yet
      const std::string_view body = bytes.substr(i + 3, end - i - 3);
      // An answer other than OK is consumed too, so it never turns up in `rest` as typed keys.
      if (body.substr(0, 5) == "i=31;" && body.substr(5) == "OK") reply.kitty = true;
      i = end + 2;
    } else if (bytes.compare(i, 3, "\x1b[?") == 0) {
      std::size_t end = i + 3;
      while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';'))
        ++end;
      if (end >= bytes.size()) break;
      // Another sequence with the same start, such as one ending in 'h', is no attributes answer
      // and goes to `rest` whole.
      if (bytes[end] != 'c') {
        reply.rest.append(bytes.substr(i, end + 1 - i));
        i = end + 1;
        continue;
      }
      std::string_view params = bytes.substr(i + 3, end - i - 3);
      while (!params.empty()) {
        const std::size_t semi = std::min(params.find(';'), params.size());
        // Parameters are compared whole, so 64 is not mistaken for 4.
        if (params.substr(0, semi) == "4") reply.sixel = true;
        params.remove_prefix(std::min(semi + 1, params.size()));
      }
      reply.complete = true;
      i = end + 1;
    } else {
      reply.rest += bytes[i++];
    }
  }
  // A sequence still unfinished at the end lands here, beginning with its escape byte.
  if (i < bytes.size()) reply.rest.append(bytes.substr(i));
  return reply;
}

}  // namespace platform::term
