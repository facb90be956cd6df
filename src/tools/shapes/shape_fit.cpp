/*
 * Turns the points of a drawn stroke into one clean shape, or none. fit_shape first turns away
 * strokes that are too short, too small or too often reversed, then accepts a straight line
 * outright. An open stroke can then only become an arc, while a closed one is offered to four
 * fits, and the one with the lowest mean error wins. Those errors are all in canvas pixels, which
 * is what makes them comparable. The other functions are steps of this path and keep no state
 * between calls.
 */
#include "tools/shapes/shape_fit.h"
#include "common/numeric.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quoril {

namespace {


float dist(ShapePoint a, ShapePoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Distance to the segment a-b, and the clamped parameter along it.
float segment_distance(ShapePoint p, ShapePoint a, ShapePoint b, float* param = nullptr) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len2 = dx * dx + dy * dy;
  // A segment of zero length gives t = 0, so the result is then the distance to a.
  float t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  if (param) *param = t;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Brings a difference of two angles to the short way round: 6.0 becomes about -0.28.
float wrap_pi(float a) {
  while (a > kPi) a -= 2 * kPi;
  while (a < -kPi) a += 2 * kPi;
  return a;
}

// Distance to the nearest edge of a closed polygon.
float polygon_distance(ShapePoint p, const std::vector<ShapePoint>& v) {
  // With no vertices the result stays infinite.
  float best = INFINITY;
  for (std::size_t i = 0; i < v.size(); ++i) best = std::min(best, segment_distance(p, v[i], v[(i + 1) % v.size()]));
  return best;
}

}  // namespace

// Ramer-Douglas-Peucker: keeps the point farthest from the chord between the ends and recurses on
// both sides of it, until no point lies more than eps away. The first and last points are always
// kept.
std::vector<ShapePoint> simplify_stroke_points(std::span<const ShapePoint> pts, float eps) {
  if (pts.size() < 3) return {pts.begin(), pts.end()};
  const ShapePoint first = pts.front(), last = pts.back();
  // A closed run has no chord to measure from, so distance from the shared end point is used
  // instead.
  const bool same = first.x == last.x && first.y == last.y;
  std::size_t k = 1;
  float best = -1;
  for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
    const float d = same ? dist(pts[i], first) : segment_distance(pts[i], first, last);
    if (d > best) {
      best = d;
      k = i;
    }
  }
  if (best <= eps) return {first, last};
  // Both halves include point k, and k is never an end, so each half is shorter than the input and
  // the recursion ends.
  std::vector<ShapePoint> a = simplify_stroke_points(pts.subspan(0, k + 1), eps);
  const std::vector<ShapePoint> b = simplify_stroke_points(pts.subspan(k), eps);
  // b starts with the split point that a already ends with, so it is skipped.
  a.insert(a.end(), b.begin() + 1, b.end());
  return a;
}

// Least-squares circle through the points, solved in closed form from sums taken about their mean.
// The circle only judges the stroke; the arc returned goes through three of the stroke's own
// points.
std::optional<snap::Arc> fit_arc(std::span<const ShapePoint> pts, float path_length) {
  const std::size_t n = pts.size();
  if (n == 0) return std::nullopt;
  double mx = 0, my = 0;
  for (const auto& p : pts) {
    mx += p.x;
    my += p.y;
  }
  mx /= double(n);
  my /= double(n);
  double suu = 0, svv = 0, suv = 0, suuu = 0, svvv = 0, suvv = 0, svuu = 0;
  for (const auto& p : pts) {
    const double u = p.x - mx, v = p.y - my;
    suu += u * u;
    svv += v * v;
    suv += u * v;
    suuu += u * u * u;
    svvv += v * v * v;
    suvv += u * v * v;
    svuu += v * u * u;
  }
  const double det = suu * svv - suv * suv;
  // Points on one line, or all in one place, determine no circle and leave the determinant near
  // zero.
  if (std::abs(det) < 1e-9) return std::nullopt;
  const double r1 = (suuu + suvv) / 2, r2 = (svvv + svuu) / 2;
  const double uc = (r1 * svv - suv * r2) / det, vc = (suu * r2 - suv * r1) / det;
  const float radius = static_cast<float>(std::sqrt(uc * uc + vc * vc + (suu + svv) / double(n)));
  const ShapePoint c{static_cast<float>(mx + uc), static_cast<float>(my + vc)};
  if (!std::isfinite(radius) || radius < 5) return std::nullopt;
  float dev = 0;
  for (const auto& p : pts) dev += std::abs(dist(p, c) - radius);
  // The allowed mean deviation grows with the stroke: a path of 100 allows 4.5, but never less
  // than 2.5 or more than 12.
  if (dev / float(n) > std::clamp(0.045f * path_length, 2.5f, 12.0f)) return std::nullopt;
  // Adding wrapped steps between neighbours keeps the sum right where atan2 jumps from pi to -pi.
  // Accepted arcs sweep from about 25 to 330 degrees.
  float swept = 0;
  for (std::size_t i = 1; i < n; ++i)
    swept += wrap_pi(std::atan2(pts[i].y - c.y, pts[i].x - c.x) - std::atan2(pts[i - 1].y - c.y, pts[i - 1].x - c.x));
  if (std::abs(swept) < 0.43f || std::abs(swept) > 5.76f) return std::nullopt;
  return snap::Arc{pts.front(), pts[n / 2], pts.back()};
}

std::optional<ShapeFitCandidate> fit_polygon(std::span<const ShapePoint> pts, float diag) {
  if (diag < 24 || pts.size() < 2) return std::nullopt;
  // The stroke is cut at the point farthest from its start, since simplification needs two
  // distinct ends. The second half is closed back to the start point.
  std::size_t k = 1;
  float far = -1;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const float d = dist(pts[i], pts[0]);
    if (d > far) {
      far = d;
      k = i;
    }
  }
  const float eps = std::clamp(0.05f * diag, 4.0f, 14.0f);
  std::vector<ShapePoint> a = simplify_stroke_points(pts.subspan(0, k + 1), eps);
  std::vector<ShapePoint> tail(pts.begin() + static_cast<std::ptrdiff_t>(k), pts.end());
  tail.push_back(pts[0]);
  const std::vector<ShapePoint> b = simplify_stroke_points(tail, eps);
  // The ends of b are the cut point and the start, both already in a, so only its inner points are
  // added.
  if (b.size() >= 3) a.insert(a.end(), b.begin() + 1, b.end() - 1);
  const float tau = 0.06f * diag;
  std::vector<ShapePoint> v{a[0]};
  for (std::size_t i = 1; i < a.size(); ++i)
    if (dist(a[i], v.back()) > tau) v.push_back(a[i]);
  if (v.size() > 3) {
    bool skip_filter = false;
    while (v.size() > 3 && dist(v.back(), v.front()) <= tau) v.pop_back();
    // Popping the vertices that crowd the start can leave a triangle, which has no corner to spare
    // for the filter below.
    if (v.size() == 3) skip_filter = true;
    if (!skip_filter) {
      std::vector<ShapePoint> kept;
      for (std::size_t i = 0; i < v.size(); ++i) {
        const ShapePoint prev = v[(i + v.size() - 1) % v.size()], cur = v[i], next = v[(i + 1) % v.size()];
        float turn = std::abs(std::atan2(next.y - cur.y, next.x - cur.x) - std::atan2(cur.y - prev.y, cur.x - prev.x));
        // Folds the raw difference into 0 to pi: headings of 3.0 and -3.0 differ by 6.0, which
        // becomes 0.28, a nearly straight corner that is dropped.
        if (turn > kPi) turn = 2 * kPi - turn;
        if (turn >= 0.5f) kept.push_back(cur);
      }
      // If fewer than three corners are sharp enough, the unfiltered vertices stay.
      if (kept.size() >= 3) v = std::move(kept);
    }
  }
  if (v.size() < 3 || v.size() > 7) return std::nullopt;
  // Four sides all within about 12 degrees of the axes are left to the rectangle fit in fit_shape.
  // An edge at 85 degrees is 5 from vertical and counts as aligned.
  if (v.size() == 4) {
    bool axis_aligned = true;
    for (std::size_t i = 0; i < 4; ++i) {
      const ShapePoint p = v[i], q = v[(i + 1) % 4];
      float ang = std::fmod(std::atan2(q.y - p.y, q.x - p.x), kPi / 2);
      if (ang < 0) ang += kPi / 2;
      if (std::min(ang, kPi / 2 - ang) >= 0.21f) axis_aligned = false;
    }
    if (axis_aligned) return std::nullopt;
  }
  for (std::size_t i = 0; i < v.size(); ++i)
    if (dist(v[i], v[(i + 1) % v.size()]) < tau) return std::nullopt;
  // Mean signed offset of the points from their nearest edge. Wobble to both sides cancels out,
  // while a side that bows one way adds up, which tells a round stroke from a polygon.
  std::vector<float> sum(v.size(), 0.0f);
  std::vector<std::size_t> count(v.size(), 0);
  for (const auto& p : pts) {
    std::size_t best = 0;
    float bd = INFINITY, bt = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      const ShapePoint e0 = v[i], e1 = v[(i + 1) % v.size()];
      const float len = std::max(dist(e0, e1), 0.001f);
      float t = ((p.x - e0.x) * (e1.x - e0.x) + (p.y - e0.y) * (e1.y - e0.y)) / (len * len);
      t = std::clamp(t, 0.0f, 1.0f);
      const float d = std::hypot(p.x - (e0.x + t * (e1.x - e0.x)), p.y - (e0.y + t * (e1.y - e0.y)));
      if (d < bd) {
        bd = d;
        best = i;
        bt = t;
      }
    }
    // Points near the corners are left out, as rounded corners would pass for bowing.
    if (bt >= 0.15f && bt <= 0.85f) {
      const ShapePoint e0 = v[best], e1 = v[(best + 1) % v.size()];
      const float len = std::max(dist(e0, e1), 0.001f);
      sum[best] += ((e1.x - e0.x) * (p.y - e0.y) - (e1.y - e0.y) * (p.x - e0.x)) / len;
      ++count[best];
    }
  }
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (count[i] == 0) continue;
    const float len = dist(v[i], v[(i + 1) % v.size()]);
    if (std::abs(sum[i] / float(count[i])) / std::max(len, 1.0f) > 0.12f) return std::nullopt;
  }
  float total = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const ShapePoint prev = v[(i + v.size() - 1) % v.size()], cur = v[i], next = v[(i + 1) % v.size()];
    total += wrap_pi(std::atan2(next.y - cur.y, next.x - cur.x) - std::atan2(cur.y - prev.y, cur.x - prev.x));
  }
  // A simple closed polygon turns by one full circle in total. A figure of eight sums to 0 and a
  // five-pointed star to two circles, so both fail.
  if (std::abs(std::abs(total) - 2 * kPi) > 1.8849558f) return std::nullopt;
  float err = 0;
  for (const auto& p : pts) err += polygon_distance(p, v);
  return ShapeFitCandidate{err / float(pts.size()), snap::Polygon{std::move(v)}};
}

std::optional<ShapeFitCandidate> fit_rotated_ellipse(std::span<const ShapePoint> pts, ShapePoint m, float angle) {
  const float ux = std::cos(angle), uy = std::sin(angle);
  float umin = INFINITY, umax = -INFINITY, vmin = INFINITY, vmax = -INFINITY;
  for (const auto& p : pts) {
    // Coordinates along the ellipse's own axes, with m as origin. Half the spread on each axis
    // becomes the radius.
    const float pu = (p.x - m.x) * ux + (p.y - m.y) * uy, pv = -(p.x - m.x) * uy + (p.y - m.y) * ux;
    umin = std::min(umin, pu);
    umax = std::max(umax, pu);
    vmin = std::min(vmin, pv);
    vmax = std::max(vmax, pv);
  }
  const float rx = (umax - umin) / 2, ry = (vmax - vmin) / 2;
  if (rx < 4 || ry < 4 || std::max(rx, ry) / std::min(rx, ry) > 8) return std::nullopt;
  const float cu = (umin + umax) / 2, cv = (vmin + vmax) / 2;
  const ShapePoint c{m.x + cu * ux - cv * uy, m.y + cu * uy + cv * ux};
  float err = 0;
  for (const auto& p : pts) {
    const float pu = (p.x - m.x) * ux + (p.y - m.y) * uy - cu, pv = -(p.x - m.x) * uy + (p.y - m.y) * ux - cv;
    err += std::abs(std::sqrt((pu / rx) * (pu / rx) + (pv / ry) * (pv / ry)) - 1.0f);
  }
  // Scaling by the smaller radius turns the relative deviation into pixels: 0.05 with radii 40 and
  // 20 gives 1.
  err = std::min(rx, ry) * err / float(pts.size());
  if (err > std::clamp(0.035f * (rx + ry), 2.5f, 18.0f)) return std::nullopt;
  return ShapeFitCandidate{err, snap::RotatedEllipse{c.x, c.y, rx, ry, angle}};
}

std::optional<SnapShape> fit_shape(std::span<const ShapePoint> pts) {
  const std::size_t n = pts.size();
  if (n < 8) return std::nullopt;
  float length = 0;
  for (std::size_t i = 1; i < n; ++i) length += dist(pts[i], pts[i - 1]);
  if (length < 12) return std::nullopt;
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY, sx = 0, sy = 0;
  for (const auto& p : pts) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
    sx += p.x;
    sy += p.y;
  }
  const float w = x1 - x0, h = y1 - y0, diag = std::hypot(w, h);
  if (diag < 10) return std::nullopt;
  const ShapePoint m{sx / float(n), sy / float(n)};
  float sxx = 0, syy = 0, sxy = 0;
  for (const auto& p : pts) {
    sxx += (p.x - m.x) * (p.x - m.x);
    syy += (p.y - m.y) * (p.y - m.y);
    sxy += (p.x - m.x) * (p.y - m.y);
  }
  // Direction of the greatest spread of the points, used for the line, the reversal count and the
  // rotated ellipse.
  const float theta = 0.5f * std::atan2(2 * sxy, sxx - syy);
  const float ax = std::cos(theta), ay = std::sin(theta);
  std::vector<float> t(n);
  float tmin = INFINITY, tmax = -INFINITY;
  for (std::size_t i = 0; i < n; ++i) {
    t[i] = (pts[i].x - m.x) * ax + (pts[i].y - m.y) * ay;
    tmin = std::min(tmin, t[i]);
    tmax = std::max(tmax, t[i]);
  }
  const float hyst = std::max(0.08f * (tmax - tmin), 5.0f);
  int state = 0, reversals = 0;  // 0 undecided, 1 rising, -1 falling
  // r is the furthest position reached in the current direction. Only a retreat of more than hyst
  // from it counts as a reversal, so jitter does not: rising to 50 with hyst 8, a drop to 43 is
  // ignored and one to 41 counts.
  float r = t[0];
  for (std::size_t i = 1; i < n; ++i) {
    const float v = t[i];
    if (state == 0) {
      if (std::abs(v - r) > hyst) {
        state = v > r ? 1 : -1;
        r = v;
      }
    } else if (state == 1) {
      if (v > r) {
        r = v;
      } else if (r - v > hyst) {
        ++reversals;
        state = -1;
        r = v;
      }
    } else {
      if (v < r) {
        r = v;
      } else if (v - r > hyst) {
        ++reversals;
        state = 1;
        r = v;
      }
    }
  }
  if (reversals >= 4) return std::nullopt;
  float dsum = 0, dmax = 0;
  for (const auto& p : pts) {
    const float d = std::abs((p.y - m.y) * ax - (p.x - m.x) * ay);
    dsum += d;
    dmax = std::max(dmax, d);
  }
  if (reversals < 2 && dsum / float(n) <= std::clamp(0.03f * length, 2.5f, 12.0f) &&
      dmax <= std::max(0.06f * length, 8.0f)) {
    // The ends follow the direction of the axis, so a need not be where the stroke began.
    return snap::Line{{m.x + tmin * ax, m.y + tmin * ay}, {m.x + tmax * ax, m.y + tmax * ay}};
  }
  // A gap above 30% of the path length means an open stroke: for a length of 200, ends more than
  // 60 apart.
  if (dist(pts.front(), pts.back()) > 0.3f * length) {
    if (auto arc = fit_arc(pts, length)) return *arc;
    return std::nullopt;
  }
  if (w < 6 || h < 6) return std::nullopt;
  std::vector<ShapeFitCandidate> cands;
  {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = w / 2, ry = h / 2;
    float e = 0;
    for (const auto& p : pts) e += std::abs(std::hypot((p.x - cx) / rx, (p.y - cy) / ry) - 1.0f);
    e = std::min(rx, ry) * e / float(n);
    if (e <= std::clamp(0.03f * (w + h), 3.0f, 22.0f)) cands.push_back({e, snap::Ellipse{cx, cy, rx, ry}});
  }
  {
    const std::vector<ShapePoint> box{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    float e = 0;
    for (const auto& p : pts) e += polygon_distance(p, box);
    e /= float(n);
    if (e <= std::clamp(0.06f * (w + h), 3.0f, 22.0f)) cands.push_back({e, snap::Rectangle{{x0, y0}, {x1, y1}}});
  }
  if (auto c = fit_polygon(pts, diag)) cands.push_back(std::move(*c));
  if (auto c = fit_rotated_ellipse(pts, m, theta)) cands.push_back(std::move(*c));
  if (cands.empty()) return std::nullopt;
  // Only a strictly lower error replaces the best, so a tie goes to the candidate added first.
  std::size_t best = 0;
  for (std::size_t i = 1; i < cands.size(); ++i)
    if (std::strong_order(cands[i].error, cands[best].error) < 0) best = i;
  return std::move(cands[best].shape);
}

}  // namespace quoril
