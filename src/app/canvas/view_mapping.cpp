/*
 * Derives the affine canvas-to-window map from the current view by sending three canvas corners
 * through canvas_to_view, and inverts it for window points.
 */
#include "app/canvas/view_mapping.h"

#include <cmath>

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"

namespace quoril {

std::optional<ViewMapping> view_mapping(const CanvasPart& app) {
  const auto t = app_canvas_view_transform(app);
  const auto zoom = t ? view_zoom_factor(*t) : std::nullopt;
  if (!zoom || t->canvas_height == 0) return std::nullopt;
  // Sampled across the whole canvas, so the axes carry no rounding of a short step.
  const float w = float(t->canvas_width), h = float(t->canvas_height);
  const Point2 o = canvas_to_view(*t, {0.0f, 0.0f}), x = canvas_to_view(*t, {w, 0.0f}), y = canvas_to_view(*t, {0.0f, h});
  ViewMapping m;
  m.scale = *zoom;
  m.origin_x = o.x;
  m.origin_y = o.y;
  // Dividing by the canvas size gives the step per canvas pixel: a 1000 wide canvas spanning 500
  // window pixels gives 0.5.
  m.x_axis = {(double(x.x) - o.x) / w, (double(x.y) - o.y) / w};
  m.y_axis = {(double(y.x) - o.x) / h, (double(y.y) - o.y) / h};
  return m;
}

std::array<double, 2> ViewMapping::to_canvas(double wx, double wy) const {
  const double det = x_axis[0] * y_axis[1] - y_axis[0] * x_axis[1];
  // Axes that are parallel or of no length cannot be inverted; such a map answers the canvas
  // origin instead.
  if (!std::isnormal(det)) return {0.0, 0.0};
  const double dx = wx - origin_x, dy = wy - origin_y;
  return {(y_axis[1] * dx - y_axis[0] * dy) / det, (x_axis[0] * dy - x_axis[1] * dx) / det};
}

}  // namespace quoril
