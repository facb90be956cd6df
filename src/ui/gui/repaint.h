// The repaint scheduler: what the GUI wants of the next frame. Nothing asked means the window
// sleeps until input arrives (the event loop waits without a timeout), so an idle window
// costs no CPU.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace quoril {

class RepaintScheduler {
 public:
  using Duration = std::chrono::nanoseconds;

  void request_now() { request_after(Duration::zero()); }
  void request_after(Duration delay) {
    if (delay < Duration::zero()) delay = Duration::zero();
    wanted_ = wanted_ ? std::min(*wanted_, delay) : delay;
  }
  // The toolkit settles hover, popups and sizes over a few frames after a change.
  void request_settle_frames(int frames) { settle_ = std::max(settle_, frames); }

  // The delay for the next frame, and a fresh start for the frame after it.
  std::optional<Duration> take() {
    std::optional<Duration> out = wanted_;
    if (settle_ > 0) {
      --settle_;
      out = Duration::zero();
    }
    wanted_.reset();
    return out;
  }
  bool pending() const { return wanted_.has_value() || settle_ > 0; }

 private:
  std::optional<Duration> wanted_;
  int settle_ = 0;
};

}  // namespace quoril
