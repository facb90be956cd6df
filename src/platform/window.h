// Top-level windows on SDL2, made from a WindowConfig, and the operations the program uses
// on them through a WindowRef.
//
// A WindowRef may be used from any thread; every operation runs on the loop's main thread
// (directly there, otherwise queued and waited for). A thread that calls one blocks until
// the main thread has run it, so the main thread must never wait for such a thread.
// request_window_redraw never blocks. Positions and sizes in pixels are device pixels;
// points are pixels divided by the window's scale (1 on X11).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/window_event.h"

struct SDL_Window;

namespace quoril {

class EventLoop;
class SdlEventTranslator;

struct PixelSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const PixelSize&) const = default;
};
struct PointSize {
  double width = 0, height = 0;
};
using WindowSize = std::variant<PixelSize, PointSize>;

struct PixelPoint {
  std::int32_t x = 0, y = 0;
  bool operator==(const PixelPoint&) const = default;
};
struct PointPoint {
  double x = 0, y = 0;
};
using WindowPoint = std::variant<PixelPoint, PointPoint>;

// Points to pixels: rounded half away from zero, clamped to the type; NaN gives 0.
std::uint32_t points_to_pixels_u32(double points, double scale);
std::int32_t points_to_pixels_i32(double points, double scale);

enum class StackLevel : std::uint8_t { Bottom, Normal, Top };

// A display, named by its connector name and bounds (SDL has no stable display id). The
// bounds are in pixels, as X11 gives them: no scale stands between points and pixels there.
struct DisplayRef {
  std::string name;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool operator==(const DisplayRef&) const = default;
};

// Fullscreen is borderless (desktop-sized) on a display; none means the window's own.
struct FullscreenMode {
  std::optional<DisplayRef> display;
  bool operator==(const FullscreenMode&) const = default;
};

enum class TitleButtons : std::uint8_t { Close = 1, Minimize = 2, Maximize = 4 };

// The attributes a window is created from. Attributes X11 window managers decide alone
// (blur, shadows, title bar looks, tab groups) have no field here.
struct WindowConfig {
  std::string title = "fenra window";
  std::optional<WindowSize> content_size;  // none: 800 x 600 points
  std::optional<WindowSize> min_content_size;
  std::optional<WindowSize> max_content_size;
  std::optional<WindowPoint> origin;  // none: centred
  bool resizable = true;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  StackLevel stacking = StackLevel::Normal;
  bool take_focus = true;
  std::uint8_t cursor = 0;  // CursorShape
  std::optional<FullscreenMode> fullscreen;
};

struct WindowCreateError {
  std::string file;
  std::uint32_t line = 0;
  std::string message;
  std::string text() const;  // "os error at {}:{}: {}"
};

struct WindowHandle;
using WindowRef = std::shared_ptr<WindowHandle>;

// Main thread, inside the running loop. The window is an OpenGL-capable SDL window.
std::expected<WindowRef, WindowCreateError> create_window(EventLoop& loop, SdlEventTranslator& translator,
                                                          WindowConfig config);

SDL_Window* sdl_window_of(const WindowRef& window);
WindowKey window_id(const WindowRef& window);
PixelSize window_inner_size(const WindowRef& window);
PixelSize window_outer_frame(const WindowRef& window);
PixelPoint window_content_position(const WindowRef& window);
PixelPoint window_frame_position(const WindowRef& window);
void set_window_content_size(const WindowRef& window, WindowSize size);
double window_scale_factor(const WindowRef& window);
bool window_is_visible(const WindowRef& window);
bool window_is_minimized(const WindowRef& window);
bool window_has_focus(const WindowRef& window);
void show_window(const WindowRef& window);
void focus_window(const WindowRef& window);
void restore_minimized_window(const WindowRef& window);
// Informational (true) flashes briefly; critical (false) until the window is focused.
void request_window_attention(const WindowRef& window, bool informational);
void set_window_title(const WindowRef& window, const std::string& title);
void set_window_maximized(const WindowRef& window, bool maximized);
void request_window_redraw(const WindowRef& window);
void set_text_input_allowed(const WindowRef& window, bool allowed);
// The pointer's position over the window's content in pixels; none when the pointer is
// not over the window.
std::optional<std::pair<double, double>> pointer_position_in_window(const WindowRef& window);

std::optional<FullscreenMode> window_fullscreen_state(const WindowRef& window);
void set_window_fullscreen(const WindowRef& window, std::optional<FullscreenMode> request);

std::vector<DisplayRef> active_displays();
std::optional<DisplayRef> primary_display();

// Cursor shapes are the 34 CSS cursor keywords from default (0) to zoom-out (33), then none
// (34, the pointer hidden); any other value shows the arrow.
void set_window_cursor(const WindowRef& window, std::uint8_t shape);
void set_cursor_visible(const WindowRef& window, bool visible);

}  // namespace quoril
