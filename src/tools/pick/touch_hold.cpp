/*
 * Runs the hold as a small state machine kept wholly in the caller's TouchHold: idle, waiting,
 * sampling or spent. Reports drive most changes, but time alone completes a hold, so the caller
 * must poll touch_hold_due and answer with touch_hold_started or touch_hold_give_up. A spent touch
 * becomes idle again on a report that has no fingers or is cancelled.
 */
#include "tools/pick/touch_hold.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

bool waiting(const TouchHold& h) { return h.down_at && !h.sampling && !h.spent; }

// Ends whatever the touch was doing; a running sample ends as `step` says.
TouchHoldStep end_touch(TouchHold& h, TouchHoldStep step, bool spent) {
  // Read before the reset below, so a plain tap ends as None rather than Lift.
  const bool sampled = h.sampling;
  h.down_at.reset();
  h.sampling = false;
  h.spent = spent;
  return sampled ? step : TouchHoldStep::None;
}

}  // namespace

TouchHoldStep touch_hold_report(TouchHold& h, std::uint32_t fingers, bool cancelled,
                                const std::optional<TouchPoint>& first, double now) {
  if (cancelled) return end_touch(h, TouchHoldStep::Cancel, false);
  if (fingers == 0) {
    if (first) h.at = *first;
    return end_touch(h, TouchHoldStep::Lift, false);
  }
  if (fingers > 1 || !first) return end_touch(h, TouchHoldStep::Cancel, true);  // a pinch is no hold
  h.at = *first;
  if (h.spent) return TouchHoldStep::None;
  if (!h.down_at) {
    h.down_at = *first;
    h.down_time = now;
    return TouchHoldStep::None;
  }
  if (h.sampling) return TouchHoldStep::Move;
  // Drift counts from the touch-down point, not the last report, so slow creeping adds up.
  if (std::hypot(h.at[0] - (*h.down_at)[0], h.at[1] - (*h.down_at)[1]) > kTouchHoldSlop) {
    h.down_at.reset();
    h.spent = true;  // a finger that moved first is scrolling or painting, not holding
  }
  return TouchHoldStep::None;
}

bool touch_hold_due(const TouchHold& h, double now) { return waiting(h) && now - h.down_time >= kTouchHoldSeconds; }

void touch_hold_started(TouchHold& h) {
  if (waiting(h)) h.sampling = true;
}

void touch_hold_give_up(TouchHold& h) {
  h.down_at.reset();
  h.sampling = false;
  h.spent = true;
}

std::optional<double> touch_hold_wait(const TouchHold& h, double now) {
  if (!waiting(h)) return std::nullopt;
  return std::max(kTouchHoldSeconds - (now - h.down_time), 0.0);
}

}  // namespace quoril
