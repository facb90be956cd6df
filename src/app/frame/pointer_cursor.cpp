#include "app/frame/pointer_cursor.h"

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/stroke_lines_host.h"
#include "app/tools/vector_tools_state.h"
#include "platform/window.h"
#include "tools/vector/transform_handles.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

// The CSS cursor keyword the window layer draws for each shape.
std::uint8_t css_cursor_of(PointerShape shape) {
  using S = PointerShape;
  switch (shape) {
    case S::Arrow: return 0;
    case S::Hand: return 3;
    case S::Crosshair: return 7;
    case S::Text: return 8;
    case S::Move: return 12;
    case S::NotAllowed: return 14;
    case S::Grab: return 15;
    case S::Grabbing: return 16;
    case S::ResizeHorizontal: return 25;
    case S::ResizeVertical: return 26;
    case S::ResizeNeSw: return 27;
    case S::ResizeNwSe: return 28;
    case S::ResizeAll: return 31;
    case S::ZoomIn: return 32;
    case S::ZoomOut: return 33;
    case S::Hidden: return 34;
  }
  return 0;
}

// The Object tool's box round the picked lines: a resize arrow on a corner, a grab on the
// rotation knob (as the press meets them, within 12 view pixels), Move elsewhere.
PointerShape object_handle_cursor(ToolsPart& app, double x, double y) {
  const auto handles = line_box_handles(app);
  if (!handles) return PointerShape::Move;
  const auto near = [&](const std::array<float, 2>& h) { return std::hypot(h[0] - x, h[1] - y) <= 12.0; };
  if (near(handles->rotation)) return PointerShape::Grab;
  for (std::size_t c = 0; c < 4; ++c)
    if (near(handles->corners[c])) return c % 2 == 0 ? PointerShape::ResizeNwSe : PointerShape::ResizeNeSw;
  return PointerShape::Move;
}

// The Selection tool's handles round the selected objects' box: resize arrows on its corners
// and edges, a grab on the rotation handle, Move inside the box; none without a selection or
// outside the box.
std::optional<PointerShape> selection_handle_cursor(CanvasPart& app, double x, double y) {
  const auto layout = vector_selection_handles(app);
  const auto to_window = vector_canvas_to_window(app);
  if (!layout || !to_window) return std::nullopt;
  const double backing = app.main_window ? window_scale_factor(app.main_window) : 1.0;
  const float radius = 12.0f * (std::isfinite(backing) && backing > 0 ? float(backing) : 1.0f);
  const VectorPoint at{float(x), float(y)};
  if (const auto hit = transform_handle_hit(*layout, *to_window, at, radius)) {
    switch (hit->kind) {
      case HandleKind::Corner: return hit->index % 2 == 0 ? PointerShape::ResizeNwSe : PointerShape::ResizeNeSw;
      case HandleKind::Edge: return hit->index % 2 == 0 ? PointerShape::ResizeVertical : PointerShape::ResizeHorizontal;
      case HandleKind::Rotate: return PointerShape::Grab;
    }
  }
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const VectorPoint& c : layout->corners) {
    const VectorPoint w = apply_transform(*to_window, c);
    x0 = std::min(x0, w[0]), y0 = std::min(y0, w[1]), x1 = std::max(x1, w[0]), y1 = std::max(y1, w[1]);
  }
  if (at[0] >= x0 && at[0] <= x1 && at[1] >= y0 && at[1] <= y1) return PointerShape::Move;
  return std::nullopt;
}

}  // namespace

PointerShape frame_pointer_shape(ToolsPart& app, const PointerCursorSeen& seen) {
  // A view drag keeps its hand wherever the pointer goes.
  if (app.pan_drag && app.live) return PointerShape::Grabbing;
  const auto asked = interface_pointer_shape(seen.toolkit_cursor);
  if (!seen.over_canvas) return asked.value_or(PointerShape::Arrow);
  CanvasCursorInput in;
  in.document_open = app.live != nullptr;
  in.zoom_armed = app.zoom_drag || (app.space_held && app.control);
  in.pan_armed = app.space_held;
  in.crosshair = app.precise_cursor;
  in.alt_held = app.alt;
  in.tool = canvas_tool(app).value_or(tool::kBrush);
  in.brush_outline_drawn = asked == PointerShape::Hidden;
  if (in.tool == tool::kTransform || in.tool == tool::kLayerMove || in.tool == tool::kMesh)
    in.handle = transform_handle_cursor(app, seen.x, seen.y);
  else if (in.tool == tool::kOperate)
    in.handle = object_handle_cursor(app, seen.x, seen.y);
  else if (in.tool == tool::kGraphicSelect || in.tool == tool::kPathfinder)
    in.handle = selection_handle_cursor(app, seen.x, seen.y);
  // What the canvas's own overlays asked for (a ruler's guide drag) stands over the tool's.
  if (asked && asked != PointerShape::Hidden && !in.pan_armed && !in.zoom_armed) return *asked;
  return choose_canvas_cursor(in).value_or(PointerShape::Arrow);
}

void show_frame_pointer(ToolsPart& app, const PointerCursorSeen& seen) {
  if (!app.main_window) return;
  set_window_cursor(app.main_window, css_cursor_of(frame_pointer_shape(app, seen)));
}

}  // namespace quoril
