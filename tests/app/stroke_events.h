// Pointer events for driving the canvas input of a headless App, and the frames it takes for
// a stroke's merge to land.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "app/app_fixture.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"

namespace quoril::test {

inline CanvasPointerEvent stroke_pointer(std::uint8_t phase, double x, double y) {
  CanvasPointerEvent e;
  e.phase = phase;
  e.x = x;
  e.y = y;
  e.pressure = 1.0f;
  e.time = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return e;
}

// Runs the canvas's paint updates, as frames would, until `done` (at most kHangLimit).
template <typename F>
bool paint_frames_until(App& app, F done) {
  const auto limit = std::chrono::steady_clock::now() + kHangLimit;
  while (!done() && std::chrono::steady_clock::now() < limit) {
    update_canvas_paint(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

}  // namespace quoril::test
