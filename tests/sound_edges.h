// What a rendered square wave does, read back from its samples alone: where
// its edges lie (to a fraction of a sample) and whether each queued entry
// sounds in its own window of samples.  The windows come from the entries'
// steps (step s begins at s * 2048 / 1193182 s); nothing here knows how the
// synthesiser works inside.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace test_support {

constexpr double kToneClock = 1193182;

// The exact time of step boundary `step`, in samples at `rate`.
inline double step_time(std::int64_t step, int rate) {
  return static_cast<double>(step) * 2048 * rate / kToneClock;
}
// Half a period of `divisor`, in samples.
inline double half_period(std::uint16_t divisor, int rate) {
  return divisor * static_cast<double>(rate) / (2 * kToneClock);
}

struct Edge {
  double time;   // in samples
  int from, to;  // levels: -1, 0 (silence), +1
};

// The edges of a square of half height `a` (silence at 0) in `samples`: a
// rise or fall between -a and +a is placed where the samples cross 0, one
// to or from silence where they cross a / 2 (the middle of the jump), by
// linear interpolation.  A level is left once the samples pass half way to
// the next one; silence is entered once they stay within a / 4 of 0 for
// four samples.
inline std::vector<Edge> find_edges(std::span<const std::int16_t> samples, double a) {
  std::vector<Edge> edges;
  // Where the samples before `n` last crossed `level` (searching backwards).
  auto crossing = [&](std::size_t n, double level) {
    for (std::size_t k = n; k > 0; --k) {
      const double x0 = samples[k - 1], x1 = samples[k];
      if ((x0 - level) * (x1 - level) <= 0 && x0 != x1)
        return static_cast<double>(k - 1) + (level - x0) / (x1 - x0);
    }
    return 0.0;
  };
  int level = 0;
  int quiet = 0;
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const double x = samples[n];
    if (level != 0 && std::abs(x) < a / 4) {
      if (++quiet == 4) {
        const std::size_t first_quiet = n - 3;
        edges.push_back({crossing(first_quiet, level * a / 2), level, 0});
        level = 0;
      }
      continue;
    }
    quiet = 0;
    const int now = x > a / 2 ? 1 : x < -a / 2 ? -1 : level;
    if (now == level) continue;
    edges.push_back({crossing(n, level == 0 ? now * a / 2 : 0.0), level, now});
    level = now;
  }
  return edges;
}

// One entry of the sound log.
struct LoggedEntry {
  std::int64_t step;
  std::uint16_t divisor;
  std::uint32_t tone_steps;
  std::uint16_t gap_steps;
};

struct EntryVerdict {
  bool pass = true;
  std::string why;  // the first rule broken
};

// The per-entry check of a whole run.  For each entry, in its window of
// samples from its step to the end of its tone:
// - after silence, the tone sounds within 2 samples of its step;
// - after a tone, its first edge comes within one of its own half-periods
//   (and 1.5 samples) of its step;
// - where its half-period is 3 samples or more, consecutive edges inside the
//   window lie one half-period apart (within 1.5 samples), and there are as
//   many as the window's length holds;
// - its gap, from 16 samples after the tone's end to 16 before the gap's
//   end, is silent (within 1 % of the square's height).
// `silent(divisor)`: the tones rendered as silence (above hearing).
template <class Silent>
std::vector<EntryVerdict> check_entries(std::span<const LoggedEntry> entries,
                                        std::span<const std::int16_t> samples, int rate, double a,
                                        Silent&& silent) {
  const std::vector<Edge> edges = find_edges(samples, a);
  std::vector<EntryVerdict> verdicts(entries.size());
  constexpr double kFew = 2, kSlack = 1.5, kMargin = 16;
  std::size_t first_edge = 0;  // edges before this one end before the current window
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LoggedEntry& e = entries[i];
    EntryVerdict& v = verdicts[i];
    auto fail = [&](std::string why) {
      if (v.pass) v.why = std::move(why);
      v.pass = false;
    };
    const double start = step_time(e.step, rate);
    const double end = step_time(e.step + e.tone_steps, rate);
    const double gap_end = step_time(e.step + e.tone_steps + e.gap_steps, rate);
    const bool sounds = !silent(e.divisor);
    const bool after_tone = i > 0 && entries[i - 1].gap_steps == 0 &&
                            !silent(entries[i - 1].divisor) &&
                            entries[i - 1].step + entries[i - 1].tone_steps == e.step;
    while (first_edge < edges.size() && edges[first_edge].time < start - kFew)
      ++first_edge;
    if (sounds) {
      const double half = half_period(e.divisor, rate);
      // The edges of the window: from its start (an onset may lie a little
      // before) to its end, falls to silence left out.
      std::vector<double> inside;
      for (std::size_t k = first_edge; k < edges.size() && edges[k].time <= end + kSlack; ++k) {
        if (edges[k].to == 0) continue;
        if (!after_tone || edges[k].time > start) inside.push_back(edges[k].time);
      }
      if (!after_tone) {
        if (first_edge >= edges.size() || edges[first_edge].from != 0 ||
            std::abs(edges[first_edge].time - start) > kFew)
          fail("no onset within 2 samples of the step");
      } else {
        double next = -1;
        for (std::size_t k = first_edge; k < edges.size(); ++k) {
          if (edges[k].time > start && edges[k].to != 0) {
            next = edges[k].time;
            break;
          }
        }
        if (next < 0 || next > start + half + kSlack)
          fail("first edge later than one half-period after the step");
      }
      if (half >= 3) {
        for (std::size_t k = 1; k < inside.size(); ++k) {
          if (std::abs(inside[k] - inside[k - 1] - half) > kSlack) {
            fail("edges inside the window not one half-period apart");
            break;
          }
        }
        const double length = end - start;
        const auto expected = static_cast<std::size_t>(std::floor((length - kSlack) / half));
        if (inside.size() < expected) fail("fewer edges than the window holds");
      }
    }
    const double quiet_from = sounds ? end : start;
    if (gap_end - quiet_from > 2 * kMargin) {
      const auto from = static_cast<std::size_t>(std::ceil(quiet_from + kMargin));
      const auto to = std::min(static_cast<std::size_t>(gap_end - kMargin), samples.size());
      for (std::size_t n = from; n < to; ++n) {
        if (std::abs(samples[n]) > a / 100) {
          fail("sound in the gap");
          break;
        }
      }
    }
  }
  return verdicts;
}

}  // namespace test_support
