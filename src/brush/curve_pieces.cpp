/*
 * Turns Catmull-Rom spans into cubic Bezier pieces, walks them as straight steps, and thins
 * polylines. A caller takes a FlattenJob from smooth_polyline_segment() or fills its first piece
 * and count itself, then calls next_flattened_segment() until it returns nothing. Each call pops a
 * piece and keeps halving it until the front part passes piece_is_flat(). All progress lives in
 * the job, so separate jobs do not affect each other. simplify_polyline() stands apart and shares
 * only the vector helpers.
 */
#include "brush/curve_pieces.h"

#include "common/assert.h"

#include <algorithm>
#include <cmath>

namespace quoril {
namespace {

Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
float length(Vec2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
Vec2 mid(Vec2 a, Vec2 b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }
Vec2 lerp(Vec2 a, Vec2 b, float t) { return a + (b - a) * t; }
bool finite(Vec2 a) { return std::isfinite(a.x) && std::isfinite(a.y); }

// The value at t of the line through (ta, a), (tb, b). Written as a step from a, not as two
// weights: across the 0.0001 knot gap of coincident points the weights are about 10^4 and
// cancel, an error that grows with the coordinates; here a == b gives a exactly.
Vec2 knot_blend(Vec2 a, Vec2 b, float ta, float tb, float t) {
  return a + (b - a) * ((t - ta) / (tb - ta));
}

// Barry and Goldman's pyramid for the centripetal Catmull-Rom curve.
Vec2 catmull_rom_at(const CatmullRomKnots& k, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float t) {
  const Vec2 a1 = knot_blend(p0, p1, 0.0f, k.k1, t);
  const Vec2 a2 = knot_blend(p1, p2, k.k1, k.k2, t);
  const Vec2 a3 = knot_blend(p2, p3, k.k2, k.k3, t);
  const Vec2 b1 = knot_blend(a1, a2, 0.0f, k.k2, t);
  const Vec2 b2 = knot_blend(a2, a3, k.k1, k.k3, t);
  return knot_blend(b1, b2, k.k1, k.k2, t);
}

bool piece_is_flat(const CurvePiece& c, const FlattenJob& job) {
  // Accepting depth 10 unconditionally bounds the work. Each split pops one piece and pushes two,
  // so 1 + 10 pieces is the most the stack ever holds.
  if (c.depth > 9) return true;
  // Spans halve from 1, so 1/32 is reached after five splits.
  const bool short_span = !job.shape_varies || c.t1 - c.t0 <= 1.0f / 32.0f;
  // Distance tests on NaN or infinity could keep failing down to the depth limit, so for such
  // pieces only the span length decides.
  if (!(finite(c.p0) && finite(c.p1) && finite(c.p2) && finite(c.p3))) return short_span;
  constexpr float kTol = 0.25f;
  const Vec2 chord = c.p3 - c.p0;
  const float f = length(chord);
  bool flat;
  float proj1 = 0.0f, proj2 = 0.0f;
  // Without a chord there is no direction to measure against. Distance from the shared end point
  // keeps a small loop from passing as flat.
  if (f <= 0.000001f) {
    flat = length(c.p1 - c.p0) <= kTol && length(c.p2 - c.p0) <= kTol;
  } else {
    const Vec2 dir = chord * (1.0f / f);
    const Vec2 r1 = c.p1 - c.p0, r2 = c.p2 - c.p0;
    proj1 = dot(r1, dir);
    proj2 = dot(r2, dir);
    const float off1 = std::fabs(r1.x * dir.y - r1.y * dir.x);
    const float off2 = std::fabs(r2.x * dir.y - r2.y * dir.x);
    // Being near the line is not enough: control points beyond the ends or in reverse order mean
    // the curve doubles back along it.
    flat = off1 <= kTol && off2 <= kTol && proj1 >= -kTol && proj2 <= f + kTol &&
           proj2 >= proj1 - kTol;
  }
  if (!flat) return false;
  // A cubic moves at constant speed when its inner control points project to one and two thirds of
  // the chord. Only then does a linear blend in t match distance along the piece.
  if (job.attributes_vary && f > 0.000001f && std::isfinite(f)) {
    constexpr float kEven = 1.0f / 32.0f;
    if (std::fabs(proj1 - f / 3.0f) > kEven || std::fabs(proj2 - 2.0f * f / 3.0f) > kEven) {
      return false;
    }
  }
  return short_span;
}

}  // namespace

// Points 4 apart give a knot gap of 2. The lower bound keeps the divisions in knot_blend() away
// from zero when points coincide.
CatmullRomKnots catmull_rom_knots(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3) {
  const float d0 = std::fmax(std::sqrt(length(p1 - p0)), 0.0001f);
  const float d1 = std::fmax(std::sqrt(length(p2 - p1)), 0.0001f);
  const float d2 = std::fmax(std::sqrt(length(p3 - p2)), 0.0001f);
  return {d0, d0 + d1, d0 + d1 + d2};
}

// The span is a cubic, so its two ends and its values at one and two thirds determine it fully.
// The weights below solve the Bezier form for the inner control points.
CurvePiece catmull_rom_to_bezier_piece(const CatmullRomKnots& k, Vec2 p0, Vec2 p1, Vec2 p2,
                                       Vec2 p3) {
  const float span = k.k2 - k.k1;
  const Vec2 q1 = catmull_rom_at(k, p0, p1, p2, p3, k.k1 + span / 3.0f);
  const Vec2 q2 = catmull_rom_at(k, p0, p1, p2, p3, k.k1 + 2.0f * span / 3.0f);
  CurvePiece piece;
  piece.p0 = p1;
  piece.p1 = (p1 * -5.0f + q1 * 18.0f - q2 * 9.0f + p2 * 2.0f) * (1.0f / 6.0f);
  piece.p2 = (p1 * 2.0f - q1 * 9.0f + q2 * 18.0f - p2 * 5.0f) * (1.0f / 6.0f);
  piece.p3 = p2;
  return piece;
}

// Too few points or k past the last segment yields a job with count 0, which the flattener ends at
// once.
FlattenJob smooth_polyline_segment(std::span<const Vec2> points, bool closed, std::size_t k) {
  FlattenJob job;
  const std::size_t n = points.size();
  if (n < 2) return job;
  // Two points cannot enclose anything, so they count as an open line with one segment.
  closed = closed && n > 2;
  const std::size_t segments = closed ? n : n - 1;
  if (k >= segments) return job;
  const auto at = [&](std::size_t i) { return points[i >= n ? (closed ? 0 : n - 1) : i]; };
  const Vec2 before = k == 0 ? points[0] : points[k - 1];
  const Vec2 start = at(k), end = at(k + 1), after = at(k + 2);
  job.stack[0] =
      catmull_rom_to_bezier_piece(catmull_rom_knots(before, start, end, after), before, start,
                                  end, after);
  job.count = 1;
  return job;
}

std::array<CurvePiece, 2> split_curve_piece(const CurvePiece& c, float t) {
  // std::clamp would let NaN through, so it is caught first.
  t = t != t ? 0.0f : std::clamp(t, 0.0f, 1.0f);
  const auto interp = [t](Vec2 a, Vec2 b) { return t == 0.5f ? mid(a, b) : lerp(a, b, t); };
  const Vec2 a = interp(c.p0, c.p1), b = interp(c.p1, c.p2), d = interp(c.p2, c.p3);
  const Vec2 ab = interp(a, b), bd = interp(b, d);
  const Vec2 m = interp(ab, bd);
  const float tm = c.t0 + (c.t1 - c.t0) * t;
  const uint8_t depth = static_cast<uint8_t>(c.depth + 1);
  return {CurvePiece{c.p0, a, ab, m, c.t0, tm, depth}, CurvePiece{m, bd, d, c.p3, tm, c.t1, depth}};
}

std::optional<FlatPoint> next_flattened_segment(FlattenJob& job) {
  while (job.count > 0) {
    const CurvePiece piece = job.stack[--job.count];
    if (piece_is_flat(piece, job)) return FlatPoint{piece.p3, piece.t1};
    QUORIL_ASSERT(job.count + 2 <= kFlattenStackSize, "flatten stack overflow");
    const auto halves = split_curve_piece(piece, 0.5f);
    // The later half goes in first so that the earlier half is popped next; this keeps t
    // ascending.
    job.stack[job.count++] = halves[1];
    job.stack[job.count++] = halves[0];
  }
  return std::nullopt;
}

std::vector<std::size_t> simplify_polyline(std::span<const Vec2> points, float tolerance) {
  const std::size_t n = points.size();
  QUORIL_ASSERT(n > 0, "simplify_polyline needs at least one point");
  if (n == 1) return {0};
  std::vector<std::size_t> keep{0};
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, n - 1}};
  while (!stack.empty()) {
    const auto [a, b] = stack.back();
    stack.pop_back();
    // Neighbouring indices have no points between them.
    if (b <= a + 1) continue;
    const Vec2 pa = points[a];
    const Vec2 chord = points[b] - pa;
    const float chord_len = length(chord);
    float best = -1.0f;
    std::size_t g = a;
    for (std::size_t i = a + 1; i < b; ++i) {
      const Vec2 r = points[i] - pa;
      // When both ends coincide, as in a closed line, there is no chord, so distance from the end
      // point is used.
      const float dist = chord_len < 0.000001f ? length(r)
                                                : std::fabs(r.x * chord.y - r.y * chord.x) / chord_len;
      if (dist > best) {
        best = dist;
        g = i;
      }
    }
    // A point exactly at the tolerance is dropped. Each index kept here lies strictly inside its
    // range, so none is added twice.
    if (best > tolerance) {
      keep.push_back(g);
      stack.emplace_back(g, b);
      stack.emplace_back(a, g);
    }
  }
  keep.push_back(n - 1);
  std::sort(keep.begin(), keep.end());
  return keep;
}

}  // namespace quoril
