// The flood fill's working storage, kept in the services' record so that the
// fill allocates nothing while it runs.  Not part of the screen's interface.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

#include "services/screen/screen.h"

namespace screen::detail {

enum class Direction : std::uint8_t { up, down };

struct Seed {
  std::int16_t x;
  std::int16_t y;
  Direction direction;
  bool forced;
};

class SeedStore {
 public:
  bool empty() const { return count_ == 0; }
  // False (the seed dropped) when the store is full.
  bool push(const Seed& s) {
    if (count_ == kSeedCapacity) return false;
    seeds_[count_++] = s;
    return true;
  }
  Seed pop() { return seeds_[--count_]; }
  void clear() { count_ = 0; }

 private:
  std::array<Seed, kSeedCapacity> seeds_{};
  int count_ = 0;
};

// Painting 0 inside a border colour other than 0 never changes which pixels
// are border, so a forced seed's effect depends only on its run, its row and
// its direction.  Such a seed is examined once: the runs of a row can be
// reached along exponentially many paths.
class RunsSeen {
 public:
  void clear() { seen_.reset(); }
  // True the first time (run start, row, direction) is offered.
  bool first_visit(int left, int y, Direction d) {
    const std::size_t i = (static_cast<std::size_t>(d) * kHeight + y) * kWidth + left;
    if (seen_[i]) return false;
    seen_[i] = true;
    return true;
  }

 private:
  std::bitset<2 * kWidth * kHeight> seen_;
};

struct FillStore {
  SeedStore seeds;
  RunsSeen runs_seen;
};

}  // namespace screen::detail
