// The raster tools' state in the App (fill clicks, the transform session, the Liquefy stroke,
// the Colorize hint being drawn, shape drags and the Crop tool's box), shared by the hosts of those tools in src/app/tools.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/app_parts.h"
#include "tools/crop/crop_box.h"
#include "tools/histogram/layer_histogram.h"
#include "tools/liquefy/liquefy_session.h"
#include "tools/shapes/comic_panel.h"
#include "tools/shapes/snap_session.h"
#include "tools/tool_id.h"
#include "tools/transform/live_layer_edit.h"
#include "tools/transform/mesh_warp.h"
#include "tools/transform/transform_geometry.h"
#include "tools/transform/transform_pass.h"

namespace quoril {

struct App;
struct FillJob;
struct ShapeBrushPreview;
struct TransformRenderJob;

// An open Free Transform: the layer's pixels lifted out, shown through the current mapping by
// rewriting the layer's tiles over the old and new bounds at each change (no undo), and made
// one undo step (the tiles before the session) at the commit.
struct TransformLive {
  LiveLayerEdit edit;
  ToolId tool = tool::kTransform;  // Transform or Mesh
  TransformSessionGeometry geo;
  TransformParams opened_at;       // the box as the session opened, for Reset
  MeshGrid mesh;                   // Mesh Warp: the grid at rest
  std::vector<Vec2> mesh_points;   // and as moved
  std::optional<std::size_t> mesh_drag;
  std::shared_ptr<const std::vector<std::uint8_t>> lifted;  // the source area, premultiplied
  TransformSource source;                                   // over `lifted`
  std::optional<PixelBox> last_bounds;
  bool rerender = true;
  std::shared_ptr<TransformRenderJob> render;  // the preview being resampled on a worker
  bool commit_pending = false;                 // committed once the running preview lands
  bool reopened = false;  // by Edit Transform, inside an undo group the commit closes or the cancel rolls back
  ToolId saved_tool = tool::kBrush;
  // Layer Move selects the whole canvas for its session only: the selection from before
  // (coverage and anchor) comes back when the session ends, committed or cancelled.
  struct KeptSelection {
    std::vector<std::uint8_t> plane;
    std::optional<std::pair<float, float>> anchor;
  };
  std::optional<KeptSelection> selection_after;
  // The session lifted what a selection held: the selection goes where the pixels went.
  bool moves_selection = false;
};

// The Panel tool between events: the selected panel of the document's list, the panel being
// drawn or the edit under way (with the list as it was at the press), and when the last style
// undo step was taken.
struct PanelToolSession {
  std::optional<std::size_t> selected;
  std::optional<PanelPoint> draw_start, draw_current;
  std::optional<PanelEditStart> edit;
  std::optional<std::vector<Panel>> before_edit;
  std::optional<std::chrono::steady_clock::time_point> undo_time;
  std::optional<PanelHandleHit> hover;  // the selected panel's handle under the pointer; none during a gesture
};

struct RasterToolsState {
  RasterToolsState() = default;
  RasterToolsState(const RasterToolsState&) = delete;
  RasterToolsState& operator=(const RasterToolsState&) = delete;
  // Waits for fill and transform workers still running, so none outlives the program's state.
  ~RasterToolsState();
  std::deque<std::array<std::uint64_t, 2>> fill_clicks;  // canvas pixels, oldest first
  std::shared_ptr<FillJob> fill_job;                     // the fill running on a worker
  std::vector<std::shared_ptr<FillJob>> dropped_fills;   // cancelled, their workers still running
  std::vector<std::shared_ptr<TransformRenderJob>> dropped_renders;  // of ended sessions, still running
  std::vector<std::uint8_t> fill_mask;                   // canvas-sized, reused by every fill
  // Wakes the event loop from a fill's worker as it finishes, so the result shows at once
  // while the window otherwise only redraws at the progress's pace. Any thread, never blocks.
  std::function<void()> wake_loop;
  std::vector<std::uint8_t> stroke;                      // canvas-sized straight RGBA scratch
  std::optional<TransformLive> transform;
  std::optional<LiquefySession> liquefy;  // the open Liquefy stroke
  std::optional<std::vector<std::array<float, 2>>> colorize_stroke;  // a Colorize hint being drawn, canvas pixels
  ToolId last_tool = tool::kBrush;  // the canvas tool at the previous frame
  // A Rectangle, Ellipse or Gradient drag: its tool, start and current canvas points.
  struct Drag {
    ToolId tool;
    Vec2 start, current;
  };
  std::optional<Drag> shape_drag;
  // Smart Shape: the hold watched during a painting stroke, and the shape it became, pending
  // until committed or dropped (with whether the current press was spent committing it).
  HoldRecorder hold;
  std::optional<SnapShapeSession> snapped;
  std::shared_ptr<ShapeBrushPreview> brush_preview;  // the pending shape or line drag as the brush paints it
  bool snapped_press_spent = false;
  bool aspect_locked = false;  // Transform scales proportionally, as with Shift held
  CropBox crop;
  // The histogram an adjustment dialog shows, for the layer id it was counted for.
  std::optional<std::pair<std::uint64_t, LayerHistogram>> histogram;
  PanelToolSession panels;
  // The canvas size the crop box was last fitted to.
  std::uint32_t crop_canvas_w = 0, crop_canvas_h = 0;
};

RasterToolsState& raster_tools_state(ToolsPart& app);

}  // namespace quoril
