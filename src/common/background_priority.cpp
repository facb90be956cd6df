#include "common/background_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>

namespace quoril {

namespace {

std::atomic<int> window_base{INT_MIN};

}  // namespace

void set_window_priority_base(int base) { window_base.store(base); }

int window_priority_base() { return window_base.load(); }

void lower_this_thread_priority() {
  // On Linux a nice value belongs to one thread, named by its thread id.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (now == -1 && errno != 0) return;
  (void)::setpriority(PRIO_PROCESS, tid, std::min(std::max(now, window_priority_base()) + 10, 19));
}

}  // namespace quoril
