#include "common/tool_gradient.h"

#include <algorithm>
#include <cmath>

namespace quoril {

void sanitize_gradient_stops(std::vector<ToolGradientStop>& stops) {
  for (ToolGradientStop& stop : stops)
    stop.pos = std::isfinite(stop.pos) ? std::clamp(stop.pos, 0.0f, 1.0f) : 0.0f;
  if (stops.size() < 2) {
    stops = {ToolGradientStop{0.0f, {255, 255, 255}, 255, true},
             ToolGradientStop{1.0f, {255, 255, 255}, 0, true}};
    return;
  }
  // A total order on the positions, so -0 sorts before 0 as a float total order does.
  std::stable_sort(stops.begin(), stops.end(), [](const ToolGradientStop& a, const ToolGradientStop& b) {
    if (a.pos != b.pos) return a.pos < b.pos;
    return std::signbit(a.pos) && !std::signbit(b.pos);
  });
  if (stops.size() > kGradientStopsMax) stops.resize(kGradientStopsMax);
}

}  // namespace quoril
