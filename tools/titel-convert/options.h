// The converter's options: the one table its parser, --help, manual page
// and completion are made from.
#pragma once

#include "apps/common/options.h"

namespace convert_app {

enum Id : int { kFit, kCenter, kDither, kHelp, kVersion };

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
    {kDither, "--dither", "diffusion|ordered",
     "--dither or --dither=diffusion diffuses the colour error\n"
     "(Floyd-Steinberg, in linear light) instead of taking the\n"
     "nearest colour for every pixel; --dither=ordered dithers\n"
     "with an 8x8 Bayer pattern instead: a steadier texture,\n"
     "suited to flat areas and drawings.",
     "_diffusion_ (also *--dither* alone) diffuses the colour error\n"
     "(Floyd-Steinberg, in linear light) instead of taking the nearest colour\n"
     "for every pixel; _ordered_ dithers with an 8×8 Bayer pattern instead: a\n"
     "steadier texture.",
     /*value_optional=*/true},
    {kHelp, "--help", "", "show this text.", "Show the help and exit."},
    {kVersion, "--version", "", "show the version.", "Show the version and exit."},
};

inline constexpr app::Program kProgram{"titel-convert", kOptions, /*file_arguments=*/true};

}  // namespace convert_app
