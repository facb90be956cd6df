/*
 * Evaluates lines, quadratics and cubics in double precision, finds nearest points on them, cuts
 * them into lines and counts windings. The piece counts come from a bound on curvature, so
 * flatten_path and winding_number share the same rule with different tolerances. for_each_segment
 * turns path elements into self-contained segments with their start point, and winding_number adds
 * up crossings over those. Path walks carry the current point from element to element, so elements
 * must be read in order.
 */
#include "vector/geometry/bez_path.h"

#include <algorithm>
#include <cmath>

namespace quoril {

double length(Vec2d v) { return std::hypot(v.x, v.y); }

Vec2d CubicBez::eval(double t) const {
  const double mt = 1 - t;
  const double a = mt * mt * mt, b = 3 * mt * mt * t, c = 3 * mt * t * t, d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

// Weighted sum of the control polygon's edges, with the factor 3 of a cubic's derivative already
// in the weights.
Vec2d CubicBez::deriv(double t) const {
  const double mt = 1 - t;
  return (p1 - p0) * (3 * mt * mt) + (p2 - p1) * (6 * mt * t) + (p3 - p2) * (3 * t * t);
}

Vec2d CubicBez::deriv2(double t) const {
  return (p2 - p1 * 2 + p0) * (6 * (1 - t)) + (p3 - p2 * 2 + p1) * (6 * t);
}

Vec2d QuadBez::eval(double t) const {
  const double mt = 1 - t;
  return p0 * (mt * mt) + p1 * (2 * mt * t) + p2 * (t * t);
}

namespace {

double dist_sq(Vec2d a, Vec2d b) {
  const Vec2d d = a - b;
  return d.x * d.x + d.y * d.y;
}

// Samples the curve, then narrows the bracket around the best sample until the curve moves
// less than `accuracy` across it (or the parameter stops changing).
template <class Curve>
NearestOnCurve nearest_by_bracket(const Curve& c, Vec2d p, double accuracy) {
  // Coarse sampling picks the dip to refine; a dip narrower than the sample spacing of 1/32 can be
  // missed.
  constexpr int kSamples = 32;
  double best_t = 0, best_d = dist_sq(c.eval(0), p);
  for (int i = 1; i <= kSamples; ++i) {
    const double t = double(i) / kSamples;
    const double d = dist_sq(c.eval(t), p);
    if (d < best_d) best_d = d, best_t = t;
  }
  // The true minimum near the best sample lies within one spacing on either side; at the curve's
  // ends the bracket is cut to 0 and 1.
  double lo = std::max(0.0, best_t - 1.0 / kSamples), hi = std::min(1.0, best_t + 1.0 / kSamples);
  // A zero, negative or non-finite accuracy falls back to 1e-3.
  const double acc = std::isfinite(accuracy) && accuracy > 0 ? accuracy : 1e-3;
  for (int round = 0; round < 64; ++round) {
    // The negated comparison also ends the search when the width is NaN.
    if (!(length(c.eval(hi) - c.eval(lo)) > acc) || hi - lo < 1e-15) break;
    constexpr int kSteps = 8;
    const double step = (hi - lo) / kSteps;
    for (int i = 0; i <= kSteps; ++i) {
      const double t = lo + step * i;
      const double d = dist_sq(c.eval(t), p);
      if (d < best_d) best_d = d, best_t = t;
    }
    // One step on each side of the best point leaves at most a quarter of the old bracket: a width
    // of 0.0625 becomes 0.015625. The best point is kept between rounds, so the distance cannot
    // grow.
    lo = std::max(0.0, best_t - step), hi = std::min(1.0, best_t + step);
  }
  // The distance returned is squared.
  return {best_t, best_d};
}

}  // namespace

NearestOnCurve nearest_on_cubic(const CubicBez& c, Vec2d p, double accuracy) {
  return nearest_by_bracket(c, p, accuracy);
}

NearestOnCurve nearest_on_quad(const QuadBez& q, Vec2d p, double accuracy) {
  return nearest_by_bracket(q, p, accuracy);
}

// Projects p onto the line and clamps to the segment: from (0, 0) to (10, 0), the point (4, 3)
// gives t = 0.4 and a squared distance of 9. A segment of zero length gives t = 0.
NearestOnCurve nearest_on_line(Vec2d a, Vec2d b, Vec2d p) {
  const Vec2d ab = b - a;
  const double len_sq = dot(ab, ab);
  double t = len_sq > 0 ? dot(p - a, ab) / len_sq : 0;
  t = std::clamp(t, 0.0, 1.0);
  // Clamp lets a NaN through, and t != t is true just for NaN.
  if (t != t) t = 0;
  return {t, dist_sq(lerp(a, b, t), p)};
}

namespace {

// Expects the second difference already scaled by the curve's constant, and returns at least 1. At
// the upper limit the tolerance may no longer be met, but the work stays bounded.
int pieces_for(double second_difference, double tolerance) {
  if (!std::isfinite(second_difference) || !std::isfinite(tolerance) || tolerance <= 0) return 1;
  const double n = std::ceil(std::sqrt(second_difference / tolerance));
  if (!(n >= 1)) return 1;
  return n > kMaxFlattenPieces ? kMaxFlattenPieces : int(n);
}

// A cubic whose controls lie on its chord, between its ends, is a straight line drawn at an
// uneven speed: one piece holds it exactly.
bool controls_on_chord(const CubicBez& c) {
  const Vec2d chord = c.p3 - c.p0;
  const double len_sq = dot(chord, chord);
  // A chord of zero length has no direction to test against, so all four points must coincide;
  // otherwise the curve is a loop.
  if (!(len_sq > 0)) return c.p1 == c.p0 && c.p2 == c.p0;
  const double slack = 1e-9 * std::sqrt(len_sq);
  for (Vec2d p : {c.p1, c.p2}) {
    const double along = dot(p - c.p0, chord) / len_sq;
    // A control beyond an end of the chord can make the curve overshoot it and come back, which
    // one line would lose.
    if (!(along >= 0 && along <= 1)) return false;
    if (!(std::fabs(cross(chord, p - c.p0)) / std::sqrt(len_sq) <= slack)) return false;
  }
  return true;
}

}  // namespace

// Uniform pieces of a curve deviate from their chord by at most |B''|max / (8 n²); for a
// cubic |B''| ≤ 6·max second difference, for a quadratic 2·|second difference|.
int cubic_flatten_pieces(const CubicBez& c, double tolerance) {
  if (controls_on_chord(c)) return 1;
  const double m = std::max(length(c.p0 - c.p1 * 2 + c.p2), length(c.p1 - c.p2 * 2 + c.p3));
  // 0.75 is the 6/8 of the bound above; with m = 1 and tolerance 0.01 the root of 75 is 8.66, so 9
  // pieces.
  return pieces_for(0.75 * m, tolerance);
}

int quad_flatten_pieces(const QuadBez& q, double tolerance) {
  // 0.25 is 2/8; a second difference of length 4 at tolerance 0.25 gives the root of 4, so 2
  // pieces.
  return pieces_for(0.25 * length(q.p0 - q.p1 * 2 + q.p2), tolerance);
}

// Curves emit their inner points by evaluation but end on the stored end point, so the next
// element starts exactly there. Close calls neither callback, which leaves closing the outline to
// the caller.
void flatten_path(const BezPath& path, double tolerance, const std::function<void(Vec2d)>& move,
                  const std::function<void(Vec2d)>& line) {
  Vec2d current{};
  for (const PathElement& e : path.elements) {
    switch (e.kind) {
      case PathElementKind::Move:
        current = e.p[0];
        move(current);
        break;
      case PathElementKind::Line:
        current = e.p[0];
        line(current);
        break;
      case PathElementKind::Quad: {
        const QuadBez q{current, e.p[0], e.p[1]};
        const int n = quad_flatten_pieces(q, tolerance);
        for (int i = 1; i < n; ++i) line(q.eval(double(i) / n));
        current = e.p[1];
        line(current);
        break;
      }
      case PathElementKind::Cubic: {
        const CubicBez c{current, e.p[0], e.p[1], e.p[2]};
        const int n = cubic_flatten_pieces(c, tolerance);
        for (int i = 1; i < n; ++i) line(c.eval(double(i) / n));
        current = e.p[2];
        line(current);
        break;
      }
      case PathElementKind::Close:
        break;
    }
  }
}

// Visits drawn segments until the visitor returns true, and returns whether it was stopped that
// way. A Move yields no segment, and a sub-path without Close is not closed here.
bool for_each_segment(const BezPath& path, const std::function<bool(const PathSegment&)>& visit) {
  Vec2d start{}, current{};
  for (const PathElement& e : path.elements) {
    PathSegment s;
    s.p[0] = current;
    switch (e.kind) {
      case PathElementKind::Move:
        start = current = e.p[0];
        continue;
      case PathElementKind::Line:
        s.kind = PathElementKind::Line, s.p[1] = e.p[0], current = e.p[0];
        break;
      case PathElementKind::Quad:
        s.kind = PathElementKind::Quad, s.p[1] = e.p[0], s.p[2] = e.p[1], current = e.p[1];
        break;
      case PathElementKind::Cubic:
        s.kind = PathElementKind::Cubic, s.p[1] = e.p[0], s.p[2] = e.p[1], s.p[3] = e.p[2], current = e.p[2];
        break;
      case PathElementKind::Close:
        // When the path is already back at its start, a closing line would have zero length and is
        // left out.
        if (current == start) continue;
        s.kind = PathElementKind::Line, s.p[1] = start, current = start;
        break;
    }
    if (visit(s)) return true;
  }
  return false;
}

namespace {

// Counts crossings of the ray from p towards larger x: +1 for an edge going up in y, -1 for one
// going down. For the square (0,0), (2,0), (2,2), (0,2) and p = (1, 1), just the edge at x = 2
// counts, giving 1. Horizontal edges add nothing.
int line_winding(Vec2d a, Vec2d b, Vec2d p) {
  // Half-open in y so a shared vertex counts once.
  if (a.y <= p.y) {
    if (b.y > p.y && cross(b - a, p - a) > 0) return 1;
  } else if (b.y <= p.y && cross(b - a, p - a) < 0) {
    return -1;
  }
  return 0;
}

}  // namespace

// The sum is a true winding number for closed sub-paths; an open one contributes just the
// crossings of its drawn segments.
int winding_number(const BezPath& path, Vec2d p) {
  // Curves are cut into lines fine enough that a point further than this from the outline
  // sees the same crossings as on the curve itself.
  constexpr double kWindingTolerance = 1e-4;
  int w = 0;
  for_each_segment(path, [&](const PathSegment& s) {
    switch (s.kind) {
      case PathElementKind::Line:
        w += line_winding(s.p[0], s.p[1], p);
        break;
      case PathElementKind::Quad: {
        const QuadBez q{s.p[0], s.p[1], s.p[2]};
        const double min_y = std::min({q.p0.y, q.p1.y, q.p2.y}), max_y = std::max({q.p0.y, q.p1.y, q.p2.y});
        // A curve stays inside the hull of its control points, so beyond their y range there is
        // nothing to cross and no need to flatten.
        if (p.y < min_y || p.y > max_y) break;
        const int n = quad_flatten_pieces(q, kWindingTolerance);
        Vec2d prev = q.p0;
        for (int i = 1; i <= n; ++i) {
          const Vec2d next = i == n ? q.p2 : q.eval(double(i) / n);
          w += line_winding(prev, next, p);
          prev = next;
        }
        break;
      }
      case PathElementKind::Cubic: {
        const CubicBez c{s.p[0], s.p[1], s.p[2], s.p[3]};
        const double min_y = std::min({c.p0.y, c.p1.y, c.p2.y, c.p3.y});
        const double max_y = std::max({c.p0.y, c.p1.y, c.p2.y, c.p3.y});
        if (p.y < min_y || p.y > max_y) break;
        const double max_x = std::max({c.p0.x, c.p1.x, c.p2.x, c.p3.x});
        if (p.x > max_x) break;  // every crossing lies left of the point
        const int n = cubic_flatten_pieces(c, kWindingTolerance);
        Vec2d prev = c.p0;
        for (int i = 1; i <= n; ++i) {
          // The last piece ends on the stored point, not on an evaluated one, so adjoining
          // segments share the exact vertex that the half-open rule depends on.
          const Vec2d next = i == n ? c.p3 : c.eval(double(i) / n);
          w += line_winding(prev, next, p);
          prev = next;
        }
        break;
      }
      default:
        break;
    }
    // Returning false keeps the walk going, since each segment must be counted.
    return false;
  });
  return w;
}

}  // namespace quoril
