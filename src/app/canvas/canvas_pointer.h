// One pointer sample for the canvas, whether it came from the mouse or the tablet pen, and
// the mouse tracker that turns mouse buttons and motion into samples. Pen and mouse samples
// share one time base: seconds on the input clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/window_event.h"

namespace quoril {

inline constexpr std::uint8_t kPointerDown = 0;
inline constexpr std::uint8_t kPointerMoved = 1;
inline constexpr std::uint8_t kPointerUp = 2;

struct CanvasPointerEvent {
  double x = 0, y = 0;  // device pixels of the main window's content, origin top left
  double time = 0;      // seconds on the input clock
  std::uint32_t device = 0;  // the pen's interned device name (pen_device_of), 0 for the mouse
  float pressure = 0;
  float tilt_x = 0, tilt_y = 0;
  std::uint16_t pen_id = 0;
  std::uint8_t phase = kPointerMoved;
  std::uint8_t pen = 0;    // 1 for pen input
  std::uint8_t hover = 0;  // 1 when only the hover position moves
  bool operator==(const CanvasPointerEvent&) const = default;
};

// A sample's time (seconds on the input clock, the monotonic clock) as an instant of that
// clock; a sample that carries no time (0) is taken as made now.
std::chrono::steady_clock::time_point pointer_sample_instant(double time);

struct MouseTracker {
  double x = 0, y = 0;
  bool pressed = false;  // the left button is down
};

// A press (pressure 1) or release (pressure 0) sample of the left button at the tracker's
// position; none for other buttons, which leave the tracker alone.
std::optional<CanvasPointerEvent> mouse_button_sample(MouseTracker& tracker, const MouseButton& button,
                                                      bool released, double now_seconds);
// Moves the tracker; a sample only while the left button is down.
std::optional<CanvasPointerEvent> mouse_motion_sample(MouseTracker& tracker, double x, double y,
                                                      double now_seconds);

}  // namespace quoril
