/*
 * Lays out the handles around a bounding box, finds the one under the pointer and turns its drag
 * into a transform. The position of a corner or edge in the layout is the index the hit test
 * returns and the drag reads back, so all three must keep the same order. Layout and drag work in
 * the box's own units; only the hit test compares in window space.
 */
#include "tools/vector/transform_handles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quoril {

namespace {

// The translation r - s * r cancels the shift that scaling gives `r`, so `r` stays put.
VectorTransform scale_about(VectorPoint r, float sx, float sy) {
  return {sx, 0, 0, sy, r[0] - sx * r[0], r[1] - sy * r[1]};
}

// A side with almost no extent has no meaningful ratio and keeps its size. A negative ratio is let
// through and mirrors the box.
float clamped_ratio(float num, float den) {
  return std::fabs(den) > 0.001f ? std::clamp(num / den, -100.0f, 100.0f) : 1.0f;
}

}  // namespace

HandleLayout transform_handle_layout(const BoundsRect& b, float zoom, float canvas_w, float canvas_h) {
  HandleLayout out;
  const float cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
  // Corners run around the box from (min x, min y), which puts opposite corners two places apart;
  // the drag relies on this.
  out.corners = {VectorPoint{b[0], b[1]}, VectorPoint{b[2], b[1]}, VectorPoint{b[2], b[3]}, VectorPoint{b[0], b[3]}};
  out.edges = {VectorPoint{cx, b[1]}, VectorPoint{b[2], cy}, VectorPoint{cx, b[3]}, VectorPoint{b[0], cy}};
  // The floor of 0.05 bounds the divisions below: the rotate handle sits at most 26 / 0.05 = 520
  // units from the box.
  const float z = std::max(std::isfinite(zoom) ? zoom : 1.0f, 0.05f);
  const float d = 26 / z, inset = 14 / z;
  // In order of preference: above, below, right, left. The first that fits inside the inset canvas
  // wins. At zoom 2 the offset is 13 units and the inset 7.
  const VectorPoint candidates[4] = {{cx, b[1] - d}, {cx, b[3] + d}, {b[2] + d, cy}, {b[0] - d, cy}};
  // On a canvas narrower than two insets x1 falls below x0; std::clamp needs ordered bounds, hence
  // the check before the fallback clamps.
  const float x0 = inset, y0 = inset, x1 = canvas_w - inset, y1 = canvas_h - inset;
  for (VectorPoint c : candidates)
    if (c[0] >= x0 && c[0] <= x1 && c[1] >= y0 && c[1] <= y1) {
      out.rotate = c;
      return out;
    }
  // A canvas too small for the inset keeps the handle above the box.
  out.rotate = x0 <= x1 && y0 <= y1
                   ? VectorPoint{std::clamp(candidates[0][0], x0, x1), std::clamp(candidates[0][1], y0, y1)}
                   : candidates[0];
  return out;
}

std::optional<TransformHandle> transform_handle_hit(const HandleLayout& layout, const VectorTransform& to_window,
                                                    VectorPoint pointer_window, float radius) {
  // Measuring after the transform keeps the grab radius the same on screen at any zoom.
  const auto near = [&](VectorPoint p) {
    const VectorPoint w = apply_transform(to_window, p);
    return std::hypot(w[0] - pointer_window[0], w[1] - pointer_window[1]) <= radius;
  };
  // The test order settles overlaps on a small box: rotate beats corners, corners beat edges, and
  // within a kind the lower index wins.
  if (near(layout.rotate)) return TransformHandle{HandleKind::Rotate, 0};
  for (std::uint8_t i = 0; i < 4; ++i)
    if (near(layout.corners[i])) return TransformHandle{HandleKind::Corner, i};
  for (std::uint8_t i = 0; i < 4; ++i)
    if (near(layout.edges[i])) return TransformHandle{HandleKind::Edge, i};
  return std::nullopt;
}

VectorTransform handle_drag_transform(TransformHandle handle, const BoundsRect& b, VectorPoint start,
                                      VectorPoint current, HandleModifiers m) {
  const VectorPoint centre{(b[0] + b[2]) / 2, (b[1] + b[3]) / 2};
  if (handle.kind == HandleKind::Rotate) {
    // The difference may be a full turn off when the drag crosses the atan2 seam. That does no
    // harm: sine and cosine repeat, and a full turn is exactly eight snap steps.
    float angle = std::atan2(current[1] - centre[1], current[0] - centre[0]) -
                  std::atan2(start[1] - centre[1], start[0] - centre[0]);
    if (m.shift) angle = std::round(angle / (std::numbers::pi_v<float> / 4)) * (std::numbers::pi_v<float> / 4);
    const float c = std::cos(angle), s = std::sin(angle);
    return {c, s, -s, c, centre[0] - c * centre[0] + s * centre[1], centre[1] - s * centre[0] - c * centre[1]};
  }
  if (handle.kind == HandleKind::Corner) {
    const std::array<VectorPoint, 4> corners{VectorPoint{b[0], b[1]}, VectorPoint{b[2], b[1]}, VectorPoint{b[2], b[3]},
                                             VectorPoint{b[0], b[3]}};
    const std::size_t i = std::min<std::size_t>(handle.index, 3);
    // Flipping bit 1 pairs 0 with 2 and 1 with 3, which gives the opposite corner as the fixed
    // point.
    const VectorPoint r = m.alt ? centre : corners[i ^ 2];
    // The scale takes the corner to the pointer, whatever the exact grab point. Box (0, 0) to
    // (100, 50) with corner 2 dragged to (150, 100): v = (100, 50), g = (150, 100), so the factors
    // are 1.5 and 2.
    const VectorPoint v{corners[i][0] - r[0], corners[i][1] - r[1]}, g{current[0] - r[0], current[1] - r[1]};
    if (m.shift) {
      // Shift uses the ratio of distances from the fixed point, which is never negative, so this
      // drag does not mirror.
      const float s = std::clamp(std::hypot(g[0], g[1]) / std::max(std::hypot(v[0], v[1]), 0.001f), 0.01f, 100.0f);
      return scale_about(r, s, s);
    }
    return scale_about(r, clamped_ratio(g[0], v[0]), clamped_ratio(g[1], v[1]));
  }
  // Edges: 0 top (minY), 1 right (maxX), 2 bottom (maxY), 3 left (minX).
  const std::uint8_t e = std::min<std::uint8_t>(handle.index, 3);
  const bool horizontal = e == 1 || e == 3;
  const float moving = e == 0 ? b[1] : e == 1 ? b[2] : e == 2 ? b[3] : b[0];
  const float opposite = e == 0 ? b[3] : e == 1 ? b[0] : e == 2 ? b[1] : b[2];
  const float fixed = m.alt ? (horizontal ? centre[0] : centre[1]) : opposite;
  // A box with no extent along this axis cannot be scaled by moving its edge, and the division
  // below would blow up.
  if (std::fabs(moving - fixed) < 0.001f) return kIdentityTransform;
  // The right edge of a box from 0 to 100 dragged to 150 gives 1.5; with Alt the fixed point is 50
  // and the factor (150 - 50) / (100 - 50) = 2.
  const float f = std::clamp(((horizontal ? current[0] : current[1]) - fixed) / (moving - fixed), -100.0f, 100.0f);
  // With Shift the other axis takes the same factor about the box's middle, sign included, so
  // dragging past the fixed side mirrors both axes.
  if (horizontal) return scale_about({fixed, centre[1]}, f, m.shift ? f : 1.0f);
  return scale_about({centre[0], fixed}, m.shift ? f : 1.0f, f);
}

}  // namespace quoril
