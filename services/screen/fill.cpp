// The flood fill: row runs with a last-in first-out seed store of fixed
// capacity.  Painting colour 0 the fill is one-way: seeds found above a row
// go only further up, seeds below only further down.

#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>

#include "services/screen/detail.h"
#include "services/screen/fill_store.h"
#include "services/screen/screen.h"
#include "services/state.h"

namespace screen {
namespace {

using detail::Direction;
using detail::Seed;

// A run of 16 pixels already in the paint colour is passed over.
constexpr int kPaintedRunLimit = 16;

class Fill {
 public:
  Fill(std::uint8_t p, std::uint8_t q) : p_(p), q_(q), once_per_run_(p == 0 && q != 0) {
    store_.clear();
    if (once_per_run_) runs_seen_.clear();
  }

  // Runs the fill from the seed; true if no seed had to be dropped.
  bool run(int x, int y) {
    process({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), Direction::up, false});
    while (!store_.empty())
      process(store_.pop());
    return !dropped_;
  }

 private:
  std::uint8_t* row(int y) { return px_ + y * kWidth; }

  void process(const Seed& s) {
    std::uint8_t* r = row(s.y);
    // Fill right: R is the column before the border met, 318 when 319 is set.
    // Setting a pixel never changes the ones still ahead, so the border can
    // be found first.
    const auto* hit = static_cast<const std::uint8_t*>(std::memchr(r + s.x, q_, kWidth - s.x));
    const int end = hit ? static_cast<int>(hit - r) : kWidth;
    std::memset(r + s.x, p_, end - s.x);
    const int right = hit ? end - 1 : kWidth - 2;
    // Fill left: L is the column after the border met, 1 when column 0 is
    // set or the seed lies in it.
    int start = s.x;
    while (start > 0 && r[start - 1] != q_)
      --start;
    std::memset(r + start, p_, s.x - start);
    const int left = start == 0 ? 1 : start;
    if (s.forced) {
      if (once_per_run_ && !runs_seen_.first_visit(left, s.y, s.direction)) return;
      examine(s.direction == Direction::up ? s.y - 1 : s.y + 1, s.direction, left, right);
    } else {
      examine(s.y - 1, Direction::up, left, right);
      examine(s.y + 1, Direction::down, left, right);
    }
  }

  // Pushes the first candidate of each run of row y in columns left..right
  // (left at least).
  void examine(int y, Direction d, int left, int right) {
    if (y < 0 || y >= kHeight) return;
    const std::uint8_t* r = row(y);
    const int last = right < left ? left : right;
    if (p_ == 0 || p_ == q_) {
      // Every pixel that is not border is a candidate: one seed per run.
      for (int c = left; c <= last;) {
        c = skip_border(r, c, last + 1);
        if (c > last) break;
        if (!push(c, y, d)) return;
        const auto* hit = static_cast<const std::uint8_t*>(std::memchr(r + c, q_, last + 1 - c));
        if (!hit) break;
        c = static_cast<int>(hit - r) + 1;
      }
      return;
    }
    bool seeded = false;  // this run has its seed, or is passed over
    int painted = 0;      // pixels of this run found in the paint colour
    for (int c = left; c <= last; ++c) {
      const std::uint8_t v = r[c];
      if (v == q_) {
        seeded = false;
        painted = 0;
        continue;
      }
      if (seeded) continue;
      if (v != p_) {
        if (!push(c, y, d)) return;
        seeded = true;
      } else if (++painted == kPaintedRunLimit) {
        seeded = true;
      }
    }
  }

  // The first column from c on (before end) whose pixel is not border.
  int skip_border(const std::uint8_t* r, int c, int end) const {
    const std::uint64_t border = q_ * std::uint64_t{0x0101010101010101};
    for (std::uint64_t eight; c + 8 <= end; c += 8) {
      std::memcpy(&eight, r + c, sizeof eight);
      if (eight != border) break;
    }
    while (c < end && r[c] == q_)
      ++c;
    return c;
  }

  // False, the seed dropped and the fill marked as failing, when the store
  // is full.
  bool push(int x, int y, Direction d) {
    if (store_.push({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), d, p_ == 0})) {
      return true;
    }
    dropped_ = true;
    return false;
  }

  detail::SeedStore& store_ = services::state().fill.seeds;
  detail::RunsSeen& runs_seen_ = services::state().fill.runs_seen;
  std::uint8_t* px_ = the_screen().pixels.data();
  std::uint8_t p_, q_;
  bool once_per_run_;
  bool dropped_ = false;
};

}  // namespace

void paint_region(Wide x, Wide y, int paint_colour, int border_colour, CallSite site) {
  detail::require_mode(site);
  const auto sx = core::to_int16(x), sy = core::to_int16(y);
  if (!sx || !sy || !detail::on_screen(*sx, *sy)) return;
  const auto p = static_cast<std::uint8_t>(paint_colour & 15);
  const auto q = static_cast<std::uint8_t>(border_colour & 15);
  if (the_screen().at(*sx, *sy) == q) return;
  if (!Fill(p, q).run(*sx, *sy)) core::fail(core::code::out_of_stack, site);
}

}  // namespace screen
