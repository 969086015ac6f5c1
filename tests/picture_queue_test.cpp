// The waiting pictures put up frame by frame: each frame gets the screen
// that stands when it is seen, except that a burst of flashes shorter than a
// refresh must neither start nor end more than a refresh from its moment
// (nor end before it), whatever the phase of the frames against the burst.
#include "platform/feed/picture_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/time.h"
#include "services/screen/screen.h"

namespace {

using core::Periods;
using platform::PictureQueue;

constexpr Periods kStep = 2048;                        // a step of the scene
constexpr Periods kRefresh = core::kToneClockHz / 60;  // a 60 Hz display
constexpr Periods kSecond = core::kToneClockHz;
constexpr Periods kTick = 65536;  // the clock's tick, 18.2 a second

// A screen's moment, whether it is light, and its look (screens of the same
// look are the same screen); consecutive ones differ.
struct Shot {
  Periods at;
  bool light;
  int look;
};

screen::Screen screen_for(const Shot& s) {
  screen::Screen out;
  out.set(0, 0, s.light ? 15 : 0);
  out.set(1, 0, static_cast<std::uint8_t>(s.look % 16));
  out.set(2, 0, static_cast<std::uint8_t>(s.look / 16 % 16));
  return out;
}

// A dark screen, then `flashes` light and dark phases alternating 8 and 9
// steps (13.7 and 15.4 ms, both shorter than a refresh), the same two
// screens in turn; then, with `black`, the last dark phase gives way to
// another dark screen after 8 steps; the last stands for a second.
std::vector<Shot> burst(int flashes, Periods start, bool black = false) {
  std::vector<Shot> shots{{0, false, 0}};
  Periods at = start;
  for (int i = 0; i < 2 * flashes; ++i) {
    shots.push_back({at, i % 2 == 0, 1 + i % 2});
    at += (i % 3 == 2 ? 9 : 8) * kStep;
  }
  if (black) shots.push_back({shots.back().at + 8 * kStep, false, 3});
  shots.push_back({shots.back().at + kSecond, false, 4});  // stands until then
  return shots;
}

// Pictures `apart` apart, `count` of them, each unlike any other, then one
// that stands a second.
std::vector<Shot> series(int count, Periods apart) {
  std::vector<Shot> shots;
  for (int i = 0; i < count; ++i)
    shots.push_back({kSecond / 10 + i * apart, i % 2 == 0, i});
  shots.push_back({shots.back().at + apart, true, count});
  shots.push_back({shots.back().at + kSecond, false, count + 1});
  return shots;
}

struct Seen {
  Periods frame;
  Periods at;  // the moment of the screen on show in that frame
  bool light;
};

// Plays `shots` to frames a refresh apart from `phase` on: the scene draws
// `lead` ahead of the frame, and the page asks `calls` times a frame as the
// scene draws on.  `sampled`: the plain due() instead of for_frame().
std::vector<Seen> play(const std::vector<Shot>& shots, Periods phase, Periods lead, int calls,
                       bool sampled = false) {
  PictureQueue queue(128);
  std::vector<Seen> seen;
  std::size_t drawn = 0;
  std::optional<Seen> up;
  const Periods end = shots.back().at;
  for (Periods frame = phase; frame < end; frame += kRefresh) {
    for (int call = 1; call <= calls; ++call) {
      const Periods scene = frame - kRefresh + lead + call * kRefresh / calls;
      while (drawn < shots.size() && shots[drawn].at <= scene) {
        queue.stand(shots[drawn].at, screen_for(shots[drawn]));
        ++drawn;
      }
      const PictureQueue::Picture* p =
          sampled ? queue.due(frame) : queue.for_frame({frame, kRefresh, scene});
      if (p != nullptr) up = Seen{frame, p->at, p->screen.at(0, 0) == 15};
    }
    if (up) seen.push_back({frame, up->at, up->light});
  }
  return seen;
}

// The frames at which the burst's first light and its last dark are seen.
struct Edges {
  Periods on = -1, off = -1;
};

Edges edges(const std::vector<Seen>& seen) {
  Edges e;
  for (std::size_t k = 1; k < seen.size(); ++k) {
    if (seen[k].light && !seen[k - 1].light && e.on < 0) e.on = seen[k].frame;
    if (!seen[k].light && seen[k - 1].light) e.off = seen[k].frame;
  }
  return e;
}

constexpr int kPhases = 97;

// When the burst's last light goes off.
Periods last_off(const std::vector<Shot>& shots) {
  for (std::size_t i = shots.size() - 1; i > 0; --i) {
    if (shots[i - 1].light) return shots[i].at;
  }
  return -1;
}

TEST(PictureQueueFrames, ABurstStartsAndEndsWithinARefreshWhateverThePhase) {
  struct Case {
    const char* what;
    Periods lead;
    int calls;
    bool black;
  };
  const Case cases[] = {
      {"the scene a second ahead, one call a frame", kSecond, 1, false},
      {"the scene a second ahead, four calls a frame", kSecond, 4, false},
      {"the scene three refreshes ahead, three calls a frame", 3 * kRefresh, 3, false},
      {"a brief last dark, then black", kSecond, 1, true},
      {"a brief last dark, then black, the scene three refreshes ahead", 3 * kRefresh, 2, true},
  };
  const Periods start = kSecond / 4;
  for (const Case& c : cases) {
    const std::vector<Shot> shots = burst(10, start, c.black);
    const Periods off = last_off(shots);
    for (int k = 0; k < kPhases; ++k) {
      const Periods phase = k * kRefresh / kPhases;
      const Edges e = edges(play(shots, phase, c.lead, c.calls));
      SCOPED_TRACE(testing::Message() << c.what << ", frames at phase " << phase);
      ASSERT_GE(e.on, 0);
      ASSERT_GE(e.off, 0);
      EXPECT_LT(std::abs(e.on - start), kRefresh);
      // The last light is seen: the burst does not end early, at the dark
      // before it.
      EXPECT_GE(e.off, off);
      EXPECT_LT(e.off - off, kRefresh);
    }
  }
}

TEST(PictureQueueFrames, SamplingAloneLosesABurstsEdgeAtSomePhases) {
  // Why the choice exists: the screen standing at each frame, and nothing
  // else, starts or ends the burst a flash late or early at some phases.
  const Periods start = kSecond / 4;
  const std::vector<Shot> shots = burst(10, start);
  const Periods off = last_off(shots);
  int missed = 0;
  for (int k = 0; k < kPhases; ++k) {
    const Edges e = edges(play(shots, k * kRefresh / kPhases, kSecond, 1, true));
    if (std::abs(e.on - start) >= kRefresh || e.off < off || e.off - off >= kRefresh) ++missed;
  }
  EXPECT_GT(missed, 0);
}

TEST(PictureQueueFrames, EachScreenGoesUpWithinARefreshOfItsMoment) {
  struct Case {
    const char* what;
    std::vector<Shot> shots;
  };
  const Case cases[] = {
      {"a burst", burst(10, kSecond / 4)},
      {"a burst ending in black", burst(10, kSecond / 4, true)},
      {"a tick apart (stars)", series(20, kTick)},
      {"a step apart (a fast sweep)", series(40, kStep)},
      {"two refreshes apart", series(20, 2 * kRefresh)},
  };
  for (const Case& c : cases) {
    for (int k = 0; k < kPhases; k += 8) {
      const Periods phase = k * kRefresh / kPhases;
      SCOPED_TRACE(testing::Message() << c.what << ", frames at phase " << phase);
      const std::vector<Seen> seen = play(c.shots, phase, kSecond, 2);
      ASSERT_FALSE(seen.empty());
      for (std::size_t i = 1; i < seen.size(); ++i) {
        if (seen[i].at == seen[i - 1].at) continue;
        EXPECT_LT(std::abs(seen[i].frame - seen[i].at), kRefresh) << "the screen of " << seen[i].at;
        EXPECT_GT(seen[i].at, seen[i - 1].at) << "screens in order";
      }
      // The last screen goes up at the first frame it stands at.
      const Periods last = c.shots[c.shots.size() - 2].at;
      EXPECT_EQ(seen.back().at, last);
      for (const Seen& s : seen) {
        if (s.at == last) {
          EXPECT_GE(s.frame, last);
          EXPECT_LT(s.frame, last + kRefresh);
          break;
        }
      }
    }
  }
}

TEST(PictureQueueFrames, ScreensLongerThanARefreshAreSampledAsDueDoes) {
  // Nothing falls between two frames: the choice is the plain one.
  const std::vector<Shot> shots = series(30, 3 * kRefresh / 2);
  for (int k = 0; k < kPhases; k += 12) {
    const Periods phase = k * kRefresh / kPhases;
    const std::vector<Seen> chosen = play(shots, phase, kSecond, 3);
    const std::vector<Seen> sampled = play(shots, phase, kSecond, 3, true);
    ASSERT_EQ(chosen.size(), sampled.size());
    for (std::size_t i = 0; i < chosen.size(); ++i)
      EXPECT_EQ(chosen[i].at, sampled[i].at) << i;
  }
}

}  // namespace
