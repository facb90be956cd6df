#include "app/canvas/canvas_pointer.h"

namespace quoril {

std::chrono::steady_clock::time_point pointer_sample_instant(double time) {
  using Clock = std::chrono::steady_clock;
  if (!(time > 0) || !(time < 1e12)) return Clock::now();
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(time)));
}

std::optional<CanvasPointerEvent> mouse_button_sample(MouseTracker& tracker, const MouseButton& button,
                                                      bool released, double now_seconds) {
  if (button.kind != MouseButton::Kind::Left) return std::nullopt;
  tracker.pressed = !released;
  CanvasPointerEvent e;
  e.x = tracker.x;
  e.y = tracker.y;
  e.time = now_seconds;
  e.pressure = released ? 0.0f : 1.0f;
  e.phase = released ? kPointerUp : kPointerDown;
  return e;
}

std::optional<CanvasPointerEvent> mouse_motion_sample(MouseTracker& tracker, double x, double y,
                                                      double now_seconds) {
  tracker.x = x;
  tracker.y = y;
  if (!tracker.pressed) return std::nullopt;
  CanvasPointerEvent e;
  e.x = x;
  e.y = y;
  e.time = now_seconds;
  e.pressure = 1.0f;
  e.phase = kPointerMoved;
  return e;
}

}  // namespace quoril
