// A loop driver on a virtual clock: the loop's sleeps advance the clock instead of waiting,
// and scripted steps play the role of native input arriving while it sleeps.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/event_loop.h"

namespace quoril::testing {

class ScriptedLoopDriver final : public LoopDriver {
 public:
  struct Step {
    std::chrono::nanoseconds after;              // how long into the sleep it arrives
    std::function<void(EventLoop&)> deliver;     // runs while the loop pumps input
  };

  Instant clock = Instant{} + std::chrono::hours(1);
  std::deque<Step> script;
  std::vector<std::optional<Instant>> waits;  // the deadline of every sleep

  Instant now() override { return clock; }

  void wait(std::optional<Instant> deadline) override {
    waits.push_back(deadline);
    if (wakes_.exchange(0) > 0) return;
    if (!script.empty()) {
      // A step already there when the loop looks is read at once, as a real loop's look at
      // its queue finds it, also when the deadline passed while the handler ran (a long
      // frame): the loop never counts input as read up to a time it has not read.
      const Instant at = clock + script.front().after;
      if (!deadline || at < *deadline || at <= clock) {
        clock = at;
        input_ready_ = true;
        return;
      }
    }
    if (!deadline) throw std::runtime_error("the loop would sleep forever with nothing scripted");
    if (*deadline > clock) clock = *deadline;
    read_until = clock;  // slept to the deadline with no input
  }

  void pump(EventLoop& loop) override {
    if (!input_ready_) return;
    input_ready_ = false;
    Step step = std::move(script.front());
    script.pop_front();
    const Instant arrived = clock;
    step.deliver(loop);
    read_until = arrived;  // the step's input is read; what the handler's time costs is not
  }

  void wake() override { ++wakes_; }
  std::optional<Instant> input_read_until() override { return read_until; }
  std::optional<Instant> read_until;

 private:
  std::atomic<int> wakes_{0};
  bool input_ready_ = false;
};

}  // namespace quoril::testing
