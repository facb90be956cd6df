// How the window's process ends once its quit is decided. By then every save, backup and
// export the quit waits for is on disk and the preferences are written; what the teardown
// still does is hand memory, threads, the GPU context and the display connection back, which
// the system does at once for an ended process. Under load that teardown (joining workers
// that composite frames or read a document nobody will see, Mesa closing its context) took
// seconds, and the exit itself waited up to 10 s for a cancelled open to finish reading.
//
// So the end is bounded: a watch armed when the event loop ends ends the process when the
// teardown overruns its time, and a teardown that finishes ends the process without the exit
// handlers and static destructors, which only wait for such workers.
#pragma once

#include <chrono>
#include <optional>

namespace quoril {

class ProcessEnd {
 public:
  ProcessEnd() = default;
  ProcessEnd(const ProcessEnd&) = delete;
  ProcessEnd& operator=(const ProcessEnd&) = delete;
  // When armed: standard streams flushed, then the process ends with status 0 at once.
  ~ProcessEnd();

  // The loop has ended on a decided quit. With a time, the process also ends that long from
  // now, wherever the teardown is; without one (work that finishes in the teardown and must
  // reach the disk, such as an image export) the teardown takes as long as it takes.
  void arm(std::optional<std::chrono::milliseconds> teardown_budget);
  bool armed() const { return armed_; }

 private:
  bool armed_ = false;
};

}  // namespace quoril
