// The canvas rulers of View > Rulers: a top and a left strip along the inside edges of the
// canvas area counting canvas pixels from the canvas origin, with a mark at the pointer; a
// drag out of the top ruler onto the canvas adds a horizontal guide, one out of the left
// ruler a vertical guide.
#pragma once

#include "app/app_parts.h"

#include <cstdint>
#include <vector>

namespace quoril {

struct App;
struct AppAction;
struct UiRect;
class ActionRoutes;

// Where a guide dragged out of a ruler was let go: window pixels.
struct GuideDropRequest {
  std::uint8_t vertical = 0;  // 0 a horizontal guide (from the top ruler), 1 a vertical one
  float x = 0, y = 0;
  bool operator==(const GuideDropRequest&) const = default;
};

// Draws the rulers and runs a guide drag; a release over the canvas appends AddGuideAtPoint.
void draw_vector_rulers(App& app, const UiRect& canvas, std::vector<AppAction>& actions);

// AddGuideAtPoint: the point goes back to the canvas through the view, and the guide is
// added (one undo step) unless 16 exist or the point is not on the canvas's plane.
void register_vector_ruler_routes(CanvasPart& app, ActionRoutes& routes);

}  // namespace quoril
