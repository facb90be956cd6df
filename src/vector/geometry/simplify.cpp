/*
 * Reduces dense closed polylines to sub-paths with few anchors. Points are narrowed to 32 bits and
 * stripped of near-duplicates, then thinned by the chord-distance pass. The turn at each surviving
 * vertex decides whether it is dropped, smoothed or kept as a corner. When too little survives a
 * stage, the points that entered it are used as plain corners instead.
 */
#include "vector/geometry/simplify.h"

#include <cmath>
#include <utility>

namespace quoril {

std::vector<VectorPoint> simplify_points_rdp(std::span<const VectorPoint> points, float tolerance) {
  const std::size_t n = points.size();
  if (n <= 2) return {points.begin(), points.end()};
  std::vector<bool> keep(n, false);
  keep[0] = keep[n - 1] = true;
  // The recursion on (first, chosen) runs before (chosen, last); the stack keeps that order.
  std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, n - 1}};
  while (!ranges.empty()) {
    auto [first, last] = ranges.back();
    ranges.pop_back();
    if (first + 1 >= last) continue;
    const VectorPoint a = points[first], b = points[last];
    // A chord of almost no length has no usable direction, so distances are then measured to its
    // first point. This happens when a range starts and ends at the same place.
    const float l = std::hypot(b[0] - a[0], b[1] - a[1]);
    float best = -1.0f;
    std::size_t chosen = first + 1;
    for (std::size_t i = first + 1; i < last; ++i) {
      const VectorPoint f = points[i];
      const float d = l >= 1e-6f ? std::fabs((a[1] - f[1]) * (b[0] - a[0]) - (a[0] - f[0]) * (b[1] - a[1])) / l
                                 : std::hypot(f[0] - a[0], f[1] - a[1]);
      if (d > best) best = d, chosen = i;
    }
    // For (0, 0), (5, 2), (10, 0) the middle point is 2 from the chord: tolerance 1 keeps it,
    // tolerance 2 drops it. When the furthest point is within tolerance, the whole interior of the
    // range goes.
    if (best > tolerance) {
      keep[chosen] = true;
      ranges.push_back({chosen, last});
      ranges.push_back({first, chosen});
    }
  }
  std::vector<VectorPoint> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (keep[i]) out.push_back(points[i]);
  }
  return out;
}

namespace {

float distance(VectorPoint a, VectorPoint b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

Anchor corner_anchor(VectorPoint p) { return Anchor{p, p, p, AnchorKind::Corner, 0.0f, CornerStyle::Round}; }

SubPath closed_corners(std::span<const VectorPoint> points) {
  SubPath s;
  s.closed = true;
  for (VectorPoint p : points) s.anchors.push_back(corner_anchor(p));
  return s;
}

}  // namespace

std::optional<SubPath> polyline_to_closed_subpath(std::span<const Vec2d> polyline, float tolerance) {
  std::vector<VectorPoint> pts;
  pts.reserve(polyline.size());
  for (Vec2d p : polyline) {
    const VectorPoint q{float(p.x), float(p.y)};
    if (!pts.empty() && distance(q, pts.back()) <= 0.001f) continue;  // kept only when further
    pts.push_back(q);
  }
  if (pts.size() < 2) return std::nullopt;
  // The closing edge is implicit, so a final point that repeats the first would only add a side of
  // almost no length.
  if (distance(pts.back(), pts.front()) < 0.001f) pts.pop_back();
  if (pts.size() < 3) return std::nullopt;

  const std::vector<VectorPoint> simple = simplify_points_rdp(pts, std::max(tolerance, 0.1f));
  if (simple.size() <= 2) return closed_corners(pts);

  const std::size_t n = simple.size();
  SubPath out;
  out.closed = true;
  for (std::size_t i = 0; i < n; ++i) {
    // Neighbours come from the simplified list, not from the anchors already emitted, so dropping
    // one vertex does not alter the directions seen at the next.
    const VectorPoint prev = simple[(i + n - 1) % n], p = simple[i], next = simple[(i + 1) % n];
    const float lin = distance(prev, p), lout = distance(p, next);
    if (lin < 1e-4f || lout < 1e-4f) continue;
    const VectorPoint din{(p[0] - prev[0]) / lin, (p[1] - prev[1]) / lin};
    const VectorPoint dout{(next[0] - p[0]) / lout, (next[1] - p[1]) / lout};
    const float cosine = din[0] * dout[0] + din[1] * dout[1];
    // The cosine is that of the turn between the two sides: above 0.9994 is a turn of less than
    // about 2 degrees.
    if (cosine > 0.9994f) continue;
    // The limit is the cosine of 42 degrees, so a 30 degree turn (0.866) becomes smooth and a
    // right angle (0) stays a corner.
    if (cosine >= 0.7431448f) {
      VectorPoint tangent{din[0] + dout[0], din[1] + dout[1]};
      const float tl = std::hypot(tangent[0], tangent[1]);
      if (tl > 0) tangent = {tangent[0] / tl, tangent[1] / tl};
      // A third of the shorter side keeps the handles from overrunning it: sides of 9 and 30 give
      // handles of length 3.
      const float h = std::min(lin, lout) / 3.0f;
      out.anchors.push_back(Anchor{p, {p[0] - tangent[0] * h, p[1] - tangent[1] * h},
                                   {p[0] + tangent[0] * h, p[1] + tangent[1] * h}, AnchorKind::Smooth, 0.0f,
                                   CornerStyle::Round});
    } else {
      out.anchors.push_back(corner_anchor(p));
    }
  }
  if (out.anchors.size() < 3) return closed_corners(simple);
  return out;
}

std::vector<SubPath> polylines_to_subpaths(std::span<const std::vector<Vec2d>> polylines) {
  std::vector<SubPath> out;
  for (const auto& polyline : polylines) {
    if (auto s = polyline_to_closed_subpath(polyline, 0.25f)) out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace quoril
