#include "app/canvas/canvas_scroll.h"

#include <cmath>

#include "app/canvas/canvas_view_input.h"

namespace quoril {

std::optional<std::array<UiPoint, 4>> visible_document_region(const CanvasPart& app, const UiRect& viewport_px) {
  if (viewport_px.is_empty()) return std::nullopt;
  const auto t = app_canvas_view_transform(app);
  if (!t || !view_zoom_factor(*t) || t->canvas_height == 0) return std::nullopt;
  const Quad corners{{{viewport_px.min.x, viewport_px.min.y}, {viewport_px.max.x, viewport_px.min.y},
                      {viewport_px.max.x, viewport_px.max.y}, {viewport_px.min.x, viewport_px.max.y}}};
  const Quad canvas = view_quad_to_canvas(*t, corners);
  std::array<UiPoint, 4> quad{};
  for (std::size_t i = 0; i < quad.size(); ++i) {
    if (!std::isfinite(canvas[i].x) || !std::isfinite(canvas[i].y)) return std::nullopt;
    quad[i] = UiPoint{canvas[i].x, canvas[i].y};
  }
  return quad;
}

void centre_view_on_document_point(CanvasPart& app, UiPoint point, const UiRect& viewport_px) {
  if (!app.live || !app.canvas || viewport_px.is_empty()) return;
  // Panning moves the canvas without turning it, so the point moves by the same window offset.
  const auto at = app_canvas_to_window(app, point.x, point.y);
  if (!at || !std::isfinite((*at)[0]) || !std::isfinite((*at)[1])) return;
  const UiPoint c = viewport_px.center();
  app.canvas->pan_view_by(c.x - (*at)[0], c.y - (*at)[1]);
  app.view_changed = true;
}

}  // namespace quoril
