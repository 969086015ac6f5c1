/*
 * Turns note strings and single tones into entries of a divisor, tone steps and gap steps, and
 * appends them to the one voice. A stopped voice is started on a tick boundary and a full queue
 * makes the caller wait, so these calls can take host time. The voice and the note player's octave
 * and length live in the services' record and persist from call to call.
 */
#include "services/sound/sound.h"

#include <array>
#include <cmath>
#include <new>

#include "core/ascii.h"
#include "core/host.h"
#include "core/numbers.h"
#include "services/sound/voice.h"
#include "services/state.h"

namespace sound {

namespace {

using core::Periods;

NotePlayerState& player() {
  return services::state().note_player;
}

// C D E F G A B of octave 0 (just intonation on C = 66 Hz).
constexpr std::array<std::uint16_t, 7> kOctave0 = {18078, 16070, 14463, 13559, 12052, 10847, 9642};
constexpr int kNearlyDoneSteps = 10;

std::int64_t step_of(Periods t) {
  return t / core::kStepPeriods;
}

void wait_for_next_tick() {
  core::Host& host = core::host();
  host.wait(core::next_tick_after(host.now()), {});
}

// A voice already stopped returns without waiting. Otherwise the time is read after the wait, so
// the stop is dated at the tick and not at the call.
void stop_voice(bool wait_for_tick) {
  Voice& voice = the_voice();
  if (voice.state() == VoiceState::stopped) return;
  if (wait_for_tick) wait_for_next_tick();
  voice.stop(step_of(core::host().now()));
}

void queue_sound(std::uint16_t divisor, std::uint32_t tone_steps, std::uint16_t gap_steps,
                 CallSite site) {
  Voice& voice = the_voice();
  core::Host& host = core::host();
  const SoundEntry entry{divisor, tone_steps, gap_steps};
  try {
    // The state is looked at again after a refusal: on a live host the voice
    // can stop itself (idle countdown) between the look and the append.
    while (!voice.append(entry)) {
      // An append is refused either because the voice is stopped, which is cured by starting it on
      // a tick, or because the queue is full, which is cured by waiting for room. Both paths then
      // try the same entry again.
      if (voice.state() == VoiceState::stopped) {
        wait_for_next_tick();
        voice.start();
      } else {
        host.wait(core::kNever, [&voice] { return voice.waiting() < kQueueCapacity; });
      }
    }
  } catch (const std::bad_alloc&) {
    core::fail(core::code::out_of_memory, site);
  }
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// The number after a command: blanks, then one or more digits whose value
// fits 16 bits unsigned.
int read_number(std::string_view text, std::size_t& pos, CallSite site) {
  while (pos < text.size() && is_blank(text[pos]))
    ++pos;
  std::size_t digits = 0;
  long value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    // Tested at every digit, so value never passes 655359 and a long run of digits cannot overflow
    // it.
    if (value > 65535) core::fail(core::code::argument, site);
    ++pos;
    ++digits;
  }
  if (digits == 0) core::fail(core::code::argument, site);
  return static_cast<int>(value);
}

void play_note(int letter, CallSite site) {
  static constexpr int kIndex[7] = {5, 6, 0, 1, 2, 3, 4};  // A..G -> C-based table
  // Each octave up halves the divisor and so doubles the pitch: A is 10847 in octave 0 and 10847
  // >> 3 = 1355 in octave 3.
  const auto divisor = static_cast<std::uint16_t>(kOctave0[kIndex[letter]] >> player().octave);
  const std::uint32_t d =
      static_cast<std::uint32_t>(player().whole_note_steps / player().note_length);
  // The gap is taken out of the note's own length, so the tempo holds: 16 steps with a shift of 3
  // give 14 of tone and 2 of silence.
  const std::uint32_t gap = d >> player().gap_shift;
  queue_sound(divisor, d - gap, static_cast<std::uint16_t>(gap), site);
}

}  // namespace

Voice& the_voice() {
  return services::state().voice;
}

const NotePlayerState& note_player() {
  return player();
}

// Notes are queued as they are read, so a bad character late in the text fails with the earlier
// notes already queued and any new octave or length kept.
void play_music(std::string_view text, CallSite site) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = core::ascii_upper(text[pos]);
    ++pos;
    if (is_blank(c) || c == ',' || c == ';') continue;
    if (c == 'O') {
      const int n = read_number(text, pos, site);
      if (n > 6) core::fail(core::code::argument, site);
      player().octave = n;
    } else if (c == 'L') {
      const int n = read_number(text, pos, site);
      if (n < 1 || n > 64) core::fail(core::code::argument, site);
      player().note_length = n;
    } else if (c >= 'A' && c <= 'G') {
      play_note(c - 'A', site);
    } else {
      core::fail(core::code::argument, site);
    }
  }
  Voice& voice = the_voice();
  // Returns while the last note still has up to 10 steps to go, which leaves the caller time to
  // queue more before the sound breaks off.
  core::host().wait(core::kNever, [&voice] {
    const Voice::Snapshot s = voice.snapshot();
    return s.state != VoiceState::playing ||
           (s.waiting == 0 && s.steps_left <= static_cast<std::uint32_t>(kNearlyDoneSteps));
  });
}

void sound_tone(int frequency, float duration, CallSite site) {
  // Written as a negated range so that NaN fails too. The upper limit times 32 is 2^31, which fits
  // tone_steps.
  if (!(duration >= 0.0f && duration <= 67108864.0f)) core::fail(core::code::argument, site);
  if (duration == 0.0f) {
    stop_voice(true);
    return;
  }
  // The frequency is a 16-bit signed value: 37..32767 Hz.
  if (frequency < 37 || frequency > 32767) core::fail(core::code::argument, site);
  const auto divisor = static_cast<std::uint16_t>(core::kToneClockHz / frequency);
  const core::Wide steps = core::round_even(static_cast<core::Wide>(duration) * 32);
  // A duration such as 0.01 rounds to 0 steps and is raised to 1, so it still queues a tone.
  const std::uint32_t tone_steps = steps < 1 ? 1u : static_cast<std::uint32_t>(steps);
  queue_sound(divisor, tone_steps, 0, site);
}

void delay_seconds(float seconds, CallSite site) {
  if (!(seconds >= 0.0f && seconds <= 86400.0f)) core::fail(core::code::argument, site);
  const core::Wide ticks = core::round_even(static_cast<core::Wide>(seconds) * 18.20648193359375L);
  const auto n = static_cast<Periods>(ticks);
  if (n == 0) return;
  core::Host& host = core::host();
  // The first tick is the next boundary, however near. One second rounds to 18 ticks: that
  // boundary and 17 full periods after it. Under half a tick has already returned without waiting.
  host.wait(core::next_tick_after(host.now()) + (n - 1) * core::kTickPeriods, {});
}

void reset_sound() {
  // At program start the voice counts as running, so this waits for a tick.
  the_voice().reset();
  stop_voice(true);
  player() = NotePlayerState{};
}

// Lets the queued sound play out before stopping, where reset_sound cuts it off.
void finish_sound() {
  Voice& voice = the_voice();
  if (voice.state() == VoiceState::playing)
    core::host().wait(core::kNever, [&voice] { return voice.state() != VoiceState::playing; });
  stop_voice(true);
}

void wait_tick() {
  wait_for_next_tick();
}

}  // namespace sound
