/*
 * Flattens cubics for overlays and computes snapped points and the corner widget's place.
 * Flattening splits a cubic into quadratics, estimates how many lines each needs, then spreads
 * points evenly over that total. Both snaps share a tolerance that shrinks as the zoom grows and
 * pick the nearest candidate per axis.
 */
#include "vector/geometry/on_canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "vector/geometry/bez_path.h"
#include "vector/geometry/cubic_runs.h"

namespace quoril {

namespace {

// These two are approximate inverses of each other. They convert between a place on a parabola and
// a measure in which equal steps give about equal flattening error.
double approx_integral(double x) { return x / (0.33 + std::pow(0.20151121 + 0.25 * x * x, 0.25)); }
double approx_inverse(double x) { return x * (0.61 + std::sqrt(0.1521 + 0.25 * x * x)); }

struct QuadParams {
  QuadBez q;
  double a0 = 0, a2 = 0, u0 = 0, u2 = 0, val = 0;
};

// Maps the quadratic to the stretch x0 to x2 of a standard parabola and stores in val its share of
// the flattening work. The a and u values let the caller turn a fraction of that share back into a
// curve parameter.
QuadParams quad_params(const QuadBez& q, double sqrt_tol) {
  QuadParams p{q};
  const Vec2d dd = q.p1 * 2 - q.p0 - q.p2;
  const double cr = cross(q.p2 - q.p0, dd);
  const double x0 = dot(q.p1 - q.p0, dd) / cr, x2 = dot(q.p2 - q.p1, dd) / cr;
  const double scale = std::fabs(cr) / (length(dd) * std::fabs(x2 - x0));
  p.a0 = approx_integral(x0);
  p.a2 = approx_integral(x2);
  // When scale is not finite, as when the second difference dd is zero, val stays 0 and the piece
  // claims no points of its own.
  if (std::isfinite(scale)) {
    const double da = std::fabs(p.a2 - p.a0);
    const double sqrt_scale = std::sqrt(scale);
    // Equal signs mean the stretch misses the parabola's vertex. Otherwise it contains the
    // sharpest bend, and the count is limited by what the tolerance can resolve there.
    if ((x0 < 0) == (x2 < 0)) {
      p.val = da * sqrt_scale;
    } else {
      const double xmin = sqrt_tol / sqrt_scale;
      p.val = sqrt_tol * da / approx_integral(xmin);
    }
  }
  p.u0 = approx_inverse(p.a0);
  p.u2 = approx_inverse(p.a2);
  return p;
}

}  // namespace

void flatten_cubic(VectorPoint p0, VectorPoint p1, VectorPoint p2, VectorPoint p3, std::vector<VectorPoint>& out,
                   float zoom) {
  for (VectorPoint p : {p0, p1, p2, p3}) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) {
      out.push_back(p3);
      return;
    }
  }
  const float z = std::isfinite(zoom) ? std::clamp(zoom, 0.05f, 64.0f) : 1.0f;
  // At zoom 2 the tolerance is 0.1 document units.
  const double tol = double(0.2f / z);
  const Vec2d a{p0[0], p0[1]}, b{p1[0], p1[1]}, c{p2[0], p2[1]}, d{p3[0], p3[1]};
  const Vec2d e = (c * 3 - d) - (b * 3 - a);
  const double e2 = dot(e, e);
  // A tenth of the tolerance goes to replacing the cubic by quadratics, and the other nine tenths
  // to the lines, hence the 0.9 below.
  const double tq = 0.1 * tol;
  const double nq_f = std::ceil(std::pow(e2 / (432 * tq * tq), 1.0 / 6.0));
  // Capped before the cast, because converting a double too large for int is undefined. A cubic
  // that is really a quadratic has e = 0 and still gets one piece.
  const int nq = std::clamp(std::isfinite(nq_f) ? int(std::min(nq_f, 1e6)) : 1, 1, int(kMaxOverlayPointsPerSegment));
  const CubicBez cubic{a, b, c, d};
  const double sqrt_tol = std::sqrt(tol) * std::sqrt(0.9);
  std::vector<QuadParams> quads;
  double sum = 0;
  for (int i = 0; i < nq; ++i) {
    const double t0 = double(i) / nq, t1 = double(i + 1) / nq;
    // The piece's control points by subdividing at t0 and t1.
    const Vec2d q0 = cubic.eval(t0), q3 = cubic.eval(t1);
    const double h = t1 - t0;
    const Vec2d c1 = q0 + cubic.deriv(t0) * (h / 3), c2 = q3 - cubic.deriv(t1) * (h / 3);
    // The quadratic's control is the average of the two estimates that the cubic's controls give,
    // (3 c1 - q0) / 2 and (3 c2 - q3) / 2.
    const QuadBez quad{q0, ((c1 * 3 - q0) + (c2 * 3 - q3)) * 0.25, q3};
    quads.push_back(quad_params(quad, sqrt_tol));
    sum += quads.back().val;
  }
  const double n_f = std::ceil(0.5 * sum / sqrt_tol);
  const std::size_t n = std::clamp<std::size_t>(std::isfinite(n_f) && n_f >= 1 ? std::size_t(std::min(n_f, 1e7)) : 1, 1,
                                                kMaxOverlayPointsPerSegment);
  const double step = sum / double(n);
  // Targets only grow, so the current piece and the sum before it move forward and never restart.
  // With n = 4, points fall at a quarter, half and three quarters of the sum.
  std::size_t qi = 0;
  double before = 0;
  for (std::size_t k = 1; k < n; ++k) {
    const double target = step * double(k);
    while (qi + 1 < quads.size() && !(target < before + quads[qi].val)) before += quads[qi++].val;
    const QuadParams& q = quads[qi];
    const double u = q.val > 0 ? (target - before) / q.val : 0;
    const double aa = q.a0 + (q.a2 - q.a0) * u;
    const double t = (approx_inverse(aa) - q.u0) / (q.u2 - q.u0);
    // u2 equal to u0 would divide by zero; the plain fraction u then serves as the parameter.
    const Vec2d p = q.q.eval(std::isfinite(t) ? t : u);
    out.push_back({float(p.x), float(p.y)});
  }
  out.push_back(p3);
}

namespace {

float snap_tolerance(float zoom, bool wide) {
  // Only a NaN differs from itself; it gets the lowest zoom, and so the widest tolerance.
  const float z = zoom == zoom ? std::max(zoom, 0.05f) : 0.05f;
  // 8 screen pixels: 4 units at zoom 2, or 24 when wide.
  return 8.0f / z * (wide ? 6.0f : 1.0f);
}

struct AxisCandidate {
  std::optional<float> value;
  float distance = 0;
  void offer(float v, float target, float l) {
    const float d = std::fabs(v - target);
    // The limit is inclusive and the first of two equally near values wins. A NaN distance fails
    // the comparison and is never taken.
    if (d <= l && (!value || d < distance)) value = v, distance = d;
  }
};

}  // namespace

VectorPoint snap_pen_point(std::span<const Anchor> anchors, VectorPoint point, Constrain constrain, Snapping snapping,
                           float zoom) {
  const bool wide = constrain == Constrain::Yes;
  const float l = snap_tolerance(zoom, wide);
  AxisCandidate x, y;
  if (snapping == Snapping::On) {
    for (const Anchor& a : anchors) {
      x.offer(a.pos[0], point[0], l);
      y.offer(a.pos[1], point[1], l);
    }
  }
  if (!wide) {
    // The axes are independent: x may come from one anchor and y from another.
    return {x.value.value_or(point[0]), y.value.value_or(point[1])};
  }
  // Constrained snapping aligns a single axis, the nearer one, with x winning a tie.
  if (x.value && y.value) return x.distance <= y.distance ? VectorPoint{*x.value, point[1]} : VectorPoint{point[0], *y.value};
  if (x.value) return {*x.value, point[1]};
  if (y.value) return {point[0], *y.value};
  if (anchors.empty()) return point;
  const VectorPoint last = anchors.back().pos;
  const float dx = point[0] - last[0], dy = point[1] - last[1];
  const float r = std::hypot(dx, dy);
  if (r < 0.001f) return point;
  // Rounds the direction from the last anchor to a multiple of 45 degrees and keeps the distance.
  // From the origin, (10, 1) becomes about (10.05, 0).
  const float k = std::round(std::atan2(dy, dx) / (std::numbers::pi_v<float> / 4));
  const float angle = k * std::numbers::pi_v<float> / 4;
  return {last[0] + r * std::cos(angle), last[1] + r * std::sin(angle)};
}

VectorPoint snap_to_object_anchors(const VectorObject& object, std::size_t si, std::size_t ai, VectorPoint point,
                                   Constrain wide, float zoom) {
  const float l = snap_tolerance(zoom, wide == Constrain::Yes);
  AxisCandidate x, y;
  for (std::size_t s = 0; s < object.subpaths.size(); ++s) {
    for (std::size_t a = 0; a < object.subpaths[s].anchors.size(); ++a) {
      // The dragged anchor must not be a candidate, or it would snap to its own position.
      if (s == si && a == ai) continue;
      // Anchors pass through the object's transform, so the point has to be given in that outer
      // space.
      const VectorPoint p = apply_transform(object.transform, object.subpaths[s].anchors[a].pos);
      x.offer(p[0], point[0], l);
      y.offer(p[1], point[1], l);
    }
  }
  return {x.value.value_or(point[0]), y.value.value_or(point[1])};
}

std::optional<VectorPoint> corner_widget_position(const VectorObject& object, std::size_t si, std::size_t ai,
                                                  float minimum_distance) {
  // The subpath index is checked first, since the second test already reads that subpath.
  if (si >= object.subpaths.size() || !anchor_is_plain_corner(object.subpaths[si], ai)) return std::nullopt;
  const auto& anchors = object.subpaths[si].anchors;
  const std::size_t n = anchors.size();
  const VectorPoint p = apply_transform(object.transform, anchors[ai].pos);
  const VectorPoint a = apply_transform(object.transform, anchors[(ai + n - 1) % n].pos);
  const VectorPoint b = apply_transform(object.transform, anchors[(ai + 1) % n].pos);
  const VectorPoint e1{a[0] - p[0], a[1] - p[1]}, e2{b[0] - p[0], b[1] - p[1]};
  const float l1 = std::hypot(e1[0], e1[1]), l2 = std::hypot(e2[0], e2[1]);
  VectorPoint v{0, 0};
  // Adding unit vectors makes v bisect the corner whatever the side lengths. A neighbour on the
  // same spot has no direction and adds nothing.
  if (l1 >= 1e-6f) v = {v[0] + e1[0] / l1, v[1] + e1[1] / l1};
  if (l2 >= 1e-6f) v = {v[0] + e2[0] / l2, v[1] + e2[1] / l2};
  const float lv = std::hypot(v[0], v[1]);
  // Opposite sides cancel out, so a straight run has no inner side to put the widget on.
  if (lv < 1e-6f) return std::nullopt;
  v = {v[0] / lv, v[1] / lv};
  // With no radius and sides of 10 and 5, the widget sits 1 unit from the corner.
  float m = std::max(anchors[ai].corner_radius, 0.2f * std::min(l1, l2));
  if (m != m) m = anchors[ai].corner_radius;
  // Negated so that a NaN distance also gives none.
  if (!(m >= 1.4f * minimum_distance)) return std::nullopt;
  return VectorPoint{p[0] + v[0] * m, p[1] + v[1] * m};
}

}  // namespace quoril
