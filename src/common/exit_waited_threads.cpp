#include "common/exit_waited_threads.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "common/quit_record.h"

namespace quoril {

ExitWaitedThreads& exit_waited_threads() {
  static ExitWaitedThreads* threads = [] {
    auto* t = new ExitWaitedThreads;  // never destroyed: the exit wait runs after static teardown began
    std::atexit([] {
      ExitWaitedThreads& e = exit_waited_threads();
      std::unique_lock hold(e.lock);
      if (e.running > 0) record_quit_step("waited: " + std::to_string(e.running) + " worker(s) at exit");
      e.ended.wait_for(hold, std::chrono::seconds(10), [&] { return e.running == 0; });
    });
    return t;
  }();
  return *threads;
}

}  // namespace quoril
