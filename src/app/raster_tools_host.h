// The App's side of the raster tools beyond the brush: Fill Bucket clicks (queued at the
// press, applied at the next poll or settle point, one undo step each), the Free Transform
// session with its on-canvas frame, and the routes of their commands. The pure work lives in
// src/tools/; this adapter reads the document and settings, and writes tiles with undo.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/canvas_pointer.h"
#include "tools/tool_id.h"

namespace quoril {

struct App;
struct AppAction;
struct UiRect;

// A pointer event for a raster tool (Fill, Transform); false when the tool is not one of them.
bool raster_tool_event(App& app, ToolId tool, const CanvasPointerEvent& event);
// The per-frame step: queued fill clicks, then the transform preview where it changed.
void update_raster_tools(App& app);
// Before any edit that needs the document settled: queued fills, and an open transform commits.
void settle_raster_tools(App& app);
// Drops an open Transform or Mesh Warp session (the layer as before it) or a shape drag; true
// when one was open. Undo and Redo run it instead of stepping the history.
bool cancel_raster_tool_session(App& app);
// Applies every queued fill click, oldest first (per frame and before any edit that needs the
// document settled).
void process_fill_clicks(App& app);
// The frame of an open transform session over the canvas, and its handles.
void draw_raster_tool_overlay(App& app, const UiRect& canvas, std::vector<AppAction>& actions);
// Free Transform, Enclose and Fill, and tool selection when no other route takes it.
void register_raster_tool_routes(App& app);
// Lifts the active layer into a Free Transform that goes back to `return_to` when it ends.
void begin_transform_session(App& app, ToolId return_to);
// Under an open Free Transform, in canvas pixels: the middle of the box's horizontal extent
// at its lowest corner. None without one (a mesh warp has none).
std::optional<std::array<float, 2>> transform_box_anchor(const App& app);
// The tool of the open session (Transform or Mesh); none without one.
// The Transform aspect lock (the action bar's Lock toggle).
bool transform_aspect_locked(const App& app);
std::optional<ToolId> open_transform_session(const App& app);
// The open Free Transform's numbers: scale x and y in percent, angle in degrees, offset x and
// y in canvas pixels; none without one.
std::optional<std::array<float, 5>> transform_session_numbers(const App& app);
// Typed numbers (0 scale x %, 1 scale y %, 2 angle, 3 offset x, 4 offset y; Free mode only)
// and the mode (Free, Distort, Perspective, Skew) into the open Free Transform; false when
// there is none or it refused.
bool set_transform_session_number(App& app, std::uint32_t field, float value);
bool set_transform_session_mode(App& app, std::uint8_t mode);
// Keys for an open transform session (Enter commits, Escape cancels); true when taken.
bool raster_tool_key(App& app, std::string_view code);

}  // namespace quoril
