#include "document/view_transform.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

float half_view(std::uint32_t size) { return std::max(float(size) / 2.0f, 1.0f); }

}  // namespace

Point2 canvas_to_view(const ViewState& v, Point2 p) {
  float hw = half_view(v.view_width), hh = half_view(v.view_height);
  float u = p.x / float(v.canvas_width), w = p.y / float(v.canvas_height);
  if (v.flip_horizontal) u = 1 - u;
  if (v.flip_vertical) w = 1 - w;
  float cx = (2 * u - 1) * v.half_extent_x * hw;
  float cy = (1 - 2 * w) * v.half_extent_y * hh;
  float c = std::cos(v.rotation), s = std::sin(v.rotation);
  float rx = cx * c - cy * s, ry = cx * s + cy * c;
  float nx = rx / hw + v.pan_x, ny = ry / hh + v.pan_y;
  return {(nx + 1) * 0.5f * float(v.view_width), (1 - ny) * 0.5f * float(v.view_height)};
}

Point2 view_to_canvas(const ViewState& v, Point2 p) {
  float hw = half_view(v.view_width), hh = half_view(v.view_height);
  float rx = (2 * p.x / float(v.view_width) - 1 - v.pan_x) * hw;
  float ry = (1 - 2 * p.y / float(v.view_height) - v.pan_y) * hh;
  float c = std::cos(v.rotation), s = std::sin(v.rotation);
  float cx = rx * c + ry * s, cy = -rx * s + ry * c;
  float u = (cx / hw + v.half_extent_x) / (2 * v.half_extent_x);
  float w = (v.half_extent_y - cy / hh) / (2 * v.half_extent_y);
  if (v.flip_horizontal) u = 1 - u;
  if (v.flip_vertical) w = 1 - w;
  return {u * float(v.canvas_width), w * float(v.canvas_height)};
}

Quad canvas_quad_to_view(const ViewState& v, const Quad& q) {
  return {canvas_to_view(v, q[0]), canvas_to_view(v, q[1]), canvas_to_view(v, q[2]),
          canvas_to_view(v, q[3])};
}

Quad view_quad_to_canvas(const ViewState& v, const Quad& q) {
  return {view_to_canvas(v, q[0]), view_to_canvas(v, q[1]), view_to_canvas(v, q[2]),
          view_to_canvas(v, q[3])};
}

std::optional<float> view_zoom_factor(const ViewState& v) {
  float z = float(v.view_width) * v.half_extent_x / float(v.canvas_width);
  if (!std::isnormal(z) || z <= 0) return std::nullopt;
  return z;
}

}  // namespace quoril
