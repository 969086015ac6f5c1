// The pending fault of the number mode: an arithmetic fault does not stop the
// intro; the first one's code is kept (in services::state()) and shown only
// if a later failure reaches the failure report.
#pragma once

#include <cstdint>
#include <optional>

#include "core/failure.h"
#include "core/numbers.h"

namespace program {

void record_pending_fault(core::FailureCode code);
std::optional<core::FailureCode> pending_fault();
void clear_pending_fault();

// Stores v into a 32-bit integer as the number mode does: rounded to nearest,
// ties to even.  A value that does not fit (NaN included) records the pending
// fault 6 and stores INT32_MIN, the "integer indefinite" that an x87 store
// leaves behind.
std::int32_t store_int32(core::Wide v);

}  // namespace program
