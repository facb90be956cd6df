// What the windowing layer hands the program's one event handler on every pass of the loop,
// and how the loop waits between passes.
//
// A pass is: IterationStart (why the loop woke), the window events of that wake-up,
// AppEventsReady (the handler drains the application-event channel), one RedrawDue per window
// whose redraw was requested, then BeforeWait, where the handler chooses the LoopMode. The
// loop never polls: it sleeps until an input event, a wake-up from another thread or the
// one deadline of SleepUntil.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

#include "platform/window_event.h"

namespace quoril {

using Instant = std::chrono::steady_clock::time_point;

struct WakeStartup {
  bool operator==(const WakeStartup&) const = default;
};
// The loop waited for a deadline and the deadline has passed.
struct WakeDeadlineReached {
  Instant start;
  Instant requested;
  bool operator==(const WakeDeadlineReached&) const = default;
};
// Something woke the loop before its deadline, or while it waited without one.
struct WakeSleepInterrupted {
  Instant start;
  std::optional<Instant> requested;
  bool operator==(const WakeSleepInterrupted&) const = default;
};
using WakeReason = std::variant<WakeStartup, WakeDeadlineReached, WakeSleepInterrupted>;

// How the loop waits after a pass: until woken (no deadline), or until an instant.
struct LoopMode {
  std::optional<Instant> until;
  static LoopMode sleep() { return {}; }
  static LoopMode sleep_until(Instant t) { return {t}; }
  bool operator==(const LoopMode&) const = default;
};

namespace loop_event {
struct IterationStart {
  WakeReason reason;
};
struct Window {
  WindowKey window;
  WindowEvent event;
};
struct AppEventsReady {};
struct Ready {};
struct BeforeWait {};
struct Exiting {};
}  // namespace loop_event

using LoopEvent = std::variant<loop_event::IterationStart, loop_event::Window,
                               loop_event::AppEventsReady, loop_event::Ready,
                               loop_event::BeforeWait, loop_event::Exiting>;

}  // namespace quoril
