#include "apps/intro-record/recorder.h"

#include <sstream>

#include "io/atomic_file.h"

namespace record {

std::string SoundRecorder::write_log(const std::string& path) const {
  std::ostringstream out;
  out << "start_step,divisor,tone_steps,gap_steps\n";
  for (const Started& s : started) {
    out << s.step << ',' << s.entry.divisor << ',' << s.entry.tone_steps << ',' << s.entry.gap_steps
        << '\n';
  }
  return output::write_file(path, out.str());
}

void FrameSampler::advance(core::Periods from, core::Periods to, const screen::Screen& screen) {
  // Frame k lies at k * 1193182 / fps periods; it shows this screen when
  // from <= that time < to.  Compared in integers, scaled by fps.
  const std::int64_t hz = core::kToneClockHz;
  while (next_ * hz < to * fps_) {
    if (next_ * hz >= from * fps_) sink_(next_, screen);
    ++next_;
  }
}

}  // namespace record
