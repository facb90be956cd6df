#include "app/tools/vector_mask_points.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <utility>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/layers_panel_state.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/tool_host.h"
#include "app/tools/vector_tools_state.h"
#include "canvas/cpu/vector_mask_raster.h"
#include "document/canvas_raster.h"
#include "document_commands/command_support.h"
#include "document_commands/mask_commands.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"
#include "ui/tools/tool_settings.h"
#include "tools/vector/direct_parts.h"
#include "vector/geometry/anchor_rules.h"
#include "vector/vector_mask.h"

namespace quoril {

struct VectorMaskPointsState {
  std::optional<std::uint64_t> layer;
  std::optional<bool> saved_paint_target;  // whether brushes painted the raster mask on entry
  std::optional<ToolId> tool_before;
  // A press on an anchor or handle: the path as it stood, the copy being dragged, and what
  // was taken. Each drag step starts again from the press-time anchor.
  struct Pending {
    VectorMask before;
    VectorMask live;
    VectorPoint press{};
    std::size_t subpath = 0;
    std::size_t anchor = 0;
    AnchorPart part = AnchorPart::Anchor;
    bool moved = false;
  };
  std::optional<Pending> pending;
  // The point the last press took (sub-path, anchor); a press on nothing clears it.
  std::optional<std::pair<std::size_t, std::size_t>> point;
};

namespace {

// Below this many view pixels from the press the pointer is still a click.
constexpr float kMaskDragStartPixels = 1.5f;
// How near (view pixels) a press must land to take an anchor or a handle, and how far a
// handle must stand out of its anchor to be taken (nearer, it would hide the anchor).
constexpr float kMaskPointReachPixels = 8.0f;
constexpr float kMaskHandleMinPixels = 4.0f;

VectorMaskPointsState& mask_points_state(ToolsPart& app) {
  if (!app.vector_mask_points) app.vector_mask_points = std::make_shared<VectorMaskPointsState>();
  return *app.vector_mask_points;
}

Layer* mask_layer_by_id(DocumentsPart& app, std::uint64_t id) {
  if (!app.live) return nullptr;
  DocumentLayers& doc = app.live->content.layers_state;
  const auto at = layer_index_of(doc, id);
  return at ? &doc.layers[*at] : nullptr;
}

ToolId active_tool_of(ToolsPart& app) { return app_tool_settings(app).active; }

// View pixels per canvas pixel.
float mask_view_zoom(const CanvasPart& app) {
  const auto t = vector_canvas_to_window(app);
  if (!t) return 1.0f;
  const float s = std::sqrt(std::fabs((*t)[0] * (*t)[3] - (*t)[1] * (*t)[2]));
  return std::isfinite(s) ? s : 1.0f;
}

// The effective mask of a vector-masked layer: the path's coverage, times the painted
// component when there is one and it is on. None when the path cannot be drawn.
std::optional<std::vector<std::uint8_t>> effective_mask_plane(LayerCommandContext& ctx, const Layer& layer,
                                                              const VectorMask& path) {
  auto plane = rasterize_vector_mask(path, ctx.width, ctx.height);
  if (!plane) return std::nullopt;
  if (layer.painted_mask && layer.painted_mask->enabled) {
    const auto painted = read_grid_mask_plane(ctx.tiles, layer.painted_mask->tiles, ctx.width, ctx.height);
    if (!painted || !multiply_mask_planes(*plane, *painted)) return std::nullopt;
  }
  return plane;
}

// Lands the dragged path: the raster mask is drawn again from it (keeping its on/off), one
// undo step holding the path and tiles it replaces.
void commit_vector_mask_edit(ToolsPart& app) {
  VectorMaskPointsState& st = mask_points_state(app);
  if (!st.pending || !st.layer) return st.pending.reset();
  VectorMaskPointsState::Pending pending = std::move(*st.pending);
  st.pending.reset();
  if (!pending.moved) return;
  const std::uint64_t layer_id = *st.layer;
  run_layer_command(app, [&](LayerCommandContext& ctx) {
    const auto at = layer_index_of(ctx.doc, layer_id);
    if (!at) return;
    Layer& layer = ctx.doc.layers[*at];
    if (!layer.vector_mask || !layer.mask) return;
    const auto plane = effective_mask_plane(ctx, layer, pending.live);
    if (!plane) return;
    auto old_tiles = snapshot_tiles_by_index(*ctx.tiles, layer.mask->tiles);
    if (!old_tiles) return;
    const bool enabled = layer.mask->enabled;
    push_undo_entry(ctx.history, VectorMaskEditEntry{layer.vector_mask, std::move(*old_tiles), layer.id,
                                                     static_cast<std::uint8_t>(enabled ? 1 : 0)});
    layer.mask = mask_tiles_from_coverage(ctx.tiles, *plane, ctx.width, ctx.height, enabled);
    layer.vector_mask = std::make_shared<VectorMask>(std::move(pending.live));
    ++ctx.doc.revision;
    command_support::invalidate(ctx);
  });
}

// The drag follows the pointer once it has left the press by 1.5 view pixels; each step is
// made from the press-time anchor so steps never pile up.
void drag_mask_point(CanvasPart& app, VectorMaskPointsState::Pending& p, VectorPoint pointer) {
  const float threshold = kMaskDragStartPixels / std::max(mask_view_zoom(app), 0.01f);
  if (!p.moved && std::hypot(pointer[0] - p.press[0], pointer[1] - p.press[1]) < threshold) return;
  p.moved = true;
  const auto& from = p.before.path.subpaths;
  if (p.subpath >= from.size() || p.anchor >= from[p.subpath].anchors.size()) return;
  auto& to = p.live.path.subpaths;
  if (p.subpath >= to.size() || p.anchor >= to[p.subpath].anchors.size()) return;
  to[p.subpath].anchors[p.anchor] = from[p.subpath].anchors[p.anchor];
  drag_anchor_part(p.live.path, p.subpath, p.anchor, p.part, pointer, app.alt ? BreakHandles::Yes : BreakHandles::No,
                   {});
}

// Back to the state before entry: the pending drag lands, the tool and paint target return.
void leave_vector_mask_editing(ToolsPart& app) {
  VectorMaskPointsState& st = mask_points_state(app);
  commit_vector_mask_edit(app);
  st.layer.reset();
  st.point.reset();
  const std::optional<ToolId> tool = std::exchange(st.tool_before, std::nullopt);
  const std::optional<bool> paint_target = std::exchange(st.saved_paint_target, std::nullopt);
  if (paint_target) set_layer_mask_editing(app, *paint_target);
  if (tool && *tool != tool::kDirectSelect && active_tool_of(app) == tool::kDirectSelect)
    run_app_action(app, make_action<ActionTag::SelectTool>(static_cast<std::uint8_t>(*tool)));
}

}  // namespace

bool vector_mask_points_active(const ToolsPart& app) {
  const VectorMaskPointsState* st = app.vector_mask_points.get();
  if (!st || !st->layer || !app.live) return false;
  const DocumentLayers& doc = app.live->content.layers_state;
  if (doc.active_layer >= doc.layers.size()) return false;
  const Layer& layer = doc.layers[doc.active_layer];
  return layer.id == *st->layer && layer.vector_mask && !layer.locked && app_active_tool(app) == tool::kDirectSelect;
}

std::optional<std::uint64_t> vector_mask_editing_layer(const ToolsPart& app) {
  return app.vector_mask_points ? app.vector_mask_points->layer : std::nullopt;
}

void set_vector_mask_editing(ToolsPart& app, bool on) {
  if (!on) {
    const VectorMaskPointsState* st = app.vector_mask_points.get();
    if (!st || (!st->layer && !st->pending && !st->tool_before && !st->saved_paint_target)) return;
    leave_vector_mask_editing(app);
    request_app_redraw(app);
    return;
  }
  if (!app.live) return;
  const DocumentLayers& doc = app.live->content.layers_state;
  if (doc.active_layer >= doc.layers.size()) return;
  const Layer& layer = doc.layers[doc.active_layer];
  if (!layer.vector_mask) return;
  if (layer.locked)
    return show_status_keys(app, "notice.vector_mask.locked.title", "notice.vector_mask.locked.text", true);
  const std::uint64_t id = layer.id;
  commit_vector_mask_edit(app);
  VectorMaskPointsState& st = mask_points_state(app);
  // Entering again for the same layer keeps what the first entry saved.
  if (st.layer != id) st.saved_paint_target = layer_mask_paint_switch(app);
  st.layer = id;
  st.pending.reset();
  st.point.reset();
  set_layer_mask_editing(app, false);
  const ToolId tool = active_tool_of(app);
  if (tool != tool::kDirectSelect) {
    st.tool_before = tool;
    run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kDirectSelect}));
  }
  request_app_redraw(app);
}

void end_vector_mask_editing_if_stale(ToolsPart& app) {
  if (!vector_mask_editing_layer(app) || vector_mask_points_active(app)) return;
  leave_vector_mask_editing(app);
  request_app_redraw(app);
}

void raster_mask_edited_directly(DocumentsPart& app, std::uint64_t layer_id) {
  if (!app.live || !convert_vector_mask_to_raster(app.live->content.layers_state, layer_id)) return;
  show_status_keys(app, "notice.vector_mask.converted.title", "notice.vector_mask.converted.text", true);
}

bool commit_pending_vector_mask_drag(ToolsPart& app) {
  if (!app.vector_mask_points || !app.vector_mask_points->pending) return false;
  commit_vector_mask_edit(app);
  request_app_redraw(app);
  return true;
}

bool cancel_vector_mask_edit(ToolsPart& app) {
  if (!app.vector_mask_points || !app.vector_mask_points->pending) return false;
  app.vector_mask_points->pending.reset();
  request_app_redraw(app);
  return true;
}

bool vector_mask_point_event(ToolsPart& app, const CanvasPointerEvent& e) {
  if (!vector_mask_points_active(app)) return false;
  VectorMaskPointsState& st = mask_points_state(app);
  const auto at = app_window_to_canvas(app, e.x, e.y);
  if (!at || !std::isfinite((*at)[0]) || !std::isfinite((*at)[1])) return true;
  const VectorPoint p{(*at)[0], (*at)[1]};
  if (e.phase == kPointerDown) {
    commit_vector_mask_edit(app);
    const Layer* layer = mask_layer_by_id(app, *st.layer);
    if (!layer || !layer->vector_mask) return true;
    const float zoom = std::max(mask_view_zoom(app), 0.01f);
    const VectorMask& mask = *layer->vector_mask;
    const auto hit = mask_point_at(mask.path.subpaths, mask.path.transform, p, kMaskPointReachPixels / zoom,
                                   kMaskHandleMinPixels / zoom);
    st.point.reset();
    if (hit) {
      st.point = std::pair{hit->subpath, hit->anchor};
      st.pending = VectorMaskPointsState::Pending{mask, mask, p, hit->subpath, hit->anchor, hit->part, false};
    }
  } else if (st.pending) {
    drag_mask_point(app, *st.pending, p);
    if (e.phase == kPointerUp) commit_vector_mask_edit(app);
  }
  request_app_redraw(app);
  return true;
}

const VectorMask* vector_mask_overlay_path(const ToolsPart& app) {
  if (!vector_mask_points_active(app)) return nullptr;
  const VectorMaskPointsState& st = *app.vector_mask_points;
  if (st.pending) return &st.pending->live;
  const DocumentLayers& doc = app.live->content.layers_state;
  return doc.layers[doc.active_layer].vector_mask.get();
}

}  // namespace quoril

namespace quoril {

std::optional<std::pair<std::size_t, std::size_t>> vector_mask_selected_point(const ToolsPart& app) {
  if (!vector_mask_points_active(app)) return std::nullopt;
  return app.vector_mask_points->point;
}

void set_layer_mask_editing(ToolsPart& app, bool on) {
  if (on) set_vector_mask_editing(app, false);
  LayersPanelState& s = panel_state(app);
  if (s.mask_editing == on) return;
  // A stroke in progress lands where it was aimed before the switch.
  settle_canvas_paint(app);
  s.mask_editing = on;
  request_app_redraw(app);
}

}  // namespace quoril
