/*
 * Treats a line as a curve addressed by a fractional parameter: 2.5 is halfway from point 2 to
 * point 3. Picking walks the flattened centerline, finds the closest step and converts the
 * fraction along it back to such a parameter. Cutting interpolates a point at both ends of a
 * parameter range and copies the whole points between, and splitting is two cuts that must both
 * pass the length test. A piece becomes a line again through stroke_from_piece, which has its
 * bounds computed afresh.
 */
#include "brush/strokes/stroke_edits.h"

#include <algorithm>
#include <cmath>

namespace quoril {
namespace {

bool edits_finite_point(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The closest point of the step p..c to q, as its fraction w along the step and the distance.
std::pair<float, float> closest_on_step(Vec2 p, Vec2 c, Vec2 q) {
  const float dx = c.x - p.x, dy = c.y - p.y;
  const float len2 = dx * dx + dy * dy;
  // A step shorter than about 0.000001 counts as its start point, which avoids dividing by zero.
  // The clamp keeps the answer on the step: for (0, 0) to (10, 0) and q = (12, 3), 120 / 100 = 1.2
  // becomes 1 and the distance is hypot(2, 3), about 3.6.
  const float w = len2 <= 1e-12f ? 0.0f : std::clamp(((q.x - p.x) * dx + (q.y - p.y) * dy) / len2, 0.0f, 1.0f);
  return {w, std::hypot(q.x - (p.x + w * dx), q.y - (p.y + w * dy))};
}

// How far scatter throws dabs beyond the centerline, with the pressure factor at s applied.
float scatter_spread(const VectorStroke& stroke, float s) {
  const BrushPreset& p = stroke_brush(stroke);
  // Written as a negation so that a NaN scatter also gives no spread.
  if (!(p.scatter > 0)) return 0;
  return p.scatter * 1.4142135f * std::fmax(p.size, 0.0f) * stroke_pressure_factor_at(stroke, s);
}

bool same_position(const StrokePoint& a, const StrokePoint& b) {
  return std::fabs(a.x - b.x) < 0.001f && std::fabs(a.y - b.y) < 0.001f;
}

}  // namespace

// Measures the straight chords between points, not the smoothed centerline. The sum runs in double
// so that short steps still count late in a long line.
float stroke_polyline_length(std::span<const StrokePoint> points) {
  double total = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    total += std::hypot(double(points[i].x) - points[i - 1].x, double(points[i].y) - points[i - 1].y);
  }
  return float(total);
}

bool stroke_piece_long_enough(std::span<const StrokePoint> points) {
  return points.size() >= 2 && stroke_polyline_length(points) >= kShortestStrokePiece;
}

StrokeNearest nearest_stroke_param(const VectorStroke& stroke, Vec2 q) {
  const std::size_t n = stroke.points.size();
  if (n == 0) return {};
  if (n == 1) return {true, 0, std::hypot(q.x - stroke.points[0].x, q.y - stroke.points[0].y)};
  StrokeNearest best;
  walk_stroke_centerline(stroke, [&](std::size_t k, Vec2 p, float u0, Vec2 c, float u1) {
    // Returning true goes on with the walk, so a step with a non-finite end is passed over; if
    // that happens to all of them, found stays false.
    if (!edits_finite_point(p) || !edits_finite_point(c)) return true;
    const auto [w, d] = closest_on_step(p, c, q);
    // Segment 3 with the step 0.25..0.5 and w = 0.4 gives 3 + 0.25 + 0.25 * 0.4 = 3.35. The strict
    // comparison keeps the earliest of equally close steps.
    if (!best.found || d < best.distance) best = {true, float(k) + u0 + (u1 - u0) * w, d};
    return true;
  });
  return best;
}

bool stroke_touches_circle(const VectorStroke& stroke, Vec2 centre, float radius) {
  const StrokeBounds& b = stroke.bounds;
  // The stored bounds were padded for the brush when the line was built, so only the circle's
  // radius is added here.
  if (centre.x < b.min_x - radius || centre.x > b.max_x + radius || centre.y < b.min_y - radius ||
      centre.y > b.max_y + radius) {
    return false;
  }
  const StrokeNearest near = nearest_stroke_param(stroke, centre);
  if (!near.found) return false;
  if (stroke_width_at(stroke, near.param) + scatter_spread(stroke, near.param) + radius >= near.distance) return true;
  if (stroke.points.size() < 2) return false;

  // The nearest centerline point is not always the nearest painted point: a wider stretch
  // further along can reach the circle first, so every step within a generous reach is sampled.
  const BrushPreset& p = stroke_brush(stroke);
  const float size = std::fmax(p.size, 0.0f);
  const float spread = p.scatter > 0 ? p.scatter * 1.4142135f * size : 0.0f;
  const float speck = p.scatter > 0 ? p.scatter_size : 1.0f;
  const float random = 1 + std::fmax(p.size_dynamics.jitter, 0.0f);
  bool hit = false;
  walk_stroke_centerline(stroke, [&](std::size_t k, Vec2 a, float u0, Vec2 c, float u1) {
    if (!edits_finite_point(a) || !edits_finite_point(c)) return true;
    const float s0 = float(k) + u0, s1 = float(k) + u1;
    const StrokeDynamics d0 = stroke_dynamics_at(stroke, s0), d1 = stroke_dynamics_at(stroke, s1);
    const float wf = std::max(d0.width_factor, d1.width_factor);
    const float tf = std::max(stroke_tilt_factor(p, d0.tilt_x, d0.tilt_y), stroke_tilt_factor(p, d1.tilt_x, d1.tilt_y));
    // An upper estimate for the whole step, used to skip the costly sampling. It takes the larger
    // width and tilt factors of the two ends and leaves the pressure factor out. Size 20 with
    // plain factors, no scatter or jitter and radius 5 gives 10 + 5 + 0.25 = 15.25.
    const float reach = spread + std::fmax(0.5f, 0.5f * speck * size * wf * tf * random) + radius + 0.25f;
    const float length = std::hypot(c.x - a.x, c.y - a.y);
    if (closest_on_step(a, c, centre).second > reach || !std::isfinite(length)) return true;
    // Samples lie at most 1.5 apart until the cap of 65536 intervals: a step of length 4 gets 3
    // intervals and 4 samples. The lower limit of 1 keeps a zero-length step from dividing by zero
    // below.
    const float z = std::clamp(std::ceil(length / 1.5f), 1.0f, 65536.0f);
    for (int i = 0; i <= int(z); ++i) {
      const float f = float(i) / z;
      const float s = s0 + (s1 - s0) * f;
      const float distance = std::hypot(centre.x - (a.x + f * (c.x - a.x)), centre.y - (a.y + f * (c.y - a.y)));
      if (stroke_width_at(stroke, s) + scatter_spread(stroke, s) + radius >= distance) {
        hit = true;
        return false;  // the answer cannot change any more
      }
    }
    return true;
  });
  return hit;
}

InsertedStrokePoint insert_stroke_point(const VectorStroke& stroke, float s) {
  const std::size_t n = stroke.points.size();
  const float fl = std::floor(s);
  // The value is limited to n before the cast, because converting an out-of-range float to an
  // integer is undefined.
  const std::size_t at = fl >= 0 ? std::size_t(std::min(fl, float(n))) : 0;  // NaN counts as 0
  // With 5 points, s = 2.4 gives index 3, and s = 9 is pulled back to the last point and gives 5,
  // an append. An empty list gives 0.
  const std::size_t index = std::min(n, std::min(n == 0 ? 0 : n - 1, at) + 1);
  InsertedStrokePoint out{stroke.points, index};
  out.points.insert(out.points.begin() + std::ptrdiff_t(index), stroke_point_at(stroke, s));
  return out;
}

std::vector<StrokePoint> simplify_stroke_points(std::span<const StrokePoint> points, float tolerance) {
  if (points.size() <= 2) return {points.begin(), points.end()};
  std::vector<Vec2> positions;
  positions.reserve(points.size());
  for (const StrokePoint& p : points) positions.push_back({p.x, p.y});
  std::vector<StrokePoint> out;
  // The simplifier sees positions but returns indices, so surviving points keep their own
  // pressure, tilt and time.
  for (std::size_t i : simplify_polyline(positions, tolerance)) out.push_back(points[i]);
  return out;
}

std::optional<std::vector<StrokePoint>> stroke_points_between(const VectorStroke& stroke, float a, float b) {
  // The negated test also refuses a NaN at either end.
  if (!(b - a > 0.0001f)) return std::nullopt;
  const double n = double(stroke.points.size());
  std::vector<StrokePoint> out{stroke_point_at(stroke, a)};
  // Whole points strictly inside; indices are not wrapped, so a closed line's points are never
  // repeated after its last one.
  const double first = std::max(std::floor(double(a)) + 1, 0.0);
  // From 1.2 to 3.5 the whole points are 2 and 3; from 1 to 3 it is just 2, as both ends are added
  // separately.
  const double last = std::min(std::ceil(double(b)) - 1, n - 1);
  for (double i = first; i <= last; ++i) {
    // A start such as 1.99995 already stands for point 2, which would otherwise follow it as a
    // near duplicate.
    if (std::fabs(i - a) > 0.0001) out.push_back(stroke.points[std::size_t(i)]);
  }
  const StrokePoint end = stroke_point_at(stroke, b);
  // With b = 3.00005 the loop has already added point 3, and the end lies almost on top of it.
  // Dropping the end then avoids a doubled point, and the size test makes sure at least two points
  // remain.
  const bool on_whole_point = b - std::floor(b) <= 0.0001f;
  const bool repeats = out.size() >= 2 && std::hypot(out.back().x - end.x, out.back().y - end.y) <= 0.001f;
  if (!(on_whole_point && repeats)) out.push_back(end);
  return out;
}

std::optional<std::pair<std::vector<StrokePoint>, std::vector<StrokePoint>>> split_stroke_at(
    const VectorStroke& stroke, float s) {
  // The last point is the end even on a closed line, so with 4 points s = 3.5 leaves no second
  // half and the split is refused.
  const float end = stroke.points.empty() ? 0.0f : float(stroke.points.size() - 1);
  auto before = stroke_points_between(stroke, 0, s);
  auto after = stroke_points_between(stroke, s, end);
  if (!before || !after || !stroke_piece_long_enough(*before) || !stroke_piece_long_enough(*after)) {
    return std::nullopt;
  }
  return std::pair{std::move(*before), std::move(*after)};
}

VectorStroke stroke_from_piece(const VectorStroke& source, std::vector<StrokePoint> points) {
  bool starts = false, ends = false;
  // The flags must be worked out before the points are moved into the new line below. A piece of a
  // closed line gets neither.
  if (!source.closed && !source.points.empty() && !points.empty()) {
    starts = source.starts_at_origin && same_position(source.points.front(), points.front());
    ends = source.ends_at_origin && same_position(source.points.back(), points.back());
  }
  VectorStroke out = new_vector_stroke(std::move(points), source.id, false, source.brush, source.colour, source.zoom);
  out.starts_at_origin = starts;
  out.ends_at_origin = ends;
  return out;
}

}  // namespace quoril
