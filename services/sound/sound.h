// Sound and timed waits, as the scenes and the program frame call them.  The
// sounds go into the voice's queue and play in the background; the scene
// thread waits only while the queue is full, at the end of a tune, while a
// stopped voice starts, and in delay_seconds.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/failure.h"
#include "services/sound/synth.h"

namespace sound {

class Voice;
using core::CallSite;

// The note player's settings: they persist from one play_music to the next
// and return to these defaults only through reset_sound.
struct NotePlayerState {
  int octave = 4;               // 0..6
  int note_length = 4;          // 1..64: 1 whole note, 4 quarter note
  int tempo = 120;              // quarter notes per minute
  int whole_note_steps = 1165;  // 139825 div tempo
  int gap_shift = 3;            // a note of d steps ends with d >> gap_shift of silence
};
const NotePlayerState& note_player();

// The one voice of the program (the host's clock drives it).
Voice& the_voice();

// Plays a tune in the music macro notation ("O" octave, "L" length, notes
// A..G); returns when its last note has at most 10 steps of tone left.
void play_music(std::string_view text, CallSite site = {});
// Queues one tone of `frequency` Hz lasting `duration` clock ticks; a duration
// of 0 silences the voice.
void sound_tone(int frequency, float duration, CallSite site = {});
// Waits round(seconds * 18.2065) tick boundaries.
void delay_seconds(float seconds, CallSite site = {});
// Program start: silences the voice (waiting for a tick boundary) and puts
// the note player's settings back to their defaults.
void reset_sound();
// Normal end: lets every queued sound finish, then silences the voice.
void finish_sound();
// Waits until the next tick boundary (the star flight's pace).
void wait_tick();

}  // namespace sound
