// The separate Reference window: the reference board popped out of the dock into a second
// window of its own (its own interface context and surface on the App's GL context), opened,
// brought to the front and closed on the App's requests, placed from the stored geometry, and
// its board drawn there. When it cannot open, the board stays in the panel with a notice.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace quoril {

struct App;
struct AppShell;
class EventLoop;
struct ReferencePopoutGeometry;

struct ReferenceWindow;
struct ReferenceWindowDeleter {
  void operator()(ReferenceWindow* window) const;
};
using ReferenceWindowPtr = std::unique_ptr<ReferenceWindow, ReferenceWindowDeleter>;

// Where a new Reference window goes and how large it is (pixels); none leaves it to the
// window system.
struct ReferencePlacement {
  std::optional<PixelPoint> position;
  std::optional<PixelSize> size;
  bool operator==(const ReferencePlacement&) const = default;
};
// `at_point`: opened at a point of the main window (`point` in points over its content,
// `main_origin` its content's top-left in pixels when known, `scale` its pixels per point).
// Otherwise the stored geometry is kept on the display that holds its centre, else the
// window is 900 x 700 at most, centred on the primary display.
ReferencePlacement reference_window_placement(bool at_point, std::pair<float, float> point,
                                              std::optional<PixelPoint> main_origin, double scale,
                                              const std::optional<ReferencePopoutGeometry>& stored,
                                              const std::vector<DisplayRef>& displays,
                                              const std::optional<DisplayRef>& primary);

// Applies the App's pending request, then forwards a pending redraw of the window.
void open_reference_window(AppShell& shell, EventLoop& loop);
// An event of a window other than the main one: true when it was the Reference window's.
bool handle_reference_window_event(AppShell& shell, EventLoop& loop, WindowKey window, const WindowEvent& event);
// The window is open.
bool reference_window_open(const AppShell& shell);
// While the window is open: its outer frame becomes the preferences' Reference window
// geometry, so that a quit with the window open brings it back where it was.
void capture_reference_window_geometry(App& app);

}  // namespace quoril
