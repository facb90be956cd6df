// The canvas view as a plain affine map between canvas and window pixels, for overlays and
// cursors that draw in window space.
#pragma once

#include <array>
#include <optional>

#include "app/app_parts.h"

namespace quoril {

// The canvas-to-window map of the view as overlays draw with it: the window position of the
// canvas origin and where one canvas pixel along x and along y goes (turn and mirrors
// included), and the length scale (window pixels per canvas pixel) for sizes.
struct ViewMapping {
  double scale = 1.0, origin_x = 0.0, origin_y = 0.0;
  std::array<double, 2> x_axis{1.0, 0.0}, y_axis{0.0, 1.0};
  std::array<double, 2> to_window(double x, double y) const {
    return {origin_x + x_axis[0] * x + y_axis[0] * y, origin_y + x_axis[1] * x + y_axis[1] * y};
  }
  // A canvas direction (or offset) in the window.
  std::array<double, 2> direction(double dx, double dy) const {
    return {x_axis[0] * dx + y_axis[0] * dy, x_axis[1] * dx + y_axis[1] * dy};
  }
  std::array<double, 2> to_canvas(double wx, double wy) const;
};
std::optional<ViewMapping> view_mapping(const CanvasPart& app);

}  // namespace quoril
