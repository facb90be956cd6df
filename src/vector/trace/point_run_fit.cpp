/*
 * Turns an ordered run of points into Bézier segments. fit_point_run cleans the run, then either
 * cuts it in two and calls itself on both halves through split_and_fit, or draws a Catmull-Rom
 * spline and hands it to simplify_bezpath. Runs that are too long, too wavy or too deeply split
 * take catmull_rom_resampled instead. Smoothing, resampling and spike removal all leave the first
 * and last point in place, and the halves rely on that to meet at their shared point.
 */
#include "vector/trace/point_run_fit.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "vector/geometry/curve_fit.h"

namespace quoril {

namespace {

float plen(VectorPoint a, VectorPoint b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

float polyline_length(std::span<const VectorPoint> p) {
  float total = 0;
  for (std::size_t i = 1; i < p.size(); ++i) total += plen(p[i - 1], p[i]);
  return total;
}

Vec2d wide(VectorPoint p) { return {double(p[0]), double(p[1])}; }

}  // namespace

// Weights 1/4, 1/2, 1/4 with both ends fixed: heights 0, 0, 4, 0, 0 become 0, 1, 2, 1, 0. The copy
// keeps each average on unsmoothed neighbours.
void smooth_polyline(std::vector<VectorPoint>& points) {
  if (points.size() <= 4) return;
  const std::vector<VectorPoint> src = points;
  for (std::size_t i = 1; i + 1 < src.size(); ++i) {
    for (int c = 0; c < 2; ++c) points[i][c] = 0.25f * src[i - 1][c] + 0.5f * src[i][c] + 0.25f * src[i + 1][c];
  }
}

// Points at equal arc length, plus the original last point. The negated test also returns the
// input as it is for a NaN spacing.
std::vector<VectorPoint> resample_polyline(std::span<const VectorPoint> points, float spacing) {
  if (points.size() <= 2 || !(spacing > 0)) return {points.begin(), points.end()};
  std::vector<VectorPoint> out{points.front()};
  float carried = 0;  // arc length walked since the last emitted point
  for (std::size_t i = 1; i < points.size(); ++i) {
    const VectorPoint a = points[i - 1], b = points[i];
    const float seg = plen(a, b);
    if (seg < 1e-9f) continue;
    float at = spacing - carried;  // distance along this segment of the next point
    while (at <= seg) {
      const float t = at / seg;
      out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
      at += spacing;
    }
    // Length left over after the last emitted point. With spacing 2 on segments of length 3 and 3,
    // the first emits at 2 and carries 1, so the second emits at 1 and 3 along itself.
    carried = seg - (at - spacing);
  }
  // A last point closer than half a spacing to the end is moved onto it, which avoids a tiny final
  // step.
  if (out.size() > 1 && plen(out.back(), points.back()) < spacing / 2) {
    out.back() = points.back();
  } else {
    out.push_back(points.back());
  }
  return out;
}

// Needs at least two points. A closed run repeats its first point at the end, so the neighbour
// before index 0 is n - 2 and the one after the end is 1.
VectorPoint catmull_rom_point(std::span<const VectorPoint> p, std::ptrdiff_t i, bool closed) {
  const auto n = std::ptrdiff_t(p.size());
  if (i < 0) {
    if (closed) return p[std::size_t(n - 2)];
    return {2 * p[0][0] - p[1][0], 2 * p[0][1] - p[1][1]};
  }
  if (i >= n) {
    if (closed) return p[1];
    return {2 * p[std::size_t(n - 1)][0] - p[std::size_t(n - 2)][0],
            2 * p[std::size_t(n - 1)][1] - p[std::size_t(n - 2)][1]};
  }
  return p[std::size_t(i)];
}

// One cubic per pair of neighbouring points, passing through all of them; fewer than two points
// give an empty path.
BezPath catmull_rom_path(std::span<const VectorPoint> p, bool closed) {
  BezPath path;
  if (p.size() < 2) return path;
  path.move_to(wide(p[0]));
  if (p.size() == 2) {
    path.line_to(wide(p[1]));
    return path;
  }
  for (std::ptrdiff_t i = 0; i + 1 < std::ptrdiff_t(p.size()); ++i) {
    const VectorPoint prev = catmull_rom_point(p, i - 1, closed), a = p[std::size_t(i)], b = p[std::size_t(i + 1)];
    const VectorPoint next = catmull_rom_point(p, i + 2, closed);
    // Handles are a sixth of the chord between the outer neighbours: for 0, 6, 12 on an open line
    // the first span has its mirrored neighbour at -6 and gets handles at 2 and 4.
    path.curve_to({a[0] + (double(b[0]) - prev[0]) / 6, a[1] + (double(b[1]) - prev[1]) / 6},
                  {b[0] - (double(next[0]) - a[0]) / 6, b[1] - (double(next[1]) - a[1]) / 6}, wide(b));
  }
  return path;
}

BezPath catmull_rom_resampled(std::span<const VectorPoint> points, bool closed) {
  // A length of 3000 gives a spacing of 20; below 900 it stays at 6 and above 6000 at 40.
  const float spacing = std::clamp(polyline_length(points) / 150.0f, 6.0f, 40.0f);
  return catmull_rom_path(resample_polyline(points, spacing), closed);
}

namespace {

// One drawn piece of a path with its end tangents, for cutting at tangent breaks.
struct SimpleSegment {
  CubicBez c;
  bool line = false;
  Vec2d start_tangent() const {
    if (line) return c.p3 - c.p0;
    // A handle lying on its end point has no direction, so the other control point supplies it.
    const Vec2d d = c.p1 - c.p0;
    if (length(d) > 1e-12) return d;
    return c.p2 - c.p0;
  }
  Vec2d end_tangent() const {
    if (line) return c.p3 - c.p0;
    const Vec2d d = c.p3 - c.p2;
    if (length(d) > 1e-12) return d;
    return c.p3 - c.p1;
  }
};

void fit_smooth_run(std::span<const SimpleSegment> run, double accuracy, BezPath& out) {
  if (run.size() == 1 && run[0].line) {
    out.line_to(run[0].c.p3);
    return;
  }
  constexpr int kSamplesPerSegment = 8;
  std::vector<Vec2d> pts{run.front().c.p0};
  for (const SimpleSegment& s : run) {
    // Starting at 1 keeps shared joints single: three segments give 25 points.
    for (int i = 1; i <= kSamplesPerSegment; ++i) pts.push_back(s.c.eval(double(i) / kSamplesPerSegment));
  }
  auto unit = [](Vec2d v) {
    const double l = length(v);
    return l > 1e-12 ? v * (1.0 / l) : Vec2d{1, 0};
  };
  std::vector<CubicBez> fitted;
  // The end tangent is negated to point back into the run, and the accuracy goes in squared.
  fit_cubics_to_points(pts, fitted, 0, unit(run.front().start_tangent()), unit(run.back().end_tangent() * -1.0),
                       accuracy * accuracy);
  for (const CubicBez& c : fitted) out.curve_to(c.p1, c.p2, c.p3);
}

}  // namespace

BezPath simplify_bezpath(const BezPath& path, double accuracy) {
  BezPath out;
  std::vector<SimpleSegment> run;
  // Has to run before a move or close is written, because it appends the pending curves to the
  // same output.
  auto flush = [&] {
    if (!run.empty()) fit_smooth_run(run, accuracy, out);
    run.clear();
  };
  Vec2d current{}, start{};
  for (const PathElement& e : path.elements) {
    SimpleSegment seg;
    switch (e.kind) {
      case PathElementKind::Move:
        flush();
        out.move_to(e.p[0]);
        current = start = e.p[0];
        continue;
      case PathElementKind::Close:
        flush();
        out.close_path();
        current = start;
        continue;
      case PathElementKind::Line:
        seg = {{current, current, e.p[0], e.p[0]}, true};
        current = e.p[0];
        break;
      case PathElementKind::Quad:
        // Exact degree raise: each cubic handle lies two thirds of the way from its end to the
        // quadratic's control point.
        seg = {{current, current + (e.p[0] - current) * (2.0 / 3), e.p[1] + (e.p[0] - e.p[1]) * (2.0 / 3), e.p[1]}};
        current = e.p[1];
        break;
      case PathElementKind::Cubic:
        seg = {{current, e.p[0], e.p[1], e.p[2]}};
        current = e.p[2];
        break;
    }
    if (!run.empty()) {
      const Vec2d a = run.back().end_tangent(), b = seg.start_tangent();
      const double d = dot(a, b);
      // Cuts when directions differ by more than about 0.001 radians, point apart or have no
      // length. Lines are cut off on both sides, so a run with a line holds nothing else.
      if (std::fabs(cross(a, b)) > 0.001 * std::fabs(d) || d <= 0 || run.back().line || seg.line) flush();
    }
    run.push_back(seg);
  }
  flush();
  return out;
}

namespace {

// The second path's move-to is kept, so a split run yields several move-tos;
// append_path_as_anchors ignores them.
void append_joined(BezPath& first, const BezPath& second) {
  first.elements.insert(first.elements.end(), second.elements.begin(), second.elements.end());
}

// Point k goes into both halves: ten points cut at 4 give points 0 to 4 and 4 to 9. Both are
// fitted as open runs.
BezPath split_and_fit(std::span<const VectorPoint> run, std::size_t k, std::uint8_t depth, float tolerance) {
  BezPath a = fit_point_run(run.first(k + 1), false, std::uint8_t(depth + 1), tolerance);
  append_joined(a, fit_point_run(run.subspan(k), false, std::uint8_t(depth + 1), tolerance));
  return a;
}

// Signed turning angle at b, in radians.
double turn(VectorPoint a, VectorPoint b, VectorPoint c) {
  const double ux = double(b[0]) - a[0], uy = double(b[1]) - a[1], vx = double(c[0]) - b[0], vy = double(c[1]) - b[1];
  return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

}  // namespace

BezPath fit_point_run(std::span<const VectorPoint> points, bool closed, std::uint8_t depth, float tolerance) {
  std::vector<VectorPoint> run(points.begin(), points.end());
  smooth_polyline(run);
  // Tolerance 0.7 gives 1.4; a run of length 1200 raises it to 2, which holds the point count near
  // 600.
  const float spacing = std::max(std::clamp(2 * tolerance, 0.75f, 3.0f), polyline_length(run) / 600.0f);
  run = resample_polyline(run, spacing);

  // Drops points where the run doubles back by more than about 100 degrees. Each is measured from
  // the last kept point, and a removal can expose another spike, hence up to three passes.
  for (int pass = 0; pass < 3 && run.size() > 3; ++pass) {
    std::vector<VectorPoint> kept{run.front()};
    bool dropped = false;
    for (std::size_t i = 1; i + 1 < run.size(); ++i) {
      const VectorPoint k = kept.back(), p = run[i], nx = run[i + 1];
      const float ax = p[0] - k[0], ay = p[1] - k[1], bx = nx[0] - p[0], by = nx[1] - p[1];
      const float la = std::hypot(ax, ay), lb = std::hypot(bx, by);
      if (la > 1e-6f && lb > 1e-6f && (ax * bx + ay * by) / (la * lb) < -0.17f) {
        dropped = true;
        continue;
      }
      kept.push_back(p);
    }
    kept.push_back(run.back());
    run = std::move(kept);
    if (!dropped) break;
  }
  smooth_polyline(run);
  smooth_polyline(run);

  const std::size_t n = run.size();
  if (depth < kMaxRunFitDepth && n > 2) {
    for (std::size_t k = 1; k + 1 < n; ++k) {
      const float ax = run[k][0] - run[k - 1][0], ay = run[k][1] - run[k - 1][1];
      const float bx = run[k + 1][0] - run[k][0], by = run[k + 1][1] - run[k][1];
      const float la = std::hypot(ax, ay), lb = std::hypot(bx, by);
      // A turn of more than about 70 degrees is treated as a corner and cut at its first
      // occurrence.
      if (la > 1e-6f && lb > 1e-6f && (ax * bx + ay * by) / (la * lb) < 0.342f) {
        return split_and_fit(run, k, depth, tolerance);
      }
    }
  }
  if (n < 2) return {};
  if (n == 2) {
    BezPath p;
    p.move_to(wide(run[0]));
    p.line_to(wide(run[1]));
    return p;
  }
  if (n > 220) return catmull_rom_resampled(run, closed);

  double sum = 0, sum_abs = 0;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double t = turn(run[i - 1], run[i], run[i + 1]);
    sum += t, sum_abs += std::fabs(t);
  }
  // The difference is twice the smaller of the left and right turning: 2.0 left and 0.9 right give
  // 1.8 and count as wavy, while a bend to one side gives 0.
  if (sum_abs - std::fabs(sum) >= 1.6) return catmull_rom_resampled(run, closed);

  const BezPath c = catmull_rom_path(run, closed);
  std::vector<Vec2d> samples;
  std::size_t spans = 0;
  Vec2d current{};
  for (const PathElement& e : c.elements) {
    if (e.kind == PathElementKind::Move) {
      current = e.p[0];
    } else if (e.kind == PathElementKind::Line) {
      for (int i = 0; i < 8; ++i) samples.push_back(e.p[0] - current);
      current = e.p[0], ++spans;
    } else if (e.kind == PathElementKind::Cubic) {
      const CubicBez cb{current, e.p[0], e.p[1], e.p[2]};
      // Eight derivatives per span, so sample m belongs to span m / 8; the end of the last span is
      // added after the loop.
      for (int i = 0; i < 8; ++i) samples.push_back(cb.deriv(double(i) / 8));
      current = e.p[2], ++spans;
    }
  }
  if (!c.elements.empty() && c.elements.back().kind == PathElementKind::Cubic) {
    samples.push_back((c.elements.back().p[2] - c.elements.back().p[1]) * 3.0);
  }
  auto split_index = [&](std::size_t m) {
    const std::size_t idx = m < 8 ? 1 : m / 8;
    // Keeps at least two points in each half.
    return std::clamp<std::size_t>(idx, 1, n - 2);
  };
  std::optional<std::size_t> split;
  std::vector<double> angles;
  for (std::size_t m = 0; m + 1 < samples.size(); ++m) {
    const Vec2d a = samples[m], b = samples[m + 1];
    // A vanishing derivative has no direction to measure, so the run is cut there.
    if (length(a) < 1e-9 || length(b) < 1e-9) {
      split = split_index(m);
      break;
    }
    angles.push_back(std::fabs(std::atan2(cross(a, b), dot(a, b))));
  }
  if (!split && !angles.empty()) {
    // The window spans about 1/21 of the run: 42 spans give 336 angles and a window of 17.
    const std::size_t w = std::max<std::size_t>(
        1, std::min(angles.size(), std::size_t(std::ceil(8.0 * double(spans) / 21.0)) + 1));
    double window = 0, best = 0, total = 0;
    for (std::size_t i = 0; i < angles.size(); ++i) {
      window += angles[i];
      total += angles[i];
      if (i >= w) window -= angles[i - w];
      if (i + 1 >= w) best = std::max(best, window);
    }
    // At least 0.19 radians (about 11 degrees) inside one window is too tight a bend; the cut goes
    // where half of the total turning is reached.
    if (best >= 0.19) {
      double running = 0;
      std::size_t m = 0;
      for (; m < angles.size(); ++m) {
        running += angles[m];
        if (running >= total / 2) break;
      }
      split = split_index(m);
    }
  }
  if (split) {
    // The depth limit ends the recursion.
    if (depth <= kMaxRunFitDepth - 1 && *split >= 1 && *split + 2 <= n) return split_and_fit(run, *split, depth, tolerance);
    return catmull_rom_resampled(run, closed);
  }
  try {
    return simplify_bezpath(c, double(tolerance));
  } catch (const std::exception&) {
    // A failure inside the simplifier leaves the spline, as every unfit run does.
    return catmull_rom_resampled(run, closed);
  }
}

}  // namespace quoril
