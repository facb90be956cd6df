#include "ui/pointer_shape.h"

#include <imgui.h>

#include <cmath>
#include <numbers>

namespace quoril {

namespace {

bool paints_with_outline(ToolId t) {
  using namespace tool;
  return t == kBrush || t == kInkPen || t == kRasterPencil || t == kAirbrush || t == kEraser || t == kSmudge ||
         t == kBlur || t == kClone || t == kHeal || t == kLiquefy;
}

}  // namespace

std::optional<PointerShape> choose_canvas_cursor(const CanvasCursorInput& in) {
  using S = PointerShape;
  if (!in.document_open) return std::nullopt;
  if (in.zoom_armed) return S::ZoomIn;
  if (in.pan_dragging) return S::Grabbing;
  if (in.pan_armed) return S::Grab;
  using namespace tool;
  const ToolId t = in.tool;
  if (paints_with_outline(t)) {
    if (in.crosshair) return S::Crosshair;
    return in.brush_outline_drawn ? std::optional(S::Hidden) : std::nullopt;
  }
  switch (t) {
    case kText:
    case kGraphicType: return S::Text;
    case kTransform:
    case kLayerMove:
    case kMesh:
    case kOperate: return in.handle.value_or(S::Move);
    case kLineEdit:
    case kDirectSelect: return std::nullopt;
    case kGraphicSelect:
    case kPathfinder: return in.handle;
    case kPan: return S::Grab;
    case kZoom: return in.alt_held ? S::ZoomOut : S::ZoomIn;
    default: return S::Crosshair;
  }
}

PointerShape corner_resize_shape(std::array<double, 2> centre_px, std::array<double, 2> corner_px) {
  double angle = std::atan2(corner_px[1] - centre_px[1], corner_px[0] - centre_px[0]) * 180.0 / std::numbers::pi;
  if (!std::isfinite(angle)) return PointerShape::ResizeNwSe;
  if (angle < 0) angle += 180.0;
  if (angle >= 180.0) angle -= 180.0;
  // Window y grows downwards: a corner at 45 degrees lies below and right of the centre.
  if (angle < 22.5) return PointerShape::ResizeHorizontal;
  if (angle < 67.5) return PointerShape::ResizeNwSe;
  if (angle < 112.5) return PointerShape::ResizeVertical;
  if (angle < 157.5) return PointerShape::ResizeNeSw;
  return PointerShape::ResizeHorizontal;
}

std::optional<PointerShape> interface_pointer_shape(int toolkit_cursor) {
  using S = PointerShape;
  switch (toolkit_cursor) {
    case ImGuiMouseCursor_None: return S::Hidden;
    case ImGuiMouseCursor_TextInput: return S::Text;
    case ImGuiMouseCursor_ResizeAll: return S::ResizeAll;
    case ImGuiMouseCursor_ResizeNS: return S::ResizeVertical;
    case ImGuiMouseCursor_ResizeEW: return S::ResizeHorizontal;
    case ImGuiMouseCursor_ResizeNESW: return S::ResizeNeSw;
    case ImGuiMouseCursor_ResizeNWSE: return S::ResizeNwSe;
    case ImGuiMouseCursor_Hand: return S::Hand;
    case ImGuiMouseCursor_NotAllowed: return S::NotAllowed;
    default: return std::nullopt;
  }
}

}  // namespace quoril
