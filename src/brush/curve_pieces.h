// Curve pieces of strokes and polylines: centripetal Catmull-Rom segments in Bezier form,
// their split, the adaptive flattener and Douglas-Peucker simplification. A flatten job is a
// fixed stack of 11 pieces (at most 10 splits deep, depth first), so flattening never
// allocates; simplification uses an explicit stack so long strokes cannot exhaust the call
// stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quoril {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Vec2&) const = default;
};

struct CurvePiece {
  Vec2 p0, p1, p2, p3;
  float t0 = 0.0f;
  float t1 = 1.0f;
  uint8_t depth = 0;
};

inline constexpr std::size_t kFlattenStackSize = 11;

struct FlattenJob {
  std::array<CurvePiece, kFlattenStackSize> stack{};
  std::size_t count = 0;
  bool attributes_vary = false;  // ask for near-uniform parametrisation
  bool shape_varies = false;     // ask for short parameter spans
};

struct CatmullRomKnots {
  float k1, k2, k3;
};

// Centripetal knots: gaps are square roots of the point distances, at least 0.0001.
CatmullRomKnots catmull_rom_knots(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3);

// The Catmull-Rom span P1..P2 as one Bezier piece (t 0..1, depth 0).
CurvePiece catmull_rom_to_bezier_piece(const CatmullRomKnots& knots, Vec2 p0, Vec2 p1, Vec2 p2,
                                       Vec2 p3);

// The job holding segment k of the smoothed line through the points, or an empty job.
FlattenJob smooth_polyline_segment(std::span<const Vec2> points, bool closed, std::size_t k);

// De Casteljau split at t clamped to 0..1; both halves get depth + 1.
std::array<CurvePiece, 2> split_curve_piece(const CurvePiece& piece, float t);

struct FlatPoint {
  Vec2 point;
  float t;
};

// The end of the next flat piece, walking the job's curve from t = 0 to 1; none when done.
std::optional<FlatPoint> next_flattened_segment(FlattenJob& job);

// Ascending indices of the points to keep; always holds the first and the last. The list
// must hold at least one point.
std::vector<std::size_t> simplify_polyline(std::span<const Vec2> points, float tolerance);

}  // namespace quoril
