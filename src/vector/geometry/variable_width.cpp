/*
 * Turns a stroke of varying width into filled polygons. The sub-path is transformed and sampled
 * first, so the width applies in the transformed space. Each sample is then pushed out to both
 * sides along its normal, by half the width times the profile factor at its share of the total
 * length. Closed paths give two rings, open ones a single polygon with the caps worked into its
 * ends.
 */
#include "vector/geometry/variable_width.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "vector/geometry/bez_path.h"
#include "vector/geometry/cubic_runs.h"

namespace quoril {

float width_profile_factor_at(std::span<const std::array<float, 2>> profile, float u) {
  if (profile.empty()) return 1.0f;
  u = std::isfinite(u) ? std::clamp(u, 0.0f, 1.0f) : 0.0f;
  std::vector<std::array<float, 2>> pts;
  for (const auto& p : profile) {
    if (std::isfinite(p[0]) && std::isfinite(p[1])) pts.push_back(p);
  }
  if (pts.empty()) return 1.0f;
  // A stable sort keeps entries at the same position in their given order, so a step in the
  // profile keeps its direction.
  std::stable_sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
  float w;
  if (u <= pts.front()[0]) {
    w = pts.front()[1];
  } else if (u >= pts.back()[0]) {
    w = pts.back()[1];
  } else {
    std::size_t i = 1;
    while (i < pts.size() && pts[i][0] < u) ++i;
    const auto& a = pts[i - 1];
    const auto& b = pts[std::min(i, pts.size() - 1)];
    // Linear between the two entries around u: from (0, 1) to (1, 0), u = 0.25 gives 0.75. Entries
    // almost at the same position take the later value, avoiding a division by nearly zero.
    w = b[0] - a[0] > 1e-6f ? a[1] + (b[1] - a[1]) * (u - a[0]) / (b[0] - a[0]) : b[1];
  }
  w = std::clamp(w, 0.0f, 1.5f);
  return std::isfinite(w) ? w : 1.0f;
}

void round_cap_arc(std::vector<VectorPoint>& out, std::array<double, 2> c, std::array<double, 2> n, double r) {
  if (!(r > 0)) return;
  // The step count grows with the radius: r = 10 gives 23 steps. The loop adds only the 22 points
  // between the ends, which the outline already holds.
  const double count_f = std::ceil(std::numbers::pi / std::acos(1 - 0.1 / std::max(r, 0.1)));
  const int count = std::clamp(std::isfinite(count_f) ? int(std::min(count_f, 1e6)) : 4, 4, 512);
  for (int v = 1; v < count; ++v) {
    // Clockwise in y-up terms is a negative angle.
    const double a = -v * std::numbers::pi / count;
    const double x = n[0] * std::cos(a) - n[1] * std::sin(a), y = n[0] * std::sin(a) + n[1] * std::cos(a);
    out.push_back({float(c[0] + r * x), float(c[1] + r * y)});
  }
}

std::vector<std::vector<VectorPoint>> variable_width_stroke_outline(const SubPath& subpath,
                                                                     const VectorTransform& transform,
                                                                     std::span<const std::array<float, 2>> profile,
                                                                     std::uint8_t cap, float width) {
  const auto run = subpath_to_cubics(subpath);
  if (!run || run->segments.empty() || !std::isfinite(width) || !(width > 0)) return {};
  std::vector<Vec2d> pts, ders;
  auto wide = [&](VectorPoint p) {
    const VectorPoint q = apply_transform(transform, p);
    return Vec2d{q[0], q[1]};
  };
  CubicBez last{};
  for (const CubicSegment& s : run->segments) {
    const CubicBez c{wide(s.from), wide(s.c1), wide(s.c2), wide(s.to)};
    const double poly = length(c.p1 - c.p0) + length(c.p2 - c.p1) + length(c.p3 - c.p2);
    const double n_f = std::ceil(poly / 3);
    // Aims for a step of about 3 units along the control polygon, within 2 to 64 steps: a polygon
    // length of 100 gives 34.
    const int n = std::clamp(std::isfinite(n_f) ? int(std::min(n_f, 64.0)) : 2, 2, 64);
    // Each segment's end is left out because the next one starts there; the final end is added
    // after the loop.
    for (int m = 0; m < n; ++m) {
      pts.push_back(c.eval(double(m) / n));
      ders.push_back(c.deriv(double(m) / n));
    }
    last = c;
  }
  pts.push_back(last.p3);
  ders.push_back((last.p3 - last.p2) * 3.0);
  std::vector<double> s(pts.size(), 0);
  for (std::size_t j = 1; j < pts.size(); ++j) s[j] = s[j - 1] + length(pts[j] - pts[j - 1]);
  const double total = s.back();
  if (!(total > 1e-6) || !std::isfinite(total)) return {};

  std::vector<VectorPoint> left, right;
  std::vector<Vec2d> normals(pts.size());
  Vec2d normal{0, 1};
  for (std::size_t j = 0; j < pts.size(); ++j) {
    Vec2d k = ders[j];
    // A retracted first handle gives a zero derivative, and there is no earlier normal to reuse,
    // so the direction to the first distinct sample stands in.
    if (j == 0 && !(length(k) > 1e-9)) {
      for (std::size_t m = 1; m < pts.size(); ++m) {
        if (length(pts[m] - pts[0]) > 1e-9) {
          k = pts[m] - pts[0];
          break;
        }
      }
    }
    const double lk = length(k);
    // Where the derivative vanishes, the previous sample's normal carries on.
    if (lk > 1e-9 && std::isfinite(lk)) normal = {-k.y / lk, k.x / lk};
    normals[j] = normal;
    const double h = width_profile_factor_at(profile, float(s[j] / total)) * width * 0.5;
    left.push_back({float(pts[j].x + h * normal.x), float(pts[j].y + h * normal.y)});
    right.push_back({float(pts[j].x - h * normal.x), float(pts[j].y - h * normal.y)});
  }
  // The right side is reversed so that the two rings run in opposite directions.
  if (subpath.closed) return {left, std::vector<VectorPoint>(right.rbegin(), right.rend())};

  const double h0 = width_profile_factor_at(profile, 0) * width * 0.5;
  const double h1 = width_profile_factor_at(profile, 1) * width * 0.5;
  const Vec2d n0 = normals.front(), n1 = normals.back();
  // Turning a normal back by a quarter gives the direction of travel, which the square caps extend
  // along.
  const Vec2d t0{n0.y, -n0.x}, t1{n1.y, -n1.x};
  // The end arc must join left before the polygon is assembled, as it bridges from the left side
  // to the reversed right side. The start arc closes the polygon last.
  if (cap == 1) round_cap_arc(left, {pts.back().x, pts.back().y}, {n1.x, n1.y}, h1);
  if (cap == 2) {
    auto shift = [](VectorPoint& p, Vec2d d) { p = {float(p[0] + d.x), float(p[1] + d.y)}; };
    // A square cap moves both corners of an end outwards by half the local width: width 10 at
    // factor 1 moves them by 5.
    shift(left.front(), t0 * -h0);
    shift(right.front(), t0 * -h0);
    shift(left.back(), t1 * h1);
    shift(right.back(), t1 * h1);
  }
  std::vector<VectorPoint> polygon = left;
  polygon.insert(polygon.end(), right.rbegin(), right.rend());
  if (cap == 1) round_cap_arc(polygon, {pts.front().x, pts.front().y}, {-n0.x, -n0.y}, h0);
  return {polygon};
}

}  // namespace quoril
