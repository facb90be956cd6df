/*
 * Turns one drawn sub-path into a world-space polyline and measures along it by arc length. A
 * position t from 0 to 1 is a share of the total length, both when a query point is projected onto
 * the line and when stored width points are placed on it, so the two results can be compared.
 * Segments of length 1e-6 or less get no hit and no handle, because a normal divides by the
 * segment's length. Without a usable length the two lookups return an empty result, not an error.
 */
#include "vector/geometry/width_edit.h"

#include <algorithm>
#include <cmath>
#include <compare>

#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/path_crossings.h"

namespace quoril {

std::expected<std::vector<VectorPoint>, std::string> width_edit_polyline(const VectorObject& object,
                                                                        const VectorTransform& world) {
  const std::string one_path = "Select one path. Release a compound or unlink a clone before editing its width.";
  if (object.live && (std::holds_alternative<LiveClone>(*object.live) || std::holds_alternative<LiveText>(*object.live))) {
    return std::unexpected(one_path);
  }
  const std::vector<SubPath>& list = object_drawn_subpaths(object);
  if (list.size() != 1) return std::unexpected(one_path);
  const SubPath& s = list[0];
  if (s.anchors.size() > kWidthEditAnchors) {
    return std::unexpected(std::string("This path is too complex for on-canvas width editing. Simplify it first."));
  }
  BezPath path;
  append_subpath_to_bezpath(s, world, path);
  std::uint64_t budget = 100000;
  auto flat = flatten_path_to_polyline(path, budget);
  if (!flat) return std::unexpected(flat.error());
  std::vector<VectorPoint> out;
  for (Vec2d p : *flat) {
    const VectorPoint q{float(p.x), float(p.y)};
    // Tested after the narrowing to float, since a finite double can be too large for a float.
    if (!std::isfinite(q[0]) || !std::isfinite(q[1])) return std::unexpected(std::string("The path has invalid geometry."));
    out.push_back(q);
  }
  // The repeated first point makes the closing edge a segment like the others, so hits and handles
  // can lie on it.
  if (s.closed && !out.empty()) out.push_back(out.front());
  if (out.size() < 2) return std::unexpected(std::string("The path has no editable length."));
  return out;
}

namespace {

float seg_len(VectorPoint a, VectorPoint b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }
VectorPoint seg_normal(VectorPoint a, VectorPoint b) {
  const float l = seg_len(a, b);
  // Unit normal a quarter turn from the direction of travel: a segment along +x gives (0, 1). It
  // needs a length above zero, which both callers test first.
  return {-(b[1] - a[1]) / l, (b[0] - a[0]) / l};
}
float total_length(std::span<const VectorPoint> p) {
  float total = 0;
  for (std::size_t i = 1; i < p.size(); ++i) total += seg_len(p[i - 1], p[i]);
  return total;
}

}  // namespace

PolylineHit nearest_point_on_polyline(std::span<const VectorPoint> p, VectorPoint q) {
  PolylineHit hit;
  const float total = total_length(p);
  // Written as a negated comparison so that a NaN length is refused as well.
  if (p.size() < 2 || !(total > 1e-6f) || !std::isfinite(total)) return hit;
  float before = 0;
  for (std::size_t i = 1; i < p.size(); ++i) {
    const VectorPoint a = p[i - 1], b = p[i];
    const float l = seg_len(a, b);
    if (!(l > 1e-6f)) continue;
    // Projection clamped to the segment. With a = (0, 0), b = (10, 0) and q = (4, 3), u is 40 /
    // 100 = 0.4, the foot is (4, 0) and the distance 3; after 10 units of earlier segments in a
    // total of 20, t is 0.7.
    const float u = std::clamp(((q[0] - a[0]) * (b[0] - a[0]) + (q[1] - a[1]) * (b[1] - a[1])) / (l * l), 0.0f, 1.0f);
    const VectorPoint c{a[0] + u * (b[0] - a[0]), a[1] + u * (b[1] - a[1])};
    const float d = seg_len(q, c);
    // The strict comparison keeps the earlier segment on a tie, as at a corner shared by two
    // segments.
    if (!hit.found || d < hit.distance) hit = {true, c, seg_normal(a, b), (u * l + before) / total, d};
    before += l;
  }
  return hit;
}

std::vector<WidthHandle> place_width_handles(std::span<const VectorPoint> p, std::span<const WidthPoint> points) {
  std::vector<WidthHandle> out;
  const float total = total_length(p);
  if (points.size() > kMaxWidthPoints || !(total > 1e-6f) || !std::isfinite(total)) return out;
  std::vector<WidthPoint> kept;
  for (const WidthPoint& w : points) {
    if (std::isfinite(w.t) && std::isfinite(w.width)) kept.push_back(w);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const WidthPoint& a, const WidthPoint& b) {
    // Non-finite values are already gone, and the stable sort keeps points with equal t in their
    // given order.
    return std::strong_order(a.t, b.t) < 0;
  });
  // The segment and the length before it carry over from one handle to the next, which works only
  // because the points are sorted by t.
  std::size_t seg = 1;
  float before = 0;
  for (const WidthPoint& w : kept) {
    const float target = total * std::clamp(w.t, 0.0f, 1.0f);
    bool placed = false;
    while (seg < p.size()) {
      const VectorPoint a = p[seg - 1], b = p[seg];
      const float l = seg_len(a, b);
      const bool last = seg + 1 == p.size();
      if (l > 1e-6f && (before + l >= target || last)) {
        // For segments of 10 and 30 and t = 0.5 the target is 20: the first segment ends short of
        // it, and the second gives f = (20 - 10) / 30, a third of the way along.
        const float f = std::clamp((target - before) / l, 0.0f, 1.0f);
        out.push_back({{a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1])}, seg_normal(a, b), std::clamp(w.t, 0.0f, 1.0f), 0,
                       std::clamp(w.width, 0.0f, 1.5f)});
        placed = true;
        break;
      }
      before += l > 1e-6f ? l : 0.0f;
      ++seg;
    }
    if (!placed) break;
  }
  return out;
}

}  // namespace quoril
