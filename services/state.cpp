#include "services/state.h"

#include <limits>

#include "services/pending_fault.h"

namespace services {

State& state() {
  // Made once and never destroyed: a live host's audio thread may still
  // reach the voice while the program's statics go.
  static State* const record = new State;
  return *record;
}

}  // namespace services

namespace program {

void record_pending_fault(core::FailureCode code) {
  auto& pending = services::state().pending_fault;
  if (!pending) pending = code;
}

std::optional<core::FailureCode> pending_fault() {
  return services::state().pending_fault;
}

void clear_pending_fault() {
  services::state().pending_fault.reset();
}

std::int32_t store_int32(core::Wide v) {
  if (auto n = core::to_int32(v)) return *n;
  record_pending_fault(core::code::overflow);
  return std::numeric_limits<std::int32_t>::min();
}

}  // namespace program
