// The converter's options: the one table its parser, --help, manual page
// and completion are made from.
#pragma once

#include "apps/common/options.h"

namespace convert_app {

// Defines the command line of the converter as data: each row of the table pairs one of these ids
// with a flag and its texts. main hands the table to the parser and switches on the id it gets
// back, so a new option needs an id, a row and a case there. The ids share the name kHelp with
// main's help text, which is why main writes them with convert_app:: in front.
enum Id : int { kFit, kCenter, kDither, kHelp, kVersion };

// An empty third field marks an option without a value. The two texts of a row say the same in
// different markup, so change them together. The 1.2 follows from 320x200 on a 4:3 display:
// (3/200) / (4/320). With --fit a 640x400 picture is therefore halved to 320 wide, and its height
// becomes 200 / 1.2, rounded to 167.
inline constexpr app::Option kOptions[] = {
    {kFit, "--fit", "",
     "scale a picture larger than 320x200 down until it fits,\n"
     "keeping its proportions as the 4:3 display shows them (a\n"
     "screen pixel is 1.2 times as tall as it is wide); without it a\n"
     "larger picture is refused.",
     "Scale an image larger than 320×200 down until it fits, keeping its\n"
     "proportions as the 4:3 display shows them (a screen pixel is 1.2 times as\n"
     "tall as it is wide). Without it a larger image is refused."},
    {kCenter, "--center", "", "place a smaller picture in the middle of the screen.",
     "Place a smaller picture in the middle of the screen."},
    {kDither, "--dither", "none|diffusion|ordered",
     "how colours between the title colours are shown:\n"
     "  none       the nearest title colour for every pixel (the\n"
     "             default)\n"
     "  diffusion  Floyd-Steinberg error diffusion in linear light:\n"
     "             the finest detail, suited to photographs\n"
     "  ordered    an 8x8 Bayer pattern between the two title\n"
     "             colours nearest each pixel, mixed in linear\n"
     "             light: a steady texture, suited to drawings,\n"
     "             gradients and flat areas",
     "How colours between the title colours are shown: _none_, the nearest\n"
     "title colour for every pixel (the default); _diffusion_, Floyd-Steinberg\n"
     "error diffusion in linear light, the finest detail, suited to\n"
     "photographs; _ordered_, an 8×8 Bayer pattern between the two title\n"
     "colours nearest each pixel, mixed in linear light: a steady texture,\n"
     "suited to drawings, gradients and flat areas."},
    {kHelp, "--help", "", "show this text.", "Show the help and exit."},
    {kVersion, "--version", "", "show the version.", "Show the version and exit."},
};

// file_arguments is set because the input and output names are plain arguments with no row in the
// table.
inline constexpr app::Program kProgram{"titel-convert", kOptions, /*file_arguments=*/true};

}  // namespace convert_app
