// Display refreshes on a live clock, paced as on the virtual clock.  A live
// wait ends a little after its deadline (at the first audio batch past it),
// so a run of refreshes each measured from the moment the last one ended
// would fall behind by that lateness at every refresh: over the twenty
// refreshes of a flash sequence, by more than a tick.  A refresh that
// directly follows another one therefore starts where that one was due to
// end.
#pragma once

#include <optional>

#include "platform/host.h"

namespace platform {

class RefreshPacer {
 public:
  // The deadline for a refresh asked for at `now`.
  Periods deadline(Periods now) {
    const bool follows = end_ && now >= *end_ && now - *end_ < kRefreshPeriods;
    end_ = (follows ? *end_ : now) + kRefreshPeriods;
    return *end_;
  }
  // Every wait of the host comes here first: any wait but a refresh's own
  // ends a run of refreshes.
  void note_wait(Periods deadline) {
    if (end_ && deadline != *end_) end_.reset();
  }

 private:
  std::optional<Periods> end_;  // of the last refresh, while a run lasts
};

}  // namespace platform
