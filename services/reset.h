// The one reset of the services' record (services/state.h).
#pragma once

namespace services {

// Makes the record afresh: no pending fault, the starting screen and no
// mode-entered hook, an empty keyboard queue, a blank starting console, the
// note player's defaults, the voice as at program start (its listener kept),
// every file closed.  Waits for nothing: the host's clock is not asked.
void reset_state();

}  // namespace services
