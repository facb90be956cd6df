/*
 * Finds where the cubic segments of a sub-path cross a polyline, splits open sub-paths there, and
 * flattens whole paths into one point list for the lasso. A crossing is a segment index plus a
 * curve parameter t; collect_cut_points returns them sorted, and split_open_subpath_at depends on
 * that order. The flattening is separate: flatten_path_to_polyline walks the path elements and
 * hands curves to subdivide_cubic_for_lasso, both drawing on one budget owned by the caller and
 * stopping with a message when a limit is hit.
 */
#include "vector/geometry/path_crossings.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vector/geometry/subpath_split.h"

namespace quoril {

namespace {

VectorPoint lerp_f(VectorPoint a, VectorPoint b, float t) { return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t}; }

VectorPoint casteljau(const std::array<VectorPoint, 4>& c, float t) {
  const VectorPoint a = lerp_f(c[0], c[1], t), b = lerp_f(c[1], c[2], t), d = lerp_f(c[2], c[3], t);
  return lerp_f(lerp_f(a, b, t), lerp_f(b, d, t), t);
}

}  // namespace

std::vector<PathCrossing> subpath_polyline_crossings(const SubPath& s, std::span<const VectorPoint> line) {
  std::vector<PathCrossing> out;
  const std::size_t n = s.anchors.size();
  if (n < 2 || line.size() < 2) return out;
  const std::size_t segments = s.closed ? n : n - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const Anchor& a = s.anchors[i];
    const Anchor& b = s.anchors[(i + 1) % n];
    const std::array<VectorPoint, 4> cubic{a.pos, a.out_handle, b.in_handle, b.pos};
    std::vector<float> kept;
    VectorPoint prev = casteljau(cubic, 0);
    // The segment is sampled as 12 chords at equal steps of t, and crossings are found on these
    // chords rather than on the exact curve.
    for (int k = 1; k <= 12; ++k) {
      const VectorPoint next = casteljau(cubic, float(k) / 12.0f);
      const float ux = next[0] - prev[0], uy = next[1] - prev[1];
      for (std::size_t j = 0; j + 1 < line.size(); ++j) {
        const float dx = line[j + 1][0] - line[j][0], dy = line[j + 1][1] - line[j][1];
        const float wx = line[j][0] - prev[0], wy = line[j][1] - prev[1];
        const float den = ux * dy - uy * dx;
        // den is the cross product of the chord and the polyline edge. Near zero, they are
        // parallel or one has no length, and the divisions below would blow up.
        if (std::fabs(den) < 1e-9f) continue;
        const float sc = (wx * dy - wy * dx) / den, r = (wx * uy - wy * ux) / den;
        // sc is the position along the chord and r the one along the polyline edge; the two meet
        // only if both lie in 0 to 1. The negated test also rejects NaN.
        if (!(sc >= 0 && sc <= 1 && r >= 0 && r <= 1)) continue;
        // Turns the chord position into t of the whole segment: halfway along chord k = 4 gives (3
        // + 0.5) / 12, about 0.292.
        const float t = (float(k - 1) + sc) / 12.0f;
        if (t < 0.03f || t > 0.97f) continue;
        // A crossing at the joint of two chords is found twice, with sc = 1 on one and sc = 0 on
        // the next, both giving the same t.
        if (std::any_of(kept.begin(), kept.end(), [&](float o) { return std::fabs(o - t) < 0.02f; })) continue;
        kept.push_back(t);
      }
      prev = next;
    }
    // Within a chord the edges are tried in polyline order, so t values can arrive unsorted.
    std::sort(kept.begin(), kept.end());
    for (float t : kept) out.push_back({i, t});
  }
  return out;
}

std::vector<PathCrossing> collect_cut_points(std::span<const std::vector<VectorPoint>> polylines,
                                             const SubPath& subpath) {
  std::vector<PathCrossing> all;
  for (const auto& line : polylines)
    for (const PathCrossing& c : subpath_polyline_crossings(subpath, line)) all.push_back(c);
  std::sort(all.begin(), all.end(),
            [](const PathCrossing& a, const PathCrossing& b) { return std::pair(a.segment, a.t) < std::pair(b.segment, b.t); });
  std::vector<PathCrossing> kept;
  // The gap is measured from the last point kept, not the last one seen: 0.30, 0.31 and 0.33 on
  // one segment keep 0.30 and 0.33.
  for (const PathCrossing& c : all)
    if (kept.empty() || kept.back().segment != c.segment || std::fabs(c.t - kept.back().t) >= 0.02f) kept.push_back(c);
  return kept;
}

std::vector<SubPath> split_open_subpath_at(const SubPath& subpath, std::span<const PathCrossing> crossings) {
  SubPath current = subpath;
  std::vector<SubPath> pieces;
  bool has_later = false;
  PathCrossing later{};
  // Works from the last crossing back to the first, because cutting off a tail leaves the segment
  // indices of earlier crossings valid in `current`. The input must be sorted by segment, then t.
  for (std::size_t k = crossings.size(); k-- > 0;) {
    const PathCrossing& c = crossings[k];
    float t = c.t;
    // The cut before this one made the segment end at later.t, so t is rescaled to what is left:
    // crossings at 0.4 and 0.8 cut first at 0.8, then at 0.4 / 0.8 = 0.5.
    if (has_later && later.segment == c.segment && later.t > 1e-4f) t = c.t / later.t;
    std::vector<SubPath> halves = split_subpath_at(current, std::size_t(c.segment), t);
    if (halves.size() == 2) {
      pieces.push_back(std::move(halves[1]));
      current = std::move(halves[0]);
    }
    later = c;
    has_later = true;
  }
  pieces.push_back(std::move(current));
  std::reverse(pieces.begin(), pieces.end());
  std::erase_if(pieces, [](const SubPath& p) { return p.anchors.size() < 2; });
  return pieces;
}

void transform_subpaths_in_place(std::vector<SubPath>& subpaths, const VectorTransform& t) {
  for (SubPath& s : subpaths) {
    for (Anchor& a : s.anchors) {
      a.pos = apply_transform(t, a.pos);
      // Handles are absolute positions, not offsets from the anchor, so they take the translation
      // too.
      a.in_handle = apply_transform(t, a.in_handle);
      a.out_handle = apply_transform(t, a.out_handle);
    }
  }
}

namespace {

constexpr const char* kTooMuchGeometry = "The selected area contains too much geometry. Use Object Layers or a smaller lasso.";
constexpr const char* kTooMuchSubdivision = "This curve requires too much subdivision. Select it in Object Layers.";
constexpr const char* kTooComplex = "This path is too complex for a lasso. Select it in Object Layers.";

// Measures to the segment, not to its infinite line, so a control point lying in line with the
// chord but past its end still counts as far and the curve is split further. If a and b coincide,
// the distance to a is used.
double distance_to_segment(Vec2d p, Vec2d a, Vec2d b) {
  const Vec2d ab = b - a;
  const double len_sq = dot(ab, ab);
  if (len_sq < 1e-24) return length(p - a);
  const double t = std::clamp(dot(p - a, ab) / len_sq, 0.0, 1.0);
  return length(p - (a + ab * t));
}

// Flat pieces' end points, first half first; an explicit stack keeps the depth bounded.
std::expected<void, std::string> subdivide_cubic_for_lasso(const CubicBez& c, std::vector<Vec2d>& out,
                                                           std::uint64_t& budget) {
  struct Piece {
    CubicBez c;
    int depth;
  };
  std::vector<Piece> stack{{c, 0}};
  while (!stack.empty()) {
    const Piece piece = stack.back();
    stack.pop_back();
    if (budget == 0) return std::unexpected(std::string(kTooMuchGeometry));
    --budget;
    const CubicBez& q = piece.c;
    if (distance_to_segment(q.p1, q.p0, q.p3) <= 0.25 && distance_to_segment(q.p2, q.p0, q.p3) <= 0.25) {
      if (out.size() >= kLassoPolylinePoints) return std::unexpected(std::string(kTooComplex));
      out.push_back(q.p3);
      continue;
    }
    // Control points holding NaN never pass the flatness test above; this limit is what ends their
    // subdivision.
    if (piece.depth >= kLassoSubdivisionDepth) return std::unexpected(std::string(kTooMuchSubdivision));
    const Vec2d a = lerp(q.p0, q.p1, 0.5), b = lerp(q.p1, q.p2, 0.5), d = lerp(q.p2, q.p3, 0.5);
    const Vec2d ab = lerp(a, b, 0.5), bd = lerp(b, d, 0.5), m = lerp(ab, bd, 0.5);
    // The second half is pushed first so that the first half is popped next and points come out in
    // path order.
    stack.push_back({{m, bd, d, q.p3}, piece.depth + 1});
    stack.push_back({{q.p0, a, ab, m}, piece.depth + 1});
  }
  return {};
}

}  // namespace

std::expected<std::vector<Vec2d>, std::string> flatten_path_to_polyline(const BezPath& path, std::uint64_t& budget) {
  std::vector<Vec2d> out;
  Vec2d current{};
  for (const PathElement& e : path.elements) {
    if (budget == 0) return std::unexpected(std::string(kTooMuchGeometry));
    --budget;
    switch (e.kind) {
      case PathElementKind::Move:
      case PathElementKind::Line:
        out.push_back(e.p[0]);
        current = e.p[0];
        break;
      case PathElementKind::Quad: {
        // Rewrites the quadratic exactly as a cubic: from (0,0) through control (3,3) to (6,0),
        // the cubic controls are (2,2) and (4,2).
        const CubicBez c{current, current + (e.p[0] - current) * (2.0 / 3), e.p[1] + (e.p[0] - e.p[1]) * (2.0 / 3), e.p[1]};
        if (auto r = subdivide_cubic_for_lasso(c, out, budget); !r) return std::unexpected(r.error());
        current = e.p[1];
        break;
      }
      case PathElementKind::Cubic: {
        if (auto r = subdivide_cubic_for_lasso({current, e.p[0], e.p[1], e.p[2]}, out, budget); !r) {
          return std::unexpected(r.error());
        }
        current = e.p[2];
        break;
      }
      case PathElementKind::Close:
        break;
    }
    if (out.size() > kLassoPolylinePoints) return std::unexpected(std::string(kTooComplex));
  }
  return out;
}

}  // namespace quoril
