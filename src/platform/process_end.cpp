#include "platform/process_end.h"

#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "common/quit_record.h"

namespace quoril {

void ProcessEnd::arm(std::optional<std::chrono::milliseconds> teardown_budget) {
  armed_ = true;
  if (!teardown_budget) return;
  try {
    // Nothing is flushed from here: the main thread may hold a stream's lock mid-teardown,
    // and nothing the quit kept is in a stream.
    std::thread([budget = *teardown_budget] {
      std::this_thread::sleep_for(budget);
      record_quit_step("ended: teardown cut short");
      ::_exit(0);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the teardown runs unbounded, as it did before.
  }
}

ProcessEnd::~ProcessEnd() {
  if (!armed_) return;
  record_quit_step("ended: teardown finished");
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace quoril
