// Whether a task handed to a pool has ended, known apart from the pool's own wait: short of
// memory that wait can throw while the task is still queued or running, and whoever owns what
// the task writes must not free it then. The task starts with `begin()` and runs its body only
// when that says so, and calls `end()` as its last touch of anything the owner frees; before
// freeing, the owner calls `settle()`, which either takes a task not started yet off (it will
// then touch nothing) or waits for the running one to end.
//
// Held through a shared_ptr by the task and its owner: the task's last touch is of this.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quoril {

class TaskEnd {
 public:
  // The owner, before handing the task to the pool.
  void queue() {
    std::lock_guard hold(lock_);
    state_ = State::Queued;
  }
  // The task, first: false when the owner has given up on it (its memory may be gone).
  [[nodiscard]] bool begin() {
    std::lock_guard hold(lock_);
    if (state_ == State::Abandoned) return false;
    state_ = State::Running;
    return true;
  }
  // The task, last.
  void end() {
    {
      std::lock_guard hold(lock_);
      state_ = State::Idle;
    }
    ended_.notify_all();
  }
  // The owner, after the pool's wait returned: the task ran or was cancelled unstarted.
  void waited() {
    std::lock_guard hold(lock_);
    state_ = State::Idle;
  }
  // The owner, before freeing what the task uses: false when the task had not started and never
  // will (it may still sit in the pool's queue, which then must outlive it), true once no task
  // is running.
  bool settle() {
    std::unique_lock hold(lock_);
    if (state_ == State::Queued) {
      state_ = State::Abandoned;
      return false;
    }
    ++settling_;
    ended_.wait(hold, [&] { return state_ != State::Running; });
    --settling_;
    return state_ != State::Abandoned;
  }
  // Owners waiting in settle() now (for tests).
  int settling() {
    std::lock_guard hold(lock_);
    return settling_;
  }

 private:
  enum class State : std::uint8_t { Idle, Queued, Running, Abandoned };
  std::mutex lock_;
  std::condition_variable ended_;
  State state_ = State::Idle;
  int settling_ = 0;
};

}  // namespace quoril
