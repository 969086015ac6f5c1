/*
 * Keeps the first recorded fault until it is cleared; later ones are dropped.
 */
#include "core/numbers.h"

#include <limits>

namespace program {
namespace {
std::optional<std::uint16_t> pending;
}

void record_pending_fault(std::uint16_t code) {
  if (!pending) pending = code;
}

std::optional<std::uint16_t> pending_fault() {
  return pending;
}

void clear_pending_fault() {
  pending.reset();
}

std::int32_t store_int32(Wide v) {
  if (auto n = to_int32(v)) return *n;
  // NaN or 2147483648 ends here: the caller still gets a number.
  record_pending_fault(6);
  return std::numeric_limits<std::int32_t>::min();
}

}  // namespace program
