// The touch-and-hold gesture on the canvas: one finger that goes down and stays within a few
// pixels for the long-press time starts a colour sample that then follows it until it lifts.
// A finger that moves away first, a second finger or a taken-back touch is no hold; nothing
// starts again until every finger has lifted. Pure state: the App feeds the touch reports and
// the clock, and runs the sample the answers ask for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace quoril {

// The long press of the touch screen, as the layers list uses it.
inline constexpr double kTouchHoldSeconds = 0.45;
// How far (window pixels) a held finger may drift before it counts as moving.
inline constexpr double kTouchHoldSlop = 6.0;

using TouchPoint = std::array<double, 2>;

struct TouchHold {
  std::optional<TouchPoint> down_at;  // where the finger went down
  double down_time = 0;               // seconds
  TouchPoint at{};                    // where the finger is now
  bool sampling = false;              // the hold completed: the sample follows the finger
  bool spent = false;                 // no hold until every finger has lifted
};

enum class TouchHoldStep : std::uint8_t {
  None,
  Move,    // the sample follows the finger to `at`
  Lift,    // the last move to `at`, then the sample ends
  Cancel,  // the sample ends without a last move
};

// A touch report: the number of fingers down, whether the system took the touch back, and
// where the first finger is.
TouchHoldStep touch_hold_report(TouchHold& h, std::uint32_t fingers, bool cancelled,
                                const std::optional<TouchPoint>& first, double now);
// True once, when a still finger has been down for the long-press time; the caller starts the
// sample then (and calls touch_hold_started), or gives the hold up (touch_hold_give_up).
bool touch_hold_due(const TouchHold& h, double now);
void touch_hold_started(TouchHold& h);
void touch_hold_give_up(TouchHold& h);
// Seconds until the hold is due, for a timed frame; none when no hold waits.
std::optional<double> touch_hold_wait(const TouchHold& h, double now);

}  // namespace quoril
