/*
 * Places handles from each point's two neighbours alone, so moving one point reshapes the curve
 * only near it, and finds the placed point under a press.
 */
#include "tools/vector/curvature.h"

#include "tools/vector/points.h"

namespace quoril {

std::vector<Anchor> curvature_anchors(std::span<const VectorPoint> points, bool closed) {
  std::vector<Anchor> out;
  const std::size_t n = points.size();
  out.reserve(n);
  for (VectorPoint p : points) out.push_back(Anchor{p, p, p});
  // Returning here leaves the handles on their anchors, and guarantees that points[1] and points[n
  // - 2] exist below.
  if (n < 3) return out;
  for (std::size_t i = 0; i < n; ++i) {
    const VectorPoint p = points[i];
    // The neighbours; an open end mirrors its one neighbour, so its tangent points along it.
    VectorPoint before, after;
    if (closed) {
      before = points[(i + n - 1) % n];
      after = points[(i + 1) % n];
    } else if (i == 0) {
      after = points[1];
      before = {2 * p[0] - after[0], 2 * p[1] - after[1]};
    } else if (i + 1 == n) {
      before = points[n - 2];
      after = {2 * p[0] - before[0], 2 * p[1] - before[1]};
    } else {
      before = points[i - 1];
      after = points[i + 1];
    }
    // A sixth of the span between neighbours is the Catmull-Rom tangent in Bezier form. For an
    // open end at (0, 0) with its neighbour at (6, 0), `before` is (-6, 0) and the out handle
    // lands at (2, 0).
    const VectorPoint t{(after[0] - before[0]) / 6, (after[1] - before[1]) / 6};
    Anchor& a = out[i];
    a.in_handle = {p[0] - t[0], p[1] - t[1]};
    a.out_handle = {p[0] + t[0], p[1] + t[1]};
    a.kind = AnchorKind::Smooth;
  }
  return out;
}

std::optional<std::size_t> curvature_point_at(std::span<const VectorPoint> points, VectorPoint p, float reach) {
  for (std::size_t i = points.size(); i-- > 0;)
    if (point_distance(points[i], p) <= reach) return i;
  return std::nullopt;
}

}  // namespace quoril
