// The player's options: the one table its parser, --help, manual page and
// completion are made from.
#pragma once

#include "apps/common/options.h"

namespace intro_app {

// Gives the intro's command-line options their ids and describes each one in a constexpr table,
// which is then joined to the program's name. An enumerator is the first field of its row, so the
// id links an option to its spelling, its value pattern, the short help text and the longer manual
// text. An empty pattern marks an option without a value. Nothing here parses or checks input:
// choices and ranges stand only as text.
enum Id : int {
  // A demand, not a preference: with no graphical display the run fails.
  kWindow,
  kTerminal,
  // Only the place of Titel.dat changes; screenshots still go to the current directory.
  kDir,
  kHold,
  // Takes yes or no, so that the command line can also undo a yes from the settings file.
  kReduceFlashing,
  // Leaving it out is not quite the same as sharp: a 1280x960 window is exactly 4 times 320x240
  // and is then shown as integer. At 1000x750, integer gives 960x720 (3 times), while sharp fills
  // the whole area.
  kScale,
  kLook,
  kFullscreen,
  // The first three values are image protocols, the last three character cells. Across 80 columns,
  // symbols show 80 pixels, quadrants and sextants 160. Sextants have to be asked for, since they
  // depend on the font.
  kGraphics,
  kColors,
  // Counted in character cells, not pixels; the 4:3 picture is fitted and centred inside this
  // area.
  kSize,
  kSpeaker,
  kVolume,
  // The start state only: M still changes it during the run. Like kReduceFlashing it accepts no,
  // to override the settings file.
  kMute,
  // Lifts the default muting over SSH; it is a plain switch, separate from the yes or no of kMute.
  kSound,
  // Reports once, when the display closes, so nothing is printed while the pictures run.
  kDebugSync,
  kHelp,
  kVersion,
};

// The rows stand in the order of Id, from 0 (kWindow) to 17 (kVersion); a new option needs both an
// id and a row. Line breaks in the texts are set by hand. In the long text, underscores mark
// values and asterisks mark keys, options and environment variables. The trailing true stands only
// on the two yes|no rows.
inline constexpr app::Option kOptions[] = {
    {kWindow, "--window", "", "play in a window (fails without a graphical display)",
     "Play in a window; fail if none can be opened."},
    {kTerminal, "--terminal", "", "play in this terminal", "Play in this terminal."},
    {kDir, "--dir", "DIR", "play from DIR (reads DIR/Titel.dat)",
     "Play from the folder _DIR_: read _DIR_/Titel.dat. Screenshots still go\n"
     "to the current directory."},
    {kHold, "--hold", "", "keep the last picture until a key or a close",
     "Keep the last picture, the sound finished, until a key is pressed or\n"
     "the window is closed. Without it the intro ends by itself."},
    {kReduceFlashing, "--reduce-flashing", "yes|no",
     "flash no more than 3 times a second (same sound);\n"
     "=no undoes it when the settings file says yes",
     "Show a light phase no more than 3 times a second: each of the two\n"
     "bursts of flashes shows as one flash. The timeline and the sound stay\n"
     "exactly the same. *--reduce-flashing=no* shows the flashes as they are\n"
     "when the settings file says otherwise.",
     true},
    {kScale, "--scale", "sharp|integer|nearest", "window: how the picture is scaled",
     "In the window: how the picture is scaled. _sharp_ (the default)\n"
     "enlarges every pixel by a whole factor and scales that linearly to the\n"
     "largest 4:3 rectangle, so all pixels come out the same size; _integer_\n"
     "shows the largest whole multiple of 320×240 that fits; _nearest_ fills\n"
     "the 4:3 rectangle nearest-neighbour. A window that is a whole multiple\n"
     "of 320×240 is shown as _integer_ unless *--scale* says otherwise."},
    {kLook, "--look", "sharp|crt",
     "window: sharp pixels (the default), or a colour monitor of\n"
     "the time (200 scanlines, an aperture grille, a little glow)",
     "In the window: _sharp_ (the default) shows the pixels as *--scale* says;\n"
     "_crt_ shows the screen as a colour monitor of its time showed it: each of\n"
     "the 200 lines drawn as a beam whose width follows its brightness, an\n"
     "aperture grille of red, green and blue stripes at the window's\n"
     "resolution and a little glow, gamma-correct, without flicker. It is\n"
     "drawn on the GPU with OpenGL where there is one, else by the processor."},
    {kFullscreen, "--fullscreen", "", "window: start fullscreen (F11 leaves it)",
     "In the window: start fullscreen. *F11* or *Alt+Enter* leaves it."},
    {kGraphics, "--graphics", "kitty|sixel|iterm|symbols|quadrants|sextants",
     "terminal: images or character cells (symbols: half blocks,\n"
     "quadrants: 2x2 pixels a cell, sextants: 2x3, which the\n"
     "terminal's font must have)",
     "In the terminal: images of that protocol, or character cells, whatever\n"
     "was detected. In character cells _symbols_ draws half blocks (two\n"
     "pixels a cell), _quadrants_ 2×2 and _sextants_ 2×3 pixels a cell in two\n"
     "colours each, where the locale is UTF-8. Sextants are used only when\n"
     "asked for: the terminal's font must have the sextant block characters\n"
     "(Unicode 13, U+1FB00 to U+1FB3B), or the picture comes out as broken\n"
     "boxes."},
    {kColors, "--colors", "full|256|16", "terminal: colours of the cells",
     "In the terminal: the colours of the cells: 24-bit, the 256-colour\n"
     "table or the 16 standard colours."},
    {kSize, "--size", "COLSxROWS", "terminal: the picture's area in cells",
     "In the terminal: fit the picture (at 4:3) into an area of _COLS_ x\n"
     "_ROWS_ cells, centred, instead of the whole terminal. The picture\n"
     "follows the terminal's size as it changes."},
    {kSpeaker, "--speaker", "",
     "voice the sound as the small PC loudspeaker (weak bass,\n"
     "a resonance, dull treble) instead of the clean square",
     "Voice the sound as the small PC loudspeaker did (weak bass, a resonance\n"
     "near 500 Hz, dull above 4 kHz) instead of the clean square."},
    {kVolume, "--volume", "N", "the sound's volume, 0 (silent) to 100 (the default)",
     "The sound's volume, from 0 (silent) to 100 (the default)."},
    {kMute, "--mute", "yes|no", "start muted (M unmutes); =no starts with the sound on",
     "Start with the sound muted (*M* unmutes it); *--mute=no* starts with it\n"
     "on when the settings file says otherwise.",
     true},
    {kSound, "--sound", "",
     "play the sound also over SSH, where it is muted by default\n"
     "(it plays on the machine the intro runs on)",
     "Play the sound also over SSH. When *SSH_CONNECTION* or *SSH_TTY* is\n"
     "set the sound would come out of the loudspeaker of the machine the\n"
     "intro runs on, not of the one you sit at, so it starts muted and one\n"
     "line on standard error says so; *M* unmutes it during the run."},
    {kDebugSync, "--debug-sync", "",
     "at the end, say on standard error how closely the pictures\n"
     "followed the sound",
     "When the display closes, say on standard error how closely the\n"
     "pictures followed the sound: how long after its moment was heard each\n"
     "picture went up (least, mean, most), how many were off by more than a\n"
     "display refresh, and what was allowed for (the lookahead, the audio\n"
     "device's buffer and latency)."},
    {kHelp, "--help", "", "show this help and exit", "Show the options and exit."},
    {kVersion, "--version", "", "show the version and exit", "Show the version and exit."},
};

// Has to follow kOptions, which its initializer names. Being inline, it is one object however many
// sources include this header.
inline constexpr app::Program kProgram{"titel-intro", kOptions};

}  // namespace intro_app
