// The application state that the event-loop handler works on. It is absent until the first
// Ready event builds it (resume_app); every step that needs it is skipped before then.
//
// The services of the tools and canvas view reach App through CanvasInput, which the tool
// layer implements; until one is installed, canvas input is dropped.
#pragma once

#include <cstdint>
#include <memory>

#include "app/canvas_pointer.h"
#include "app/playback.h"
#include "app/ui_host.h"
#include "platform/window.h"

namespace quoril {

namespace gpu {
class Device;
class Surface;
}  // namespace gpu

// What window event handling asks of the tools and the canvas view.
class CanvasInput {
 public:
  virtual ~CanvasInput() = default;
  virtual void route_canvas_pointer_event(const CanvasPointerEvent& event) = 0;
  virtual void dispatch_tool_event(const CanvasPointerEvent& event) = 0;
  virtual void update_pointer_hover(double x, double y) = 0;
  virtual void clear_hover() = 0;
  virtual bool pointer_blocked_from_canvas(double x, double y) = 0;
  virtual void zoom_view_about_point(double factor, double x, double y) = 0;
  virtual void pan_view_by(double dx, double dy) = 0;
  virtual void rotate_view_by(double radians) = 0;
  // Zoom 1, no pan, and the canvas quad uploaded again.
  virtual void reset_view() = 0;
  virtual void resize_canvas_view(std::uint32_t width, std::uint32_t height) = 0;
};

struct App {
  WindowRef main_window;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Surface> surface;
  std::unique_ptr<CanvasInput> canvas;
  UiHostPtr ui;  // the window's interface (app/ui_host.h)
  std::unique_ptr<PlaybackHost> playback;  // the timeline, once documents have one
  std::optional<Instant> last_step_at;     // of playback

  // Copies of the shell's drag state that the canvas cursor reads.
  bool space_held = false;
  bool pan_drag = false;
  bool zoom_drag = false;
  // 1 Shift alone, 2 Control or Alt without Shift, 3 Shift with Control or Alt, 255 none.
  std::uint8_t modifier_mode = 255;
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool pointer_capture = false;
  bool precise_cursor = false;
  bool view_changed = false;

  bool document_open = false;
  bool book_open = false;
};

}  // namespace quoril
