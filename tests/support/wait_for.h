// Waiting in a test for work handed to a worker (an export, a backup, a scan): polling until the
// state the test needs holds. The bound is for a hang, not a measure of speed: on a loaded
// machine the work takes many times longer than on an idle one, and a test that gave it a few
// seconds would fail there although nothing is wrong.
#pragma once

#include <chrono>
#include <cstdint>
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

// The bound for a loop whose work gets on in steps (tiles composited a few a frame): a hang is
// kHangBound without a step, however long the steps take together. A first frame held up on a
// loaded machine (its pipelines compiled, its tiles read from a busy disk) can outlast the
// bound by itself, and a bound on the whole loop then gave up on work that was getting on.
//   for (test::StepDeadline deadline; work_left() != 0 && deadline.left(work_left());) { ... }
class StepDeadline {
 public:
  // `to_do` is what is left of the work; the bound starts again whenever it is less than ever.
  bool left(std::uint64_t to_do) {
    const auto now = std::chrono::steady_clock::now();
    if (to_do < fewest_) {
      fewest_ = to_do;
      end_ = now + kHangBound;
    }
    return now < end_;
  }

 private:
  std::uint64_t fewest_ = ~std::uint64_t{0};
  std::chrono::steady_clock::time_point end_ = std::chrono::steady_clock::now() + kHangBound;
};

}  // namespace quoril::test
