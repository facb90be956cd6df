/*
 * Fits cubics to a run of points by recursion. Each call spreads parameters along the run by chord
 * length, solves for the two handle lengths and measures the worst miss. A near miss gets a few
 * rounds of adjusted parameters, and a larger or stubborn one splits the run at the worst point.
 * Pieces are appended from left to right, so the output follows the order of the points.
 */
#include "vector/geometry/curve_fit.h"

#include <cmath>

namespace quoril {

// Only the handle lengths al and ar are unknown; they come from a 2 by 2 system of normal
// equations. The points must not be empty, and params needs an entry for each.
CubicBez fit_cubic_least_squares(std::span<const Vec2d> points, std::span<const double> params, Vec2d left_tangent,
                                 Vec2d right_tangent) {
  const Vec2d p0 = points.front(), pl = points.back();
  double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double u = params[i], mu = 1 - u;
    const double b0 = mu * mu * mu, b1 = 3 * mu * mu * u, b2 = 3 * mu * u * u, b3 = u * u * u;
    const Vec2d a1 = left_tangent * b1, a2 = right_tangent * b2;
    c00 += dot(a1, a1);
    c01 += dot(a1, a2);
    c11 += dot(a2, a2);
    const Vec2d t = points[i] - (p0 * (b0 + b1) + pl * (b2 + b3));
    x0 += dot(a1, t);
    x1 += dot(a2, t);
  }
  const double det = c00 * c11 - c01 * c01;
  double al = 0, ar = 0;
  if (std::fabs(det) >= 1e-12) {
    al = (x0 * c11 - c01 * x1) / det;
    ar = (c00 * x1 - c01 * x0) / det;
  }
  const double chord = length(pl - p0);
  // Tiny or negative lengths would collapse a handle or turn it against its tangent. A singular
  // system leaves both at 0 and lands here too; a chord of 30 then gives handles of 10 along unit
  // tangents.
  if (!std::isfinite(al) || !std::isfinite(ar) || al < 1e-6 * chord || ar < 1e-6 * chord) al = ar = chord / 3;
  return {p0, p0 + left_tangent * al, pl + right_tangent * ar, pl};
}

std::pair<std::size_t, double> max_fit_error(std::span<const Vec2d> points, const CubicBez& cubic,
                                             std::span<const double> params) {
  const std::size_t n = points.size();
  if (n <= 2) return {n / 2, 0.0};
  std::size_t index = n / 2;
  double worst = -1;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const Vec2d d = cubic.eval(params[i]) - points[i];
    const double e = dot(d, d);
    if (e >= worst) worst = e, index = i;
  }
  return {index, worst};
}

namespace {

Vec2d normalised_or(Vec2d v, Vec2d fallback, bool& ok) {
  const double l = length(v);
  ok = l >= 1e-12;
  return ok ? v * (1.0 / l) : fallback;
}

}  // namespace

void fit_cubics_to_points(std::span<const Vec2d> points, std::vector<CubicBez>& out, int depth, Vec2d left_tangent,
                          Vec2d right_tangent, double max_error_sq) {
  const std::size_t n = points.size();
  if (n < 2) return;
  if (n == 2) {
    const double d = length(points[1] - points[0]);
    out.push_back({points[0], points[0] + left_tangent * (d / 3), points[1] + right_tangent * (d / 3), points[1]});
    return;
  }
  std::vector<double> u(n, 0.0);
  // Steps of 3 and 1 give the parameters 0, 0.75 and 1. If all points coincide the total is 0 and
  // the division is skipped.
  for (std::size_t i = 1; i < n; ++i) u[i] = u[i - 1] + length(points[i] - points[i - 1]);
  if (u.back() > 0) {
    const double total = u.back();
    for (double& v : u) v /= total;
  }
  CubicBez cubic = fit_cubic_least_squares(points, u, left_tangent, right_tangent);
  auto [index, err] = max_fit_error(points, cubic, u);
  if (err < max_error_sq) {
    out.push_back(cubic);
    return;
  }
  // Errors are squared, so the factor 4 admits misses of up to twice the allowed distance.
  if (err < 4 * max_error_sq) {
    for (int round = 0; round < 4; ++round) {
      for (std::size_t i = 0; i < n; ++i) {
        const Vec2d diff = cubic.eval(u[i]) - points[i];
        const Vec2d d1 = cubic.deriv(u[i]), d2 = cubic.deriv2(u[i]);
        const double den = dot(d1, d1) + dot(diff, d2);
        if (std::fabs(den) < 1e-12) continue;
        // A Newton step towards the parameter where the miss is perpendicular to the curve; the
        // clamp keeps it on the curve.
        const double next = u[i] - dot(diff, d1) / den;
        u[i] = next < 0 ? 0 : (next > 1 ? 1 : next);
      }
      cubic = fit_cubic_least_squares(points, u, left_tangent, right_tangent);
      std::tie(index, err) = max_fit_error(points, cubic, u);
      if (err < max_error_sq) {
        out.push_back(cubic);
        return;
      }
    }
  }
  if (depth <= kMaxFitSplitDepth && index > 0 && index + 1 < n) {
    bool ok = false;
    // Points back along the run, as a right tangent must. The second half takes its negative, so
    // the two pieces meet in one direction.
    Vec2d centre = normalised_or(points[index - 1] - points[index + 1], {}, ok);
    if (!ok) centre = normalised_or(points[index - 1] - points[index], {1, 0}, ok);
    // Both halves keep the split point: five points split at index 2 become 0 to 2 and 2 to 4,
    // which leaves no gap.
    fit_cubics_to_points(points.subspan(0, index + 1), out, depth + 1, left_tangent, centre, max_error_sq);
    fit_cubics_to_points(points.subspan(index), out, depth + 1, centre * -1.0, right_tangent, max_error_sq);
    return;
  }
  // With the split depth used up, the last fit is accepted even though it misses the tolerance.
  out.push_back(cubic);
}

}  // namespace quoril
