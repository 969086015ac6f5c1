#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "platform/audio/audio_out.h"

namespace platform {

void raise_audio_priority() {
  // Real-time, below the kernel's own threads and at or below what the
  // limit allows (a privileged process may take any).
  rlimit limit{};
  const int most = sched_get_priority_max(SCHED_FIFO);
  int level = std::min(most, 50);
  if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur > 0)
    level = std::min<int>(level, static_cast<int>(limit.rlim_cur));
  sched_param param{};
  for (const int l : {level, 1}) {
    param.sched_priority = l;
    if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0)
      return;
  }
  // Else the lowest niceness allowed, for this thread alone.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  for (int nice = -20; nice < 0; ++nice)
    if (::setpriority(PRIO_PROCESS, tid, nice) == 0) return;
}

}  // namespace platform
