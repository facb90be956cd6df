// The curve path in 64-bit coordinates that flattening, hit tests and booleans read: move,
// line, quadratic, cubic and close elements, with adaptive flattening, the winding number of
// a point and nearest points on curves.
//
// Invariants: a path's elements after a Move belong to that sub-path until the next Move;
// only an explicit Close adds the closing line back to the sub-path's start.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace quoril {

struct Vec2d {
  double x = 0, y = 0;
  bool operator==(const Vec2d&) const = default;
};

inline Vec2d operator+(Vec2d a, Vec2d b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2d operator-(Vec2d a, Vec2d b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2d operator*(Vec2d a, double s) { return {a.x * s, a.y * s}; }
inline double dot(Vec2d a, Vec2d b) { return a.x * b.x + a.y * b.y; }
inline double cross(Vec2d a, Vec2d b) { return a.x * b.y - a.y * b.x; }
double length(Vec2d v);
inline Vec2d lerp(Vec2d a, Vec2d b, double t) { return a + (b - a) * t; }

struct CubicBez {
  Vec2d p0, p1, p2, p3;
  Vec2d eval(double t) const;
  Vec2d deriv(double t) const;
  Vec2d deriv2(double t) const;
};

struct QuadBez {
  Vec2d p0, p1, p2;
  Vec2d eval(double t) const;
};

struct NearestOnCurve {
  double t = 0;
  double distance_sq = 0;
};

// The parameter of the curve point nearest to `p`, found by sampling and then shrinking the
// bracket until the curve moves less than `accuracy` across it.
NearestOnCurve nearest_on_cubic(const CubicBez& c, Vec2d p, double accuracy);
NearestOnCurve nearest_on_quad(const QuadBez& q, Vec2d p, double accuracy);
NearestOnCurve nearest_on_line(Vec2d a, Vec2d b, Vec2d p);

enum class PathElementKind : unsigned char { Move, Line, Quad, Cubic, Close };

struct PathElement {
  PathElementKind kind = PathElementKind::Move;
  Vec2d p[3]{};  // Move, Line: p[0]; Quad: p[0..1]; Cubic: p[0..2]; Close: none
};

struct BezPath {
  std::vector<PathElement> elements;
  void move_to(Vec2d p) { elements.push_back({PathElementKind::Move, {p, {}, {}}}); }
  void line_to(Vec2d p) { elements.push_back({PathElementKind::Line, {p, {}, {}}}); }
  void quad_to(Vec2d a, Vec2d b) { elements.push_back({PathElementKind::Quad, {a, b, {}}}); }
  void curve_to(Vec2d a, Vec2d b, Vec2d c) { elements.push_back({PathElementKind::Cubic, {a, b, c}}); }
  void close_path() { elements.push_back({PathElementKind::Close, {}}); }
  bool empty() const { return elements.empty(); }
};

// The most pieces one curve is cut into when flattening: a bound on the work a huge or
// degenerate curve can ask for.
inline constexpr int kMaxFlattenPieces = 4096;

// How many straight pieces keep a cubic within `tolerance` of its polyline (at least 1); a
// non-finite curve or tolerance gives 1.
int cubic_flatten_pieces(const CubicBez& c, double tolerance);
int quad_flatten_pieces(const QuadBez& q, double tolerance);

// Flattens `path`, calling `move` at each Move and `line` for every emitted point (each
// curve's end included); Close emits nothing.
void flatten_path(const BezPath& path, double tolerance, const std::function<void(Vec2d)>& move,
                  const std::function<void(Vec2d)>& line);

// The winding number of `p`: each upward crossing of a segment to the right of `p` counts
// +1, each downward one -1 (y downwards, so a clockwise ring on screen gives +1).
int winding_number(const BezPath& path, Vec2d p);

// Visits every drawn segment, with implicit closing lines as lines. Returning true stops.
struct PathSegment {
  PathElementKind kind = PathElementKind::Line;  // Line, Quad or Cubic
  Vec2d p[4]{};
};
bool for_each_segment(const BezPath& path, const std::function<bool(const PathSegment&)>& visit);

}  // namespace quoril
