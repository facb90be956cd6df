/*
 * Builds path anchors from collected points by deriving each smooth point's handles from its
 * neighbours, and narrows 64-bit polylines point by point to 32-bit ones.
 */
#include "vector/geometry/pen_points.h"

namespace quoril {

std::vector<Anchor> pen_points_to_anchors(std::span<const PenPoint> points, bool closed) {
  const std::size_t n = points.size();
  std::vector<Anchor> anchors;
  anchors.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const VectorPoint p = points[k].pos;
    Anchor a;
    a.pos = a.in_handle = a.out_handle = p;
    a.corner_radius = 0.0f;
    a.corner_style = CornerStyle::Round;
    if (points[k].corner || n < 2) {
      a.kind = AnchorKind::Corner;
      anchors.push_back(a);
      continue;
    }
    VectorPoint t{};
    const bool inner = closed || (k > 0 && k + 1 < n);
    if (inner) {
      // Adding n before subtracting 1 keeps the unsigned index from wrapping below zero at k = 0.
      // With prev (0, 0) and next (6, 0) the tangent is (3, 0), so the handles lie 1 to either
      // side of the point. On a closed path of two points prev equals next, and a smooth point's
      // handles stay on the point.
      const VectorPoint next = points[(k + 1) % n].pos, prev = points[(k + n - 1) % n].pos;
      t = {(next[0] - prev[0]) / 2.0f, (next[1] - prev[1]) / 2.0f};
    } else if (k == 0) {
      t = {points[1].pos[0] - p[0], points[1].pos[1] - p[1]};
    } else {
      t = {p[0] - points[n - 2].pos[0], p[1] - points[n - 2].pos[1]};
    }
    a.kind = AnchorKind::Smooth;
    a.in_handle = {p[0] - t[0] / 3.0f, p[1] - t[1] / 3.0f};
    a.out_handle = {p[0] + t[0] / 3.0f, p[1] + t[1] / 3.0f};
    anchors.push_back(a);
  }
  return anchors;
}

std::vector<std::vector<VectorPoint>> polylines_to_f32(std::span<const std::vector<Vec2d>> polylines) {
  std::vector<std::vector<VectorPoint>> out;
  out.reserve(polylines.size());
  for (const auto& line : polylines) {
    auto& narrowed = out.emplace_back();
    narrowed.reserve(line.size());
    for (const Vec2d& p : line) narrowed.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
  }
  return out;
}

}  // namespace quoril
