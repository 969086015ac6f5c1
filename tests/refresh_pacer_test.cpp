// Refreshes on a live clock keep the virtual clock's pace however late each
// wait wakes, and a run of them ends at any other wait or pause.
#include <gtest/gtest.h>

#include "platform/live/refresh_pacer.h"

namespace {

using platform::kRefreshPeriods;
using platform::Periods;
using platform::RefreshPacer;

TEST(RefreshPacerTest, ARunOfRefreshesKeepsItsPaceWhateverTheLateness) {
  RefreshPacer pacer;
  const Periods start = 100000;
  Periods now = start;
  const Periods lateness[] = {0, 7, 12000, 900, 17044, 3, 5000, 16000, 1, 250};
  for (int k = 0; k < 10; ++k) {
    const Periods deadline = pacer.deadline(now);
    EXPECT_EQ(deadline, start + (k + 1) * kRefreshPeriods) << "refresh " << k;
    pacer.note_wait(deadline);  // the refresh's own wait
    now = deadline + lateness[k];
  }
}

TEST(RefreshPacerTest, ARunEndsAtAnyOtherWaitOrPause) {
  struct Case {
    const char* what;
    bool other_wait;
    Periods later;  // after the first refresh's deadline
  };
  for (const Case c :
       {Case{"another wait between", true, 5}, Case{"a pause of a refresh", false, kRefreshPeriods},
        Case{"a long pause", false, 10 * kRefreshPeriods}}) {
    SCOPED_TRACE(c.what);
    RefreshPacer pacer;
    const Periods first = pacer.deadline(5000);
    EXPECT_EQ(first, 5000 + kRefreshPeriods);
    pacer.note_wait(first);
    if (c.other_wait) pacer.note_wait(first + 1);
    const Periods now = first + c.later;
    EXPECT_EQ(pacer.deadline(now), now + kRefreshPeriods);
  }
}

}  // namespace
