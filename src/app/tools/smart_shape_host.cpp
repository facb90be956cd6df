// Smart Shape in the live document.
#include "app/tools/smart_shape_host.h"

#include "app/tools/stroke_lines_host.h"
#include "app/dialogs/dialogs_host.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/layers_panel_state.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/selection/selection_host.h"
#include "app/tools/tool_host.h"
#include "app/effects/linked_layers_host.h"
#include "brush/brush_preset.h"
#include "brush/library/brush_library_state.h"
#include "common/pressure_curve.h"
#include "document/layers.h"
#include "tools/paint_engine.h"
#include "platform/gpu/gpu.h"
#include "tools/shapes/brush_polyline.h"
#include "ui/tools/tool_settings.h"

namespace quoril {

// The shape stroked with the brush as it will be painted, kept while nothing it depends on
// changes, and its texture for the overlay.
struct ShapeBrushPreview {
  std::vector<std::array<float, 2>> points;
  bool closed = false;
  float width = 0;
  Rgb8 color{};
  std::string brush;  // the brush's name and the values the dabs read, as one key
  std::optional<ShapePatch> patch;
  const gpu::Device* device = nullptr;
  std::shared_ptr<gpu::Texture> texture;
};

namespace {

bool painting_tool(ToolId tool) { return tool <= tool::kAirbrush; }

// The ruler, symmetry and perspective tools keep their own events while a shape is pending.
bool guide_tool(ToolId tool) { return tool >= tool::kRulerLinear && tool <= tool::kPerspective; }

ShapePoint to_view(const CanvasPart& app, ShapePoint p) {
  const auto w = canvas_point_to_window(app, Vec2{p.x, p.y});
  return w ? ShapePoint{w->x, w->y} : ShapePoint{NAN, NAN};
}

// The stroke brush's width for the shape: its size, narrowed by the mean pressure of the
// stroke when its size follows pressure.
float shape_width(App& app, const HoldRecorder& hold) {
  const BrushPreset brush = app.tools_asks.app_stroke_brush(app, canvas_view_scale(app));
  const float size = std::max(brush.size, 0.0f);
  const Dynamics& d = brush.size_dynamics;
  if (!d.enabled || hold.pressure_count == 0) return size;
  const float m = std::clamp(d.minimum, 0.0f, 1.0f);
  const float mean = hold.pressure_sum / float(hold.pressure_count);
  return size * (m + (1 - m) * eval_pressure_curve(d.curve, mean));
}

void mark_redraw(AppCore& app) { request_app_redraw(app); }

std::string dab_settings_key(const BrushPreset& b) {
  return b.name + '/' + std::to_string(reinterpret_cast<std::uintptr_t>(b.tip.get())) + '/' +
         std::to_string(b.spacing) + '/' + std::to_string(b.opacity) + '/' + std::to_string(b.flow) + '/' +
         std::to_string(b.hardness) + '/' + std::to_string(b.roundness) + '/' + std::to_string(b.angle) + '/' +
         std::to_string(int(b.angle_mode));
}

std::vector<std::array<float, 2>> outline_points(const SnapOutline& outline) {
  std::vector<std::array<float, 2>> points;
  points.reserve(outline.points.size());
  for (const ShapePoint& p : outline.points) points.push_back({p.x, p.y});
  return points;
}

// The polyline stroked with the current brush (or, in Quick Mask, the red the selection
// shows), straight RGBA over the rectangle it may touch.
std::optional<ShapePatch> stamp_with_brush(App& app, std::span<const std::array<float, 2>> points, bool closed,
                                           float width, Rgb8 color) {
  const auto& doc = app.live->content;
  return stamp_polyline_with_brush(points, closed, width, app.tools_asks.app_stroke_brush(app, canvas_view_scale(app)), color,
                                   doc.width, doc.height);
}

}  // namespace

void draw_brush_polyline_preview(App& app, std::vector<std::array<float, 2>> points, bool closed, float width) {
  if (!app.live || !app.device || points.size() < 2) return;
  RasterToolsState& st = raster_tools_state(app);
  if (!st.brush_preview) st.brush_preview = std::make_shared<ShapeBrushPreview>();
  ShapeBrushPreview& pv = *st.brush_preview;
  const Rgb8 color = quick_mask_active(app) ? Rgb8{255, 31, 31} : canvas_paint_color(app);
  // Keyed on the library's brush itself: the stroke copy is cloned afresh at every call.
  const std::string key = dab_settings_key(current_brush_preset(app.tools_asks.app_brush_library(app)));
  if (points != pv.points || closed != pv.closed || width != pv.width || color != pv.color || key != pv.brush) {
    pv.points = std::move(points);
    pv.closed = closed;
    pv.width = width;
    pv.color = color;
    pv.brush = key;
    pv.patch = stamp_with_brush(app, pv.points, closed, width, color);
    pv.texture.reset();
  }
  if (!pv.patch) return;
  const RegionBounds& b = pv.patch->bounds;
  const std::uint32_t w = b.x1 - b.x0 + 1, h = b.y1 - b.y0 + 1;
  if (!pv.texture || pv.device != app.device.get()) {
    pv.texture = app.device->create_texture({"shape preview",
                                             {w, h, 1},
                                             1,
                                             gpu::TextureDimension::D2,
                                             gpu::TextureFormat::Rgba8Unorm,
                                             gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst,
                                             {}});
    pv.device = app.device.get();
    app.device->queue().write_texture({pv.texture, 0, {0, 0, 0}}, pv.patch->rgba, {0, w * 4, h}, {w, h, 1});
  }
  // The patch's corners mapped one by one, so the preview follows a turned or mirrored view.
  ShapePoint corners[4] = {{float(b.x0), float(b.y0)}, {float(b.x1 + 1), float(b.y0)},
                           {float(b.x1 + 1), float(b.y1 + 1)}, {float(b.x0), float(b.y1 + 1)}};
  ImVec2 v[4];
  for (int i = 0; i < 4; ++i) {
    const ShapePoint q = to_view(app, corners[i]);
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return;
    v[i] = ImVec2(q.x, q.y);
  }
  const auto id = reinterpret_cast<ImTextureID>(std::uintptr_t{pv.texture->gl_name()});
  ImGui::GetWindowDrawList()->AddImageQuad(id, v[0], v[1], v[2], v[3]);
}

void smart_shape_stroke_began(ToolsPart& app, ToolId tool, bool erasing, std::array<float, 2> at, HoldInstant time) {
  RasterToolsState& st = raster_tools_state(app);
  st.hold.anchor_time.reset();
  if (!painting_tool(tool) || erasing || !app_tool_settings(app).smart_shape) return;
  arm_hold(st.hold, {at[0], at[1]}, time);
}

void smart_shape_stroke_sample(ToolsPart& app, std::array<float, 2> at, float pressure, HoldInstant time) {
  if (!app.raster_tools) return;
  track_hold_point(app.raster_tools->hold, {at[0], at[1]}, pressure, canvas_view_scale(app), time);
}

bool smart_shape_take_stroke(App& app, PaintEngine& engine, HoldInstant now) {
  if (!app.raster_tools || !app.live || app.raster_tools->snapped || !engine.stroke_in_progress) return false;
  RasterToolsState& st = *app.raster_tools;
  auto shape = held_stroke_shape(st.hold, canvas_view_scale(app), now);
  if (!shape) return false;
  // The freehand stroke ends without reaching the layer (its tiles are drawn again without it).
  poll_stroke_end(engine);
  if (app.shift) shape = constrain_snap_shape(std::move(*shape));
  const SnapTarget target = quick_mask_active(app)         ? SnapTarget::Selection
                            : painting_on_layer_mask(app) ? SnapTarget::Mask
                                                          : SnapTarget::Layer;
  st.snapped = make_snap_session(std::move(*shape), target, shape_width(app, st.hold));
  st.snapped_press_spent = false;
  st.hold.anchor_time.reset();
  mark_redraw(app);
  return true;
}

void smart_shape_stroke_ended(ToolsPart& app) {
  if (app.raster_tools) app.raster_tools->hold.anchor_time.reset();
}

bool smart_shape_pending(const ToolsPart& app) { return app.raster_tools && app.raster_tools->snapped.has_value(); }

bool smart_shape_pointer(App& app, ToolId tool, const CanvasPointerEvent& e) {
  if (app.raster_tools && app.raster_tools->snapped_press_spent) {
    // The rest of the tap that committed the shape: it paints nothing.
    if (e.phase != kPointerDown) {
      if (e.phase == kPointerUp) app.raster_tools->snapped_press_spent = false;
      return true;
    }
    app.raster_tools->snapped_press_spent = false;
  }
  if (!smart_shape_pending(app) || guide_tool(tool) || !app.live) return false;
  RasterToolsState& st = *app.raster_tools;
  SnapShapeSession& s = *st.snapped;
  const auto raw = app_window_to_canvas(app, e.x, e.y);
  if (!raw) return true;
  const auto& doc = app.live->content;
  const ShapePoint canvas{std::clamp((*raw)[0], 0.0f, float(doc.width)), std::clamp((*raw)[1], 0.0f, float(doc.height))};
  const SnapToView view = [&](ShapePoint p) { return to_view(app, p); };
  if (e.phase == kPointerDown) {
    const float scale = ImGui::GetCurrentContext() ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
    const float radius = std::isfinite(scale) && scale > 0 ? 12.0f * scale : 12.0f;
    const SnapPress press = snap_session_press(s, {float(e.x), float(e.y)}, {(*raw)[0], (*raw)[1]}, view, radius);
    if (press == SnapPress::Outside) {
      // A tap elsewhere settles the shape; the tap itself paints nothing.
      commit_snapped_shape(app);
      st.snapped_press_spent = true;
    }
  } else if (e.phase == kPointerMoved) {
    snap_session_move(s, canvas, app.shift);
  } else {
    snap_session_release(s);
  }
  mark_redraw(app);
  return true;
}

void commit_snapped_shape(App& app) {
  if (!smart_shape_pending(app)) return;
  RasterToolsState& st = *app.raster_tools;
  const SnapShapeSession s = std::move(*st.snapped);
  st.snapped.reset();
  st.brush_preview.reset();
  mark_redraw(app);
  if (!app.live) return;
  const auto& doc = app.live->content;
  const DocumentLayers& layers = doc.layers_state;
  const bool to_selection = s.target == SnapTarget::Selection;
  if (!to_selection && (layers.active_layer >= layers.layers.size() || layers.layers[layers.active_layer].locked)) return;
  const SnapOutline outline = snap_shape_outline(s.shape);
  const auto patch = stamp_with_brush(app, outline_points(outline), outline.closed, s.width,
                                      to_selection ? Rgb8{255, 31, 31} : canvas_paint_color(app));
  if (!patch) return;
  if (!to_selection) {
    commit_raster_patch(app, patch->bounds, patch->rgba);
    return;
  }
  // In Quick Mask the shape edits the selection as a painted stroke does (it protects).
  quick_mask_patch(app, patch->rgba, PixelRect{patch->bounds.x0, patch->bounds.y0, patch->bounds.x1, patch->bounds.y1});
}

void line_tool_pointer(App& app, ToolId tool, const CanvasPointerEvent& e) {
  if (!app.live) return;
  RasterToolsState& st = raster_tools_state(app);
  const auto raw = app_window_to_canvas(app, e.x, e.y);
  if (!raw) return;
  const auto& doc = app.live->content;
  const Vec2 p{std::clamp((*raw)[0], 0.0f, float(doc.width)), std::clamp((*raw)[1], 0.0f, float(doc.height))};
  if (e.phase == kPointerDown) {
    const DocumentLayers& layers = doc.layers_state;
    const bool to_selection = quick_mask_active(app);
    if (!to_selection) {
      if (layers.active_layer >= layers.layers.size()) return;
      const Layer& active = layers.layers[layers.active_layer];
      // On an editable stroke layer the line becomes a line of the layer at its release.
      const bool to_lines = active_line_set(app) != nullptr && !painting_on_layer_mask(app);
      if (active.graphic || active.text || (active_layer_holds_strokes(app) && !to_lines)) {
        show_vector_layer_notice(app, tool == tool::kCurve ? "Curve" : "Line");
        return;
      }
      if (refuse_on_locked_layer(app) || refuse_on_clone_layer(app, "Shape")) return;
      if (!to_lines) add_paint_layer_above_paper(app);
    }
    st.shape_drag = RasterToolsState::Drag{tool, p, p};
  } else if (e.phase == kPointerMoved) {
    if (st.shape_drag) st.shape_drag->current = p;
  } else if (auto drag = std::exchange(st.shape_drag, std::nullopt)) {
    // The drag leaves a pending shape: its handles adjust it, a tap elsewhere or Enter commits.
    auto shape = line_tool_shape(tool == tool::kCurve, {drag->start.x, drag->start.y}, {p.x, p.y}, app.shift);
    if (shape && !quick_mask_active(app) && active_line_set(app) != nullptr && !painting_on_layer_mask(app)) {
      const SnapOutline outline = snap_shape_outline(*shape);
      (void)add_shape_line(app, outline.points, outline.closed, app_tool_settings(app).shape_line_width);
    } else if (shape) {
      const SnapTarget target = quick_mask_active(app)         ? SnapTarget::Selection
                                : painting_on_layer_mask(app) ? SnapTarget::Mask
                                                              : SnapTarget::Layer;
      st.snapped = make_snap_session(std::move(*shape), target, app_tool_settings(app).shape_line_width);
      st.snapped_press_spent = false;
    }
  }
  mark_redraw(app);
}

bool drop_snapped_shape(ToolsPart& app) {
  if (!smart_shape_pending(app)) return false;
  app.raster_tools->snapped.reset();
  app.raster_tools->brush_preview.reset();
  mark_redraw(app);
  return true;
}

void draw_snapped_shape_overlay(App& app) {
  if (!smart_shape_pending(app)) return;
  const SnapShapeSession& s = *app.raster_tools->snapped;
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The shape as it will be painted: stroked with the brush at the shape's width.
  const SnapOutline outline = snap_shape_outline(s.shape);
  draw_brush_polyline_preview(app, outline_points(outline), outline.closed, s.width);
  // The handles: the box, the stem and knob, then the control points over them.
  const std::vector<ShapePoint> handles = snap_shape_control_points(s.shape);
  const auto box = snap_shape_box(s.shape, s.width, s.box_rotation);
  const auto knob = snap_rotate_handle(s, [&](ShapePoint p) { return to_view(app, p); });
  if (handles.size() < 2 || !box || !knob) return;
  const ImU32 accent = IM_COL32(60, 200, 255, 255), white = IM_COL32(255, 255, 255, 255);
  ImVec2 corners[4];
  for (int i = 0; i < 4; ++i) {
    const ShapePoint v = to_view(app, (*box)[i]);
    corners[i] = ImVec2(v.x, v.y);
  }
  // Handles beyond the canvas stay visible over the neighbouring panels.
  list->PushClipRectFullScreen();
  for (int i = 0; i < 4; ++i) list->AddLine(corners[i], corners[(i + 1) % 4], accent, 1.5f);
  const ImVec2 top((corners[0].x + corners[1].x) * 0.5f, (corners[0].y + corners[1].y) * 0.5f), k(knob->x, knob->y);
  list->AddLine(top, k, accent, 1.5f);
  list->AddCircleFilled(k, 6.0f, accent);
  list->AddCircle(k, 6.0f, white, 0, 1.5f);
  for (const ShapePoint& p : handles) {
    const ShapePoint v = to_view(app, p);
    list->AddCircleFilled(ImVec2(v.x, v.y), 6.0f, white);
    list->AddCircle(ImVec2(v.x, v.y), 6.0f, accent, 0, 1.5f);
  }
  list->PopClipRect();
}

}  // namespace quoril
