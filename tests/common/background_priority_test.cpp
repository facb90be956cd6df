#include "common/background_priority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <thread>

namespace quoril {
namespace {

int nice_of_this_thread() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

// The worker yields and the thread that started it keeps its priority: a nice value set through
// the process id would have lowered the window's thread too.
TEST(BackgroundPriority, OnlyTheCallingThreadYields) {
  const int before = nice_of_this_thread();
  int worker_before = 0, worker_after = 0;
  std::thread worker([&] {
    worker_before = nice_of_this_thread();
    lower_this_thread_priority();
    worker_after = nice_of_this_thread();
  });
  worker.join();
  EXPECT_EQ(worker_after, std::min(worker_before + 10, 19));
  EXPECT_EQ(nice_of_this_thread(), before);
}

// A worker started while playback has raised the window's threads took the raised value; it
// lowers itself from the value the window had, so it yields to the window once it is back.
TEST(BackgroundPriority, AWorkerStartedWhileTheWindowIsRaisedLowersFromTheWindowsOwnValue) {
  int worker_before = 0, worker_after = 0;
  std::thread worker([&] {
    worker_before = nice_of_this_thread();
    // As if the window had been at three steps above this thread before it was raised to it.
    set_window_priority_base(std::min(worker_before + 3, 9));
    lower_this_thread_priority();
    set_window_priority_base(INT_MIN);
    worker_after = nice_of_this_thread();
  });
  worker.join();
  EXPECT_EQ(worker_after, std::min(worker_before + 3, 9) + 10);
}

}  // namespace
}  // namespace quoril
