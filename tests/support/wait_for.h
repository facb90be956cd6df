// Waiting in a test for work handed to a worker (an export, a backup, a scan): polling until the
// state the test needs holds. The bound is for a hang, not a measure of speed: on a loaded
// machine the work takes many times longer than on an idle one, and a test that gave it a few
// seconds would fail there although nothing is wrong.
#pragma once

#include <chrono>
#include <thread>

namespace quoril::test {

inline constexpr std::chrono::seconds kHangBound{60};

// Calls `done` every `every` until it holds (it may poll itself: drain a result, run a frame's
// step); false once kHangBound has passed without it.
template <class F>
bool poll_until(F&& done, std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + kHangBound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

// The same bound for a loop that polls in its own way:
//   for (const test::HangDeadline deadline; still_running() && deadline.left();) { ... }
class HangDeadline {
 public:
  bool left() const { return std::chrono::steady_clock::now() < end_; }

 private:
  std::chrono::steady_clock::time_point end_ = std::chrono::steady_clock::now() + kHangBound;
};

}  // namespace quoril::test
