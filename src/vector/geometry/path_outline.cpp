/*
 * Cuts each operand's boundary against the areas of all the others and turns the resulting
 * polylines into sub-paths. Areas are first normalised under their own fill rule, because the
 * clipping tests winding against zero. Clipping splits a segment at its crossings and classifies
 * each stretch by probing just beside its middle. Surviving pieces become closed rings when their
 * ends meet, and otherwise open paths, thinned out and partly smoothed.
 */
#include "vector/geometry/path_outline.h"

#include <algorithm>
#include <cmath>

#include "vector/geometry/simplify.h"

namespace quoril {

// Repeats the first point at the end so that the closing edge is clipped like the others.
std::vector<Vec2d> close_contour_ring(const Contour& contour) {
  std::vector<Vec2d> ring(contour.begin(), contour.end());
  if (!ring.empty()) ring.push_back(ring.front());
  return ring;
}

namespace {

int area_winding(const ContourList& area, Vec2d p) {
  int w = 0;
  for (const Contour& ring : area) {
    const std::size_t n = ring.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
      const Vec2d a = ring[j], b = ring[i];
      // Counts edges crossing the level of p, upward ones with p on their left and downward ones
      // with p on their right. The lower end is included and the upper one isn't, so a vertex
      // exactly at p.y isn't counted twice.
      if (a.y <= p.y) {
        if (b.y > p.y && cross(b - a, p - a) > 0) ++w;
      } else if (b.y <= p.y && cross(b - a, p - a) < 0) {
        --w;
      }
    }
  }
  return w;
}

// How many sides of the stretch from a to b have area: 0, 1 (it runs along an edge) or 2.
int sides_with_area(const ContourList& area, Vec2d a, Vec2d b) {
  const Vec2d d = b - a;
  const double l = length(d);
  // Without a direction there is no normal to step along, so the point itself decides for both
  // sides.
  if (!(l > 0)) return area_winding(area, a) != 0 ? 2 : 0;
  const Vec2d mid = lerp(a, b, 0.5);
  // The probe step grows with the coordinates so that it doesn't vanish in rounding: 1e-7 near the
  // origin, 1e-5 where |x| + |y| is 10000.
  const double eps = std::max(1e-7, 1e-9 * (std::fabs(mid.x) + std::fabs(mid.y)));
  const Vec2d n{-d.y / l * eps, d.x / l * eps};
  return (area_winding(area, mid + n) != 0 ? 1 : 0) + (area_winding(area, mid - n) != 0 ? 1 : 0);
}

}  // namespace

std::vector<std::vector<Vec2d>> clip_polyline(const ContourList& area, const std::vector<Vec2d>& polyline,
                                              PolylineKeep keep) {
  std::vector<std::vector<Vec2d>> out;
  if (polyline.size() < 2) return out;
  bool open = false;  // the last stretch was kept and out.back() continues
  bool first_kept = false;
  std::vector<double> params;
  for (std::size_t s = 0; s + 1 < polyline.size(); ++s) {
    const Vec2d a = polyline[s], e = polyline[s + 1] - a;
    params.assign({0.0, 1.0});
    for (const Contour& ring : area) {
      const std::size_t n = ring.size();
      for (std::size_t k = 0; k < n; ++k) {
        const Vec2d f = ring[k], g = ring[(k + 1) % n] - f;
        const double den = cross(e, g);
        // Parallel edges give no single crossing. A stretch lying along an edge is still split at
        // its ends by the adjoining edges that aren't parallel, because u includes 0 and 1.
        if (std::fabs(den) < 1e-12) continue;
        const double t = cross(f - a, g) / den, u = cross(f - a, e) / den;
        if (t > 0 && t < 1 && u >= 0 && u <= 1) params.push_back(t);
      }
    }
    std::sort(params.begin(), params.end());
    for (std::size_t i = 0; i + 1 < params.size(); ++i) {
      // A crossing through a ring vertex is found on both edges that meet there; the empty stretch
      // between equal parameters is skipped.
      if (!(params[i] < params[i + 1])) continue;
      const Vec2d p0 = a + e * params[i], p1 = a + e * params[i + 1];
      const int sides = sides_with_area(area, p0, p1);
      const bool kept = keep == PolylineKeep::InsideOrEdge ? sides >= 1 : sides <= 1;
      if (s == 0 && i == 0) first_kept = kept;
      if (!kept) {
        open = false;
        continue;
      }
      if (!open) out.push_back({p0});
      out.back().push_back(p1);
      open = true;
    }
  }
  // A closed ring whose kept parts run through its start point is one piece, not two.
  const bool ring = length(polyline.front() - polyline.back()) <= 1e-12;
  if (ring && open && first_kept && out.size() > 1) {
    std::vector<Vec2d> joined = std::move(out.back());
    out.pop_back();
    // The last piece ends where the first begins, so that shared point is copied only once.
    joined.insert(joined.end(), out.front().begin() + 1, out.front().end());
    out.front() = std::move(joined);
  }
  return out;
}

namespace {

// Pieces whose ends meet within 0.001 go on as rings, without the repeated end point. Others stay
// open, and those that shrink to fewer than two distinct points vanish.
void piece_to_subpaths(const std::vector<Vec2d>& piece, std::vector<SubPath>& out) {
  if (piece.size() < 2) return;
  if (piece.size() > 3 && length(piece.front() - piece.back()) <= 0.001) {
    const ContourList ring{Contour(piece.begin(), piece.end() - 1)};
    for (SubPath& s : rings_to_subpaths(ring)) out.push_back(std::move(s));
    return;
  }
  std::vector<VectorPoint> kept;
  for (Vec2d p : piece) {
    const VectorPoint q{float(p.x), float(p.y)};
    if (!kept.empty() && std::hypot(q[0] - kept.back()[0], q[1] - kept.back()[1]) <= 0.001f) continue;
    kept.push_back(q);
  }
  if (kept.size() < 2) return;
  const std::vector<VectorPoint> pts = simplify_points_rdp(kept, 0.25f);
  auto corner = [](VectorPoint p) { return Anchor{p, p, p, AnchorKind::Corner, 0.0f, CornerStyle::Round}; };
  SubPath s;
  s.anchors.push_back(corner(pts.front()));
  for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
    const VectorPoint w = pts[i - 1], u = pts[i], v = pts[i + 1];
    const float ax = u[0] - w[0], ay = u[1] - w[1], bx = v[0] - u[0], by = v[1] - u[1];
    const float la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (la < 0.0001f || lb < 0.0001f) continue;
    // The quotient is the cosine of the turn at u. A 30 degree turn (0.866) becomes smooth, while
    // a right angle (0) stays a corner.
    if ((ax * bx + ay * by) / (la * lb) >= 0.7431448f) {
      // Handles run parallel to the chord between the neighbours, at a sixth of its length: from
      // (0, 0) to (6, 0), they reach one unit to each side of u.
      const VectorPoint h{(v[0] - w[0]) / 6, (v[1] - w[1]) / 6};
      s.anchors.push_back(Anchor{u, {u[0] - h[0], u[1] - h[1]}, {u[0] + h[0], u[1] + h[1]}, AnchorKind::Smooth, 0.0f,
                                 CornerStyle::Round});
    } else {
      s.anchors.push_back(corner(u));
    }
  }
  s.anchors.push_back(corner(pts.back()));
  out.push_back(std::move(s));
}

}  // namespace

std::vector<std::vector<SubPath>> outline_paths(std::span<const BooleanOperand> operands) {
  std::vector<ContourList> normal;
  for (const BooleanOperand& op : operands) {
    normal.push_back(flatten_shapes(overlay_contours(op.contours, {}, OverlayRule::SubjectOnly, op.rule)));
  }
  std::vector<std::vector<SubPath>> result(operands.size());
  for (std::size_t k = 0; k < operands.size(); ++k) {
    std::vector<std::vector<Vec2d>> pieces;
    for (const Contour& c : operands[k].contours) {
      if (c.size() >= 3) pieces.push_back(close_contour_ring(c));
    }
    for (std::size_t j = 0; j < operands.size(); ++j) {
      if (j == k || normal[j].empty()) continue;
      std::vector<std::vector<Vec2d>> next;
      for (const auto& piece : pieces) {
        // Inside and outside parts both go on to the next operand, so area j cuts the boundary
        // without removing any of it.
        for (auto& part : clip_polyline(normal[j], piece, PolylineKeep::InsideOrEdge)) next.push_back(std::move(part));
        for (auto& part : clip_polyline(normal[j], piece, PolylineKeep::OutsideOrEdge)) next.push_back(std::move(part));
      }
      pieces = std::move(next);
    }
    for (const auto& piece : pieces) piece_to_subpaths(piece, result[k]);
  }
  return result;
}

}  // namespace quoril
