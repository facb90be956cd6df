#include "app/animation/playback_priority.h"

#include "common/background_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace quoril {

namespace {

// On Linux a nice value belongs to one thread, named by its thread id.
id_t this_thread_id() { return static_cast<id_t>(::syscall(SYS_gettid)); }

std::optional<int> nice_of(id_t tid) {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, tid);
  if (nice == -1 && errno != 0) return std::nullopt;
  return nice;
}

std::vector<id_t> process_threads() {
  std::vector<id_t> tids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const unsigned long tid = std::strtoul(name.c_str(), &end, 10);
    if (end != name.c_str() && *end == '\0') tids.push_back(static_cast<id_t>(tid));
  }
  return tids;
}

// The lowest nice value this user may give a thread without privileges (RLIMIT_NICE's soft
// limit n allows down to 20 - n).
int unprivileged_floor() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NICE, &limit) != 0) return 20;
  if (limit.rlim_cur == RLIM_INFINITY) return -20;
  return 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
}

}  // namespace

std::optional<RaisedPriority> raise_window_threads() {
  // A window run under another scheduling class (a real-time one) was placed there on purpose.
  if (::sched_getscheduler(0) != SCHED_OTHER) return std::nullopt;
  const id_t self = this_thread_id();
  const auto base = nice_of(self);
  if (!base) return std::nullopt;
  int target = std::max(*base - kPlaybackPriorityRaise, -20);
  if (target >= *base) return std::nullopt;
  if (::setpriority(PRIO_PROCESS, self, target) != 0) {
    if (errno != EACCES && errno != EPERM) return std::nullopt;
    target = std::max(target, unprivileged_floor());
    if (target >= *base || ::setpriority(PRIO_PROCESS, self, target) != 0) return std::nullopt;
  }
  set_window_priority_base(*base);
  for (const id_t tid : process_threads())
    if (tid != self && nice_of(tid) == *base) (void)::setpriority(PRIO_PROCESS, tid, target);
  return RaisedPriority{*base, target};
}

void restore_window_threads(const RaisedPriority& raised) {
  set_window_priority_base(INT_MIN);
  // Going back up is always allowed.
  for (const id_t tid : process_threads())
    if (nice_of(tid) == raised.raised) (void)::setpriority(PRIO_PROCESS, tid, raised.base);
}

RaisedWindowThreads::~RaisedWindowThreads() {
  if (raised) restore_window_threads(*raised);
}

void leave_raised_priority() {
  const int base = window_priority_base();
  if (base == INT_MIN) return;
  const id_t self = this_thread_id();
  if (const auto now = nice_of(self); now && *now < base) (void)::setpriority(PRIO_PROCESS, self, base);
}

}  // namespace quoril
