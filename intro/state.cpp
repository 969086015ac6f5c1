/*
 * Owns the intro's single record and its random seed; every draw advances that one seed, so adding
 * or reordering draws changes all later values.
 */
#include "intro/state.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace intro {
namespace {

std::unique_ptr<IntroState> the_state;
std::uint32_t seed_state = 0xFFFFFFFFu;

}  // namespace

bool allocate_state() {
  // A repeated call keeps the existing record and its contents.
  if (!the_state) the_state.reset(new (std::nothrow) IntroState{});
  return the_state != nullptr;
}

IntroState& state() {
  return *the_state;
}

void clear_state() {
  *the_state = IntroState{};
}

void reset_random() {
  seed_state = 0xFFFFFFFFu;
}

std::uint32_t random_state() {
  return seed_state;
}

namespace {
std::uint32_t next_value() {
  seed_state = seed_state * 134775813u + 1u;
  return seed_state >> 1;
}
}  // namespace

Wide random_unit() {
  return std::ldexp(static_cast<Wide>(next_value()), -31);
}

Wide random_class(std::uint32_t n) {
  // Widened to 64 bits because a 31-bit value times n can overflow 32; the first draw, 2080095742,
  // with n = 320 gives 309.
  const std::uint64_t v = next_value();
  return static_cast<Wide>((v * n) >> 31);
}

int to_integer(Wide v) {
  if (auto n = core::to_int16(v)) return *n;
  program::record_pending_fault(6);
  return 0;
}

std::optional<int> step_position(const core::CallSite& site) {
  if (site.number == 0) return std::nullopt;
  return site.number;
}

}  // namespace intro
