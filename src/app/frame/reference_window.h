// The separate Reference window: the reference board popped out of the dock into a second
// window of its own (its own interface context and surface on the App's GL context), opened,
// brought to the front and closed on the App's requests, placed from the stored geometry, and
// its board drawn there. When it cannot open, the board stays in the panel with a notice.
#pragma once

#include "app/app_handles.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_parts.h"
#include "app/frame/frame_pacer.h"
#include "platform/window.h"

namespace quoril {

struct App;
struct AppShell;
class EventLoop;
struct ReferencePopoutGeometry;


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
// `quit_wait`: a quit waits for background work (the window then draws nothing).
bool handle_reference_window_event(AppShell& shell, EventLoop& loop, WindowKey window, const WindowEvent& event,
                                   bool quit_wait = false);
// Asks the open Reference window for its redraw; false when none is open.
bool request_reference_window_redraw(AppShell& shell, EventLoop& loop);
// The Reference window's pacer for one of its events: occlusion shows or hides it (a change
// forgets its timers and requests and leaves it dirty), every event but a redraw and a hiding
// marks it dirty; during a quit wait a redraw only answers the request and nothing goes on;
// while the pen's pressure is calibrated only the window's shape, focus, scale, appearance,
// occlusion and redraw events go on, the others dropping the held modifiers. False when the
// event goes no further.
bool pace_reference_event(FramePacer& pacer, const WindowEvent& event, bool quit_wait, bool calibrating,
                          std::uint32_t& modifiers);
// While the window is open: its outer frame becomes the preferences' Reference window
// geometry, so that a quit with the window open brings it back where it was.
void capture_reference_window_geometry(AppCore& app);

}  // namespace quoril
