/*
 * Evaluates a line at a parameter and builds new lines with their bounds. A parameter is clamped
 * to the line's range and turned into two neighbouring points and a fraction, from which pressure,
 * tilt and the other attributes are interpolated linearly. Position instead comes from the
 * flattened, smoothed centerline. The painted half-width multiplies the brush size by the point's
 * width factor and by the pressure and tilt factors, and a line without a brush of its own uses
 * one shared default preset.
 */
#include "brush/strokes/stroke_line.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brush/stroke_builder.h"
#include "common/pressure_curve.h"

namespace quoril {
namespace {

bool line_finite_point(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

float lerpf(float a, float b, float t) { return a + t * (b - a); }

// The clamped parameter and the two points it lies between.
struct Between {
  std::size_t i = 0, j = 0;
  float t = 0;
};

// Needs at least one point. The cap last_i decides how the end of the line is expressed: on an
// open line of 4 points, s = 3 becomes points 2 and 3 with t = 1 under a cap of 2, or point 3
// twice with t = 0 under a cap of 3.
Between between_points(const VectorStroke& stroke, float s, std::size_t last_i) {
  const std::size_t n = stroke.points.size();
  const bool wraps = stroke_wraps(stroke);
  const float last = stroke_end_param(stroke);
  // The clamp would let a NaN through to the integer cast below, which is undefined, so NaN reads
  // as the start of the line.
  s = std::isnan(s) ? 0.0f : std::clamp(s, 0.0f, last);
  Between b;
  b.i = std::min(static_cast<std::size_t>(std::floor(s)), last_i);
  // On a closed line of 4 points, s = 4 gives i = 3, j = 0 and t = 1, which is the first point
  // again.
  b.j = wraps ? (b.i + 1) % n : std::min(b.i + 1, n - 1);
  b.t = std::clamp(s - float(b.i), 0.0f, 1.0f);
  return b;
}

StrokeSample sample_of(const StrokePoint& p) {
  StrokeSample s;
  s.tilt = {p.tilt_x, p.tilt_y};
  s.position = {p.x, p.y};
  s.pressure = p.pressure;
  s.size_factor = p.width_factor;
  s.opacity_factor = p.strength_factor;
  return s;
}

}  // namespace

const BrushPreset& stroke_brush(const VectorStroke& stroke) {
  // Built once on first use and kept for the life of the program, so the returned reference stays
  // valid. The other reference lasts as long as the line's own preset does.
  static const BrushPreset fallback = default_brush_preset();
  return stroke.brush ? *stroke.brush : fallback;
}

// A closed flag on fewer than 3 points has no effect here, because there is no separate way back
// to the start.
bool stroke_wraps(const VectorStroke& stroke) { return stroke.closed && stroke.points.size() >= 3; }

// The closing segment counts as one more unit: a closed triangle runs 0..3, an open line of 3
// points 0..2.
float stroke_end_param(const VectorStroke& stroke) {
  const std::size_t n = stroke.points.size();
  if (n == 0) return 0;
  return float(stroke_wraps(stroke) ? n : n - 1);
}

std::vector<Vec2> stroke_positions(const VectorStroke& stroke) {
  std::vector<Vec2> out;
  out.reserve(stroke.points.size());
  for (const StrokePoint& p : stroke.points) out.push_back({p.x, p.y});
  return out;
}

FlattenJob stroke_segment_job(const VectorStroke& stroke, std::span<const Vec2> positions, std::size_t k) {
  FlattenJob job = smooth_polyline_segment(positions, stroke.closed, k);
  const std::size_t n = stroke.points.size();
  // The remainder pairs the last point with the first for a closing segment: with 4 points, k = 3
  // reads point 0.
  const SampleChange change =
      sample_change_matters(stroke_brush(stroke), sample_of(stroke.points[k]), sample_of(stroke.points[(k + 1) % n]));
  job.attributes_vary = change.attributes_vary;
  job.shape_varies = change.shape_varies;
  return job;
}

std::optional<StrokeBounds> stroke_samples_bounds(std::span<const StrokePoint> points, bool closed) {
  if (points.empty()) return std::nullopt;
  if (points.size() == 1) {
    if (!std::isfinite(points[0].x) || !std::isfinite(points[0].y)) return std::nullopt;
    return StrokeBounds{points[0].x, points[0].y, points[0].x, points[0].y};
  }
  constexpr float inf = std::numeric_limits<float>::infinity();
  // The box starts inside out so that the first usable value sets it. If a whole axis is NaN it
  // stays that way, and the test at the end returns none; an infinite coordinate is refused there
  // too.
  StrokeBounds b{inf, inf, -inf, -inf};
  const auto add = [&](Vec2 p) {
    // fmin and fmax pass over NaN.
    b.min_x = std::fmin(b.min_x, p.x);
    b.min_y = std::fmin(b.min_y, p.y);
    b.max_x = std::fmax(b.max_x, p.x);
    b.max_y = std::fmax(b.max_y, p.y);
  };
  std::vector<Vec2> positions;
  positions.reserve(points.size());
  for (const StrokePoint& p : points) positions.push_back({p.x, p.y});
  for (Vec2 p : positions) add(p);
  const std::size_t n = points.size();
  const std::size_t segments = closed && n >= 3 ? n : n - 1;
  for (std::size_t k = 0; k < segments; ++k) {
    const FlattenJob job = smooth_polyline_segment(positions, closed, k);
    if (job.count == 0) continue;
    const CurvePiece& c = job.stack[0];
    // The curve's four points are added besides the drawn ones, so the box can grow where the
    // smoothed line leaves the straight chords.
    for (Vec2 p : {c.p0, c.p1, c.p2, c.p3}) add(p);
  }
  if (!(b.min_x <= b.max_x) || !(b.min_y <= b.max_y) || !std::isfinite(b.min_x) || !std::isfinite(b.max_x) ||
      !std::isfinite(b.min_y) || !std::isfinite(b.max_y)) {
    return std::nullopt;
  }
  return b;
}

VectorStroke new_vector_stroke(std::vector<StrokePoint> points, std::uint64_t id, bool closed,
                               std::shared_ptr<const BrushPreset> brush, std::array<std::uint8_t, 3> colour,
                               float zoom) {
  VectorStroke s;
  s.points = std::move(points);
  s.brush = std::move(brush);
  s.id = id;
  s.zoom = zoom;
  s.closed = closed;
  s.colour = colour;
  // Reads s.points because the argument has been moved from; for the same reason the brush must
  // already be in s when stroke_brush is called below.
  const auto r = stroke_samples_bounds(s.points, closed);
  if (!r) return s;  // bounds stay (0, 0, 0, 0)
  const BrushPreset& p = stroke_brush(s);
  float m = 0.01f;
  for (const StrokePoint& q : s.points) m = std::fmax(m, q.width_factor);
  const float size = std::fmax(p.size, 1.0f);
  // The screen margin is divided by the zoom, so at zoom 0.5 it covers twice as many document
  // units; the limits also take care of a zero or NaN zoom. For size 20, a largest width factor of
  // 1 and no tilt, jitter or scatter, the brush part is 1.5 * 10 = 15, half as much again as the
  // half-width.
  const float pad = kStrokeScreenMargin / std::fmin(std::fmax(zoom, 0.05f), 32.0f) +
                    1.5f * (1 + std::fmax(p.size_dynamics.tilt, 0.0f)) * (1 + std::fmax(p.size_dynamics.jitter, 0.0f)) *
                        0.5f * size * m +
                    std::fmax(p.scatter, 0.0f) * size + kStrokeDocumentMargin + 2;
  s.bounds = {r->min_x - pad, r->min_y - pad, r->max_x + pad, r->max_y + pad};
  return s;
}

StrokeDynamics stroke_dynamics_at(const VectorStroke& stroke, float s) {
  const std::size_t n = stroke.points.size();
  if (n == 0) return {};
  const Between b = between_points(stroke, s, n - 1);
  const StrokePoint& a = stroke.points[b.i];
  const StrokePoint& c = stroke.points[b.j];
  return {lerpf(a.pressure, c.pressure, b.t), lerpf(a.width_factor, c.width_factor, b.t),
          lerpf(a.tilt_x, c.tilt_x, b.t), lerpf(a.tilt_y, c.tilt_y, b.t)};
}

// Flattens the whole line on each call, so the cost grows with the line's length and not just with
// the segment that is read.
StrokePoint stroke_point_at(const VectorStroke& stroke, float s) {
  const std::size_t n = stroke.points.size();
  if (n == 0) return {};
  if (n == 1) return stroke.points[0];
  const Between b = between_points(stroke, s, n - 2 + (stroke_wraps(stroke) ? 1 : 0));
  const StrokePoint& a = stroke.points[b.i];
  const StrokePoint& c = stroke.points[b.j];
  const float t = b.t;
  StrokePoint out{lerpf(a.tilt_x, c.tilt_x, t),
                  lerpf(a.tilt_y, c.tilt_y, t),
                  lerpf(a.x, c.x, t),
                  lerpf(a.y, c.y, t),
                  lerpf(a.pressure, c.pressure, t),
                  lerpf(a.width_factor, c.width_factor, t),
                  lerpf(a.strength_factor, c.strength_factor, t),
                  lerpf(a.time, c.time, t)};
  // The point sits on the smoothed line the brush paints, not on the chord between points.
  const float sc = std::isnan(s) ? 0.0f : std::clamp(s, 0.0f, stroke_end_param(stroke));
  for (const CenterlinePiece& piece : flatten_stroke_centerline(stroke)) {
    // The small slack keeps a parameter on the seam of two pieces from being missed through
    // rounding, and the first match wins. If no piece covers it, because its step was dropped, the
    // position on the chord stands.
    if (piece.t0 - 0.000001f <= sc && sc <= piece.t1 + 0.000001f) {
      // For a piece spanning 2.25..2.5, a parameter of 2.3 gives f = 0.2, a fifth of the way
      // along.
      const float f = std::clamp((sc - piece.t0) / std::max(piece.t1 - piece.t0, 0.000001f), 0.0f, 1.0f);
      out.x = piece.from.x + f * (piece.to.x - piece.from.x);
      out.y = piece.from.y + f * (piece.to.y - piece.from.y);
      break;
    }
  }
  return out;
}

std::vector<CenterlinePiece> flatten_stroke_centerline(const VectorStroke& stroke) {
  std::vector<CenterlinePiece> pieces;
  walk_stroke_centerline(stroke, [&](std::size_t k, Vec2 p, float u0, Vec2 q, float u1) {
    // A dropped tiny or non-finite step leaves no gap: the next piece starts where it ended.
    if (line_finite_point(p) && line_finite_point(q) && std::hypot(q.x - p.x, q.y - p.y) >= 0.000001f) {
      pieces.push_back({p, q, float(k) + u0, float(k) + u1});
    }
    return true;
  });
  return pieces;
}

float stroke_pressure_factor_at(const VectorStroke& stroke, float s) {
  const Dynamics& d = stroke_brush(stroke).size_dynamics;
  if (!d.enabled) return 1;
  const float mn = std::isnan(d.minimum) ? 0.0f : std::clamp(d.minimum, 0.0f, 1.0f);
  // The minimum is the factor at a curve value of 0, and the curve fills the rest up to 1: a
  // minimum of 0.2 and a curve value of 0.5 give 0.2 + 0.5 * 0.8 = 0.6.
  return mn + eval_pressure_curve(d.curve, stroke_dynamics_at(stroke, s).pressure) * (1 - mn);
}

float stroke_tilt_factor(const BrushPreset& brush, float tilt_x, float tilt_y) {
  const float amount = brush.size_dynamics.tilt;
  // A NaN amount is let through on purpose of the test and makes the factor NaN, which
  // stroke_width_at then turns into its thinnest width.
  if (!(amount > 0) && !std::isnan(amount)) return 1;
  // Growth stops at a combined tilt of 60: an amount of 0.5 and a tilt of (30, 40) give 1 + 50 /
  // 60 * 0.5, about 1.42, and at most 1.5.
  return 1 + std::min(1.0f, std::hypot(tilt_x, tilt_y) / 60.0f) * amount;
}

// Returns the half-width, with jitter counted at its largest. Size 20, width factor 0.5, pressure
// factor 0.6, jitter 0.5 and no scatter or tilt give 0.5 * 0.5 * 20 * 0.6 * 1.5 = 4.5.
float stroke_width_at(const VectorStroke& stroke, float s) {
  const BrushPreset& p = stroke_brush(stroke);
  const StrokeDynamics d = stroke_dynamics_at(stroke, s);
  const float speck = p.scatter > 0 ? p.scatter_size : 1.0f;
  const float g = stroke_pressure_factor_at(stroke, s);
  const float tf = stroke_tilt_factor(p, d.tilt_x, d.tilt_y);
  const float w = 0.5f * speck * d.width_factor * std::fmax(p.size, 0.0f) * g * tf *
                  (1 + std::fmax(p.size_dynamics.jitter, 0.0f));
  return std::fmax(w, 0.5f);  // NaN settings fall back to the thinnest line
}

}  // namespace quoril
