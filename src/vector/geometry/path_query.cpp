/*
 * Answers two pointer questions by measuring the distance to curve segments. The nearest-point
 * search works on anchors directly and reports sub-path, segment and parameter. The hit test takes
 * a prepared path and tries the fills first through the winding number, then the outline with a
 * reach widened by the thickest visible stroke.
 */
#include "vector/geometry/path_query.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace quoril {

namespace {

Vec2d wide(VectorPoint p) { return {double(p[0]), double(p[1])}; }

bool has_paint(const AppearanceItem& row) { return !std::holds_alternative<NoPaint>(row.paint); }

}  // namespace

std::optional<NearestOnSubpaths> nearest_point_on_subpaths(std::span<const SubPath> subpaths, VectorPoint query) {
  std::optional<NearestOnSubpaths> best;
  double best_d = 0;
  const Vec2d q = wide(query);
  for (std::size_t si = 0; si < subpaths.size(); ++si) {
    const SubPath& s = subpaths[si];
    const std::size_t n = s.anchors.size();
    if (n < 2) continue;
    // A closed sub-path has one more segment, from the last anchor back to the first: four anchors
    // give four segments, or three when open.
    const std::size_t segments = s.closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
      const Anchor& a = s.anchors[i];
      const Anchor& b = s.anchors[(i + 1) % n];
      const CubicBez c{wide(a.pos), wide(a.out_handle), wide(b.in_handle), wide(b.pos)};
      const NearestOnCurve hit = nearest_on_cubic(c, q, 0.001);
      // On equal distances the earlier segment stays.
      if (best && !(hit.distance_sq < best_d)) continue;
      const Vec2d p = c.eval(hit.t);
      best = NearestOnSubpaths{si, i, float(hit.t), {float(p.x), float(p.y)}};
      best_d = hit.distance_sq;
    }
  }
  return best;
}

namespace {

// The widest multiplier anywhere along the stroke, so reach is an upper bound and not the local
// width. Values are clamped to 0 to 1.5 and non-finite ones count as 1: a profile of 0.5 and 2
// gives 1.5.
float profile_factor(const AppearanceItem& row) {
  if (!row.width_profile || row.width_profile->empty()) return 1.0f;
  float best = -1.0f;
  for (const auto& point : *row.width_profile) {
    const float f = std::isfinite(point[1]) ? std::clamp(point[1], 0.0f, 1.5f) : 1.0f;
    best = std::max(best, f);
  }
  return best;
}

}  // namespace

bool object_path_hit(std::span<const AppearanceItem> rows, const BezPath& path, Vec2d query, float tolerance) {
  const int winding = winding_number(path, query);
  auto fill_hits = [&](bool nonzero_only) {
    return std::any_of(rows.begin(), rows.end(), [&](const AppearanceItem& r) {
      return r.kind == AppearanceRowKind::Fill && r.visible && has_paint(r) && (!nonzero_only || r.fill_rule == 0);
    });
  };
  // An odd winding is inside under either rule. An even one other than zero, such as 2 where two
  // loops of the same direction overlap, is inside only for rows with fill_rule 0.
  if (winding % 2 != 0 && fill_hits(false)) return true;
  if (winding != 0 && winding % 2 == 0 && fill_hits(true)) return true;

  float reach = 0.0f;
  for (const AppearanceItem& r : rows) {
    if (r.kind != AppearanceRowKind::Stroke || !r.visible || !has_paint(r)) continue;
    reach = std::max(reach, r.width * 0.5f * profile_factor(r));
  }
  double rr = double(tolerance + reach);
  if (!(rr >= 1.0)) rr = 1.0;  // NaN tolerance too: a thin line stays clickable
  // Compared with squared distances: tolerance 2 and a stroke of width 8 without a profile give 6
  // * 6 = 36.
  const double r2 = rr * rr;
  return for_each_segment(path, [&](const PathSegment& s) {
    switch (s.kind) {
      case PathElementKind::Line:
        return nearest_on_line(s.p[0], s.p[1], query).distance_sq <= r2;
      case PathElementKind::Quad:
        return nearest_on_quad({s.p[0], s.p[1], s.p[2]}, query, 0.01).distance_sq <= r2;
      case PathElementKind::Cubic:
        return nearest_on_cubic({s.p[0], s.p[1], s.p[2], s.p[3]}, query, 0.01).distance_sq <= r2;
      default:
        return false;
    }
  });
}

}  // namespace quoril
