// The recorder's options: the one table its parser, --help, manual page and
// completion are made from.
#pragma once

#include "apps/common/options.h"

namespace record_app {

// Describes the recorder's command line as constant data: a row pairs a number from this
// enumeration with an option's spelling, its value's placeholder and two wordings of its
// description, and the program entry at the end ties the rows to the program's name. Nothing here
// parses or acts; code that handles a parsed option can tell it by its number, so a new option
// needs an enumerator and a row carrying it. The numbers count up from 0 in the order of the rows,
// but a row states its number itself, so the pairing does not rest on position. The namespace
// keeps names such as kDir and kHelp apart from the player's own.
enum Id : int {
  kDir,
  kScenes,
  kSoundLog,
  kWav,
  kSpeaker,
  kVolume,
  kVideo,
  kVideoSize,
  kLossless,
  kLook,
  kFrames,
  kAt,
  kReduceFlashing,
  kKeys,
  kQuiet,
  kHelp,
  kVersion,
};

// A row holds the number, the name with its dashes, the value's placeholder, a plain text and a
// marked-up text; an empty placeholder, as for --speaker, means that the option is described
// without a value. Adjacent literals join with nothing between them, so a wrapped line needs its
// own \n or two words run together. Facts stand in both texts and must change together. Some
// numbers are tied: 2048 periods times 32 steps make a clock tick of 65536 periods, and a 4:3
// width that is a multiple of 8 gives a whole, even height, as 328 gives 246.
inline constexpr app::Option kOptions[] = {
    {kDir, "--dir", "DIR",
     "play from DIR (reads DIR/Titel.dat); the outputs are still\n"
     "named from the current directory",
     "Play from the folder _DIR_: read _DIR_/Titel.dat. The outputs are still\n"
     "named from the current directory."},
    {kScenes, "--scenes", "DIR",
     "after each step of the intro's timeline, write the screen\n"
     "as DIR/NN-step.png (320x200, indexed, 16 colours as shown)",
     "After each step of the intro's timeline, write the screen as\n"
     "_DIR_/_NN-step_.png (01-create_star_field ... 11-show_title_picture):\n"
     "320×200 indexed PNGs whose pixel values are the screen's colour indices."},
    {kSoundLog, "--sound-log", "FILE",
     "write every sound as a CSV row\n"
     "start_step,divisor,tone_steps,gap_steps at the step\n"
     "(1/32 clock tick, 2048 tone-clock periods) it began",
     "Write every sound as a CSV row _start_step,divisor,tone_steps,gap_steps_,\n"
     "at the step (1/32 clock tick) it began."},
    {kWav, "--wav", "FILE", "write the sound as 48000 Hz 16-bit mono PCM",
     "Write the sound as 48000 Hz 16-bit mono PCM, from the same synthesiser\n"
     "the player uses."},
    {kSpeaker, "--speaker", "",
     "voice the sound (WAV and video) as the small PC\n"
     "loudspeaker: weak bass, a resonance, dull treble",
     "Voice the sound of *--wav* and *--video* as the small PC loudspeaker, as\n"
     "*titel-intro --speaker* plays it."},
    {kVolume, "--volume", "N", "the sound's volume, 0 (silent) to 100 (the default)",
     "The volume of *--wav* and *--video*, from 0 (silent) to 100 (the\n"
     "default)."},
    {kVideo, "--video", "FILE",
     "write a video with its sound, 70 frames a second,\n"
     "1280x960, in the format its name asks for: .mp4 (H.264,\n"
     "AAC), .mkv (H.264, FLAC), .webm (VP9, Opus), .apng\n"
     "(animated PNG of the 320x200 screen, lossless, silent;\n"
     "these need the ffmpeg program) or .gif (the 320x200\n"
     "screen in its 16 colours, silent)",
     "Write a video with its sound, 70 frames a second, 1280×960, in the\n"
     "format its name asks for: _.mp4_ (H.264, AAC), _.mkv_ (H.264, FLAC),\n"
     "_.webm_ (VP9, Opus), _.apng_ (an animated PNG of the 320×200 screen,\n"
     "lossless, silent) or _.gif_ (the 320×200 screen in its 16 colours,\n"
     "silent: each picture's delay in hundredths of a second, accumulated so\n"
     "that it lasts as long as the run, and only the part that changed\n"
     "stored). The name and the encoders are checked before the run; a bar\n"
     "shows the progress and the time left. All but _.gif_ are encoded,\n"
     "picture and sound in one run, by the *ffmpeg* program, which they need."},
    {kVideoSize, "--video-size", "WIDTHxHEIGHT",
     "the video's size, enlarged nearest-neighbour: 320x200\n"
     "(the screen's own pixels) or 4:3 from 320x240 to\n"
     "2560x1920, WIDTH a multiple of 8 (1280x960 for .mp4,\n"
     ".mkv and .webm, 320x200 for .apng and .gif)",
     "The size of the video, enlarged nearest-neighbour: 320x200 (the screen's\n"
     "own pixels, the default for _.apng_ and _.gif_) or a 4:3 size from 320x240 to\n"
     "2560x1920 whose width is a multiple of 8 (1280x960, the default for the\n"
     "others)."},
    {kLossless, "--lossless", "",
     "H.264 as RGB at quantiser 0 (VP9 lossless in .webm):\n"
     "every pixel exact, but few players show it",
     "With *--video*: H.264 as RGB at quantiser 0 (VP9 lossless in _.webm_),\n"
     "every pixel exact, though few players show it."},
    {kLook, "--look", "sharp|crt",
     "the video's look: sharp pixels (the default), or the CRT\n"
     "look of intro --look crt (200 scanlines, an aperture grille,\n"
     "glow), drawn at the video's size (.apng too)",
     "With *--video*: _sharp_ (the default) enlarges the screen's pixels;\n"
     "_crt_ draws every frame with the CRT look of *titel-intro --look crt*\n"
     "(200 scanlines, an aperture grille, glow) at the video's size, an animated PNG\n"
     "too. Its fine pattern takes the encoder several times as long."},
    {kFrames, "--frames", "DIR",
     "write the video's frames as DIR/frame-NNNNN.png\n"
     "(320x200, indexed), 70 a second",
     "Write the video's frames as _DIR_/frame-_NNNNN_.png (320×200, indexed),\n"
     "70 a second."},
    {kAt, "--at", "SECONDS",
     "write the screen as it stands SECONDS into the run as\n"
     "at-SECONDS.png (in the --scenes DIR, else the current\n"
     "directory); may be given more than once",
     "Write the screen as it stands _SECONDS_ into the run as\n"
     "at-_SS.SSS_.png, in the *--scenes* directory or else the current one.\n"
     "May be given more than once."},
    {kReduceFlashing, "--reduce-flashing", "",
     "show the flashes no more than 3 times a second in the\n"
     "frames and the video (the timeline and sound stay)",
     "Frames and video show a light phase no more than 3 times a second, as\n"
     "*titel-intro --reduce-flashing* does; the timeline and sound stay."},
    {kKeys, "--keys", "TEXT",
     "keys waiting in the keyboard queue when the intro starts\n"
     "(UTF-8, converted to code page 437)",
     "Keys waiting in the keyboard queue when the intro starts (UTF-8,\n"
     "converted to code page 437)."},
    {kQuiet, "--quiet", "",
     "no progress line and no summary on standard error (the\n"
     "progress line is shown only on a terminal)",
     "No progress line and no summary on standard error (the progress line is\n"
     "shown only when standard error is a terminal)."},
    {kHelp, "--help", "", "show this help and exit", "Show the options and exit."},
    {kVersion, "--version", "", "show the version and exit", "Show the version and exit."},
};

// Must follow kOptions, which it is built from. The array takes its length from its rows, so
// adding or removing one needs no change here. Both objects are inline constants with static
// storage: the sources that include this header share one table and one program entry, and the
// table lasts as long as the process, whatever way the entry refers to it. The name given here is
// the recorder's own; the table's longer texts name the player, titel-intro, where they compare
// the two, so renaming either program means searching those texts too.
inline constexpr app::Program kProgram{"titel-intro-record", kOptions};

}  // namespace record_app
