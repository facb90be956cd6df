// The App's side of the raster tools beyond the brush: Fill Bucket clicks (queued at the
// press, applied at the next poll or settle point, one undo step each), the Free Transform
// session with its on-canvas frame (its preview resampled on a worker), and the routes of
// their commands. The pure work lives in src/tools/; this adapter reads the document and
// settings, and writes tiles with undo.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/app_parts.h"
#include "app/canvas/canvas_pointer.h"
#include "tiles/tile_store.h"  // GpuTileError
#include "tools/fill/fill_region.h"  // RegionBounds
#include "ui/pointer_shape.h"
#include "tools/histogram/layer_histogram.h"
#include "tools/tool_id.h"
#include "brush/curve_pieces.h"  // Vec2

namespace quoril {

struct App;
struct AppAction;
struct Layer;
struct UiRect;

// Whether the layer's pixels are drawn from vector data (strokes, graphics, text), which a raster
// tool would have to rasterize first.
bool drawn_from_vectors(const Layer& layer);

// A pointer event for a raster tool (Fill, Transform); false when the tool is not one of them.
bool raster_tool_event(App& app, ToolId tool, const CanvasPointerEvent& event);
// The per-frame step: queued fill clicks, then the transform preview where it changed.
void update_raster_tools(App& app);
// Before any edit that needs the document settled: queued fills, and an open transform commits.
void settle_raster_tools(App& app);
// Drops an open Transform or Mesh Warp session (the layer as before it) or a shape drag; true
// when one was open. Undo and Redo run it instead of stepping the history.
bool cancel_raster_tool_session(App& app);
// Applies every queued fill click, oldest first, waiting for each (before any edit that needs
// the document settled).
void process_fill_clicks(ToolsPart& app);
// Per frame: merges a fill the worker finished, then starts the next queued click on the
// worker, so a large fill never holds the window.
void poll_fill_clicks(ToolsPart& app);
// Escape while a fill runs or waits: drops it and the queued clicks; true when there was one.
bool cancel_fill(ToolsPart& app);
// The fill's worker has finished and its result waits for the next frame to merge it.
bool fill_landed(const ToolsPart& app);
// How long the running fill has taken so far; none when none runs (or it has finished).
std::optional<float> fill_running_seconds(const ToolsPart& app);
// How long an Enter has waited for a transform preview still resampling; none when none waits.
std::optional<float> transform_commit_waiting_seconds(const ToolsPart& app);
// Work on a worker thread that the event loop polls for (a fill, a transform preview).
bool raster_tools_working(const ToolsPart& app);
// A frame is due for that work: it finished, or its busy state is showing.
bool raster_tools_want_frame(const ToolsPart& app);
// The frame of an open transform session over the canvas, and its handles.
void draw_raster_tool_overlay(App& app, const UiRect& canvas, std::vector<AppAction>& actions);
// Free Transform, Enclose and Fill, and tool selection when no other route takes it.
void register_raster_tool_routes(App& app);
// Lifts the active layer into a Free Transform that goes back to `return_to` when it ends.
void begin_transform_session(App& app, ToolId return_to);
// A notice or status line whose title and text are localisation keys, in the interface language.
void show_notice_keys(AppCore& app, std::string_view title_key, std::string_view text_key);
void show_status_keys(AppCore& app, std::string_view title_key, std::string_view text_key, bool warning);
// A Mesh Warp grid's points per side: 3 to 9, an even count rounded up to the odd above.
std::uint64_t mesh_warp_density(std::uint64_t count);
// Under an open Free Transform, in canvas pixels: the middle of the box's horizontal extent
// at its lowest corner. None without one (a mesh warp has none).
std::optional<std::array<float, 2>> transform_box_anchor(const ToolsPart& app);
// The tool of the open session (Transform or Mesh); none without one.
// The Transform aspect lock (the action bar's Lock toggle).
bool transform_aspect_locked(const ToolsPart& app);
std::optional<ToolId> open_transform_session(const ToolsPart& app);
// The pointer over the open session's handles at a window point: a resize arrow along a
// corner's screen direction, Grab over the rotation handle or a mesh point; none elsewhere.
std::optional<PointerShape> transform_handle_cursor(const ToolsPart& app, double x, double y);
// The open Free Transform's numbers: scale x and y in percent, angle in degrees, offset x and
// y in canvas pixels; none without one.
std::optional<std::array<float, 5>> transform_session_numbers(const ToolsPart& app);
// Typed numbers (0 scale x %, 1 scale y %, 2 angle, 3 offset x, 4 offset y; Free mode only)
// and the mode (Free, Distort, Perspective, Skew) into the open Free Transform; false when
// there is none or it refused.
bool set_transform_session_number(ToolsPart& app, std::uint32_t field, float value);
bool set_transform_session_mode(ToolsPart& app, std::uint8_t mode);
// Keys for an open transform session (Enter commits, Escape cancels); true when taken.
bool raster_tool_key(App& app, std::string_view code);

// ---- the Crop tool (crop_host.cpp)

bool crop_tool_event(ToolsPart& app, const CanvasPointerEvent& event);
// Per frame with the canvas tool now and before: entering the tool, or a canvas of another
// size, frames the whole canvas; any other tool has no box.
void update_crop_box(ToolsPart& app, ToolId tool, ToolId previous);
// The box frames the whole canvas as it is now (an Undo or a Book page drops an edited box).
void frame_whole_canvas_for_crop(ToolsPart& app);
// Resizes the canvas to the box (one undo step); refused while a Book is open. The box then
// frames the whole canvas.
void apply_crop(App& app);
// Enter applies, Escape resets the box; true when taken.
bool crop_key(App& app, std::string_view code);
// The box, its thirds and handles (inside the canvas overlay), and the Apply / Cancel toolbar.
void draw_crop_overlay(ToolsPart& app);
void draw_crop_toolbar(ToolsPart& app, std::vector<AppAction>& actions);
// The raster tools' floating windows: the crop toolbar, and the busy state of a long fill.
void draw_raster_tool_windows(ToolsPart& app, std::vector<AppAction>& actions);
// Apply, Cancel and Crop to Selection.
void register_crop_routes(App& app);

// Window pixels per canvas pixel, and a canvas point in window pixels (none without a view).
float canvas_view_scale(const CanvasPart& app);
std::optional<Vec2> canvas_point_to_window(const CanvasPart& app, Vec2 p);
// Merges a straight RGBA patch into the active layer (or its mask while the mask is edited),
// inside the selection, as one undo step; false when nothing could be committed.
bool commit_raster_patch(ToolsPart& app, const RegionBounds& rect, std::span<const std::uint8_t> rgba);
// The paper base (the bottom layer) is never filled or drawn on: with it active and its mask
// not the target, a new empty raster layer is first added directly above it and made active,
// its addition one undo step. True when a layer was added.
bool add_paint_layer_above_paper(DocumentsPart& app);

}  // namespace quoril
