// The mapping between canvas pixels and view (window) pixels under pan, zoom, rotation and
// flips. View pixels have their origin top-left with y down; the rotation is applied in
// view pixels so a rotated canvas keeps its proportions in a view that is not square.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace quoril {

struct ViewState {
  float pan_x = 0, pan_y = 0;          // canvas centre offset, normalised device units
  float half_extent_x = 1, half_extent_y = 1;  // half the canvas size, normalised units
  float rotation = 0;                  // radians
  bool flip_horizontal = false;
  bool flip_vertical = false;
  std::uint32_t view_width = 0, view_height = 0;
  std::uint32_t canvas_width = 0, canvas_height = 0;
};

struct Point2 {
  float x = 0, y = 0;
};
using Quad = std::array<Point2, 4>;

Point2 canvas_to_view(const ViewState& v, Point2 pos_canvas);
Point2 view_to_canvas(const ViewState& v, Point2 pos_view);
Quad canvas_quad_to_view(const ViewState& v, const Quad& quad_canvas);
Quad view_quad_to_canvas(const ViewState& v, const Quad& quad_view);
// View pixels per canvas pixel; none when that is not a finite, positive, normal number.
std::optional<float> view_zoom_factor(const ViewState& v);

}  // namespace quoril
