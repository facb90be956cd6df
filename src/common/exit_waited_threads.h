// Threads left to run on their own (an open's worker, a picture read ahead at the start) that the
// program's end still waits for, a while at most, so none is cut off inside the tile store or a
// library while static teardown runs. One count for the whole process, never destroyed.
#pragma once

#include <condition_variable>
#include <mutex>

namespace quoril {

struct ExitWaitedThreads {
  std::mutex lock;
  std::condition_variable ended;
  int running = 0;
};

// The count; its exit wait (10 s at most) is registered with atexit on first use.
ExitWaitedThreads& exit_waited_threads();

}  // namespace quoril
