/*
 * Links the window's viewport to the document: one function finds the document quad it shows, the
 * other pans the view until a given document point sits at its centre. Both rely on
 * app_window_to_canvas and give up when it has no answer.
 */
#include "app/canvas_scroll.h"

#include <cmath>

#include "app/canvas_view_input.h"

namespace quoril {

std::optional<std::array<UiPoint, 4>> visible_document_region(const App& app, const UiRect& viewport_px) {
  if (viewport_px.is_empty()) return std::nullopt;
  std::array<UiPoint, 4> quad{};
  const std::array<UiPoint, 4> corners{viewport_px.min, UiPoint{viewport_px.max.x, viewport_px.min.y}, viewport_px.max,
                                       UiPoint{viewport_px.min.x, viewport_px.max.y}};
  // Corners go clockwise from the top left; one that cannot be mapped voids the whole quad.
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const auto p = app_window_to_canvas(app, corners[i].x, corners[i].y);
    if (!p) return std::nullopt;
    quad[i] = UiPoint{(*p)[0], (*p)[1]};
  }
  return quad;
}

void centre_view_on_document_point(App& app, UiPoint point, const UiRect& viewport_px) {
  if (!app.live || !app.canvas || viewport_px.is_empty()) return;
  // The mapping is linear: two window points give the document's scale and offset.
  const auto a = app_window_to_canvas(app, 0.0, 0.0), b = app_window_to_canvas(app, 1.0, 1.0);
  if (!a || !b) return;
  const double sx = (*b)[0] - (*a)[0], sy = (*b)[1] - (*a)[1];  // document pixels per window pixel
  if (!(std::abs(sx) > 0) || !(std::abs(sy) > 0)) return;
  // With a.x = 100 and sx = 0.5, document x 200 lies at window x 200; a centre at 500 then pans by
  // 300.
  const double window_x = (point.x - (*a)[0]) / sx, window_y = (point.y - (*a)[1]) / sy;
  const UiPoint c = viewport_px.center();
  app.canvas->pan_view_by(c.x - window_x, c.y - window_y);
  app.view_changed = true;
}

}  // namespace quoril
