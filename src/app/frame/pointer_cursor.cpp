#include "app/frame/pointer_cursor.h"

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/tools/raster_tools_host.h"
#include "platform/window.h"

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

}  // namespace

PointerShape frame_pointer_shape(App& app, const PointerCursorSeen& seen) {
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
  // What the canvas's own overlays asked for (a ruler's guide drag) stands over the tool's.
  if (asked && asked != PointerShape::Hidden && !in.pan_armed && !in.zoom_armed) return *asked;
  return choose_canvas_cursor(in).value_or(PointerShape::Arrow);
}

void show_frame_pointer(App& app, const PointerCursorSeen& seen) {
  if (!app.main_window) return;
  set_window_cursor(app.main_window, css_cursor_of(frame_pointer_shape(app, seen)));
}

}  // namespace quoril
