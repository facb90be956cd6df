// A stroke turned into filled geometry: the stroked area of a path as sub-paths whose
// non-zero fill paints what the stroke paints. The stroker works on the path flattened at
// tolerance 0.1 and builds each side with miter, round or bevel joins and butt, round or
// square caps; strokes of open paths, which may overlap themselves, are resolved as one area.
// The outline of a path whose sub-paths are all closed keeps its curves: each curve's sides
// are offset as cubics within the same tolerance, and lines stay lines.
#pragma once

#include <cstdint>
#include <vector>

#include "vector/geometry/bez_path.h"
#include "vector/vector_node.h"

namespace quoril {

// The program's codes, as stroke rows store them. A clipped miter is no stroke row's join:
// only outlines made of imported strokes take it (a miter past its limit cut square to the
// corner's bisector at the limit, where a plain miter falls back to a bevel).
enum class StrokeCap : std::uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class StrokeJoin : std::uint8_t { Miter = 0, Round = 1, Bevel = 2, MiterClip = 3 };

struct StrokeStyle {
  double width = 1;
  StrokeJoin join = StrokeJoin::Miter;
  double miter_limit = 4;
  StrokeCap cap = StrokeCap::Butt;
};

inline constexpr double kStrokeTolerance = 0.1;

// The outline of `path` stroked with `style`: one closed ring per open sub-path (around both
// sides and the caps), two per closed one (outer and inner side, wound oppositely).
BezPath stroke_bezpath(const BezPath& path, const StrokeStyle& style, double tolerance);

// The stroke of the object's drawn sub-paths under its transform as sub-paths; empty for a
// width of 0 or less. `cap` and `join` are stroke-row codes, or 3 for a clipped miter; a
// miter limit below 1 (or NaN) acts as 1.
std::vector<SubPath> outline_stroke_geometry(const VectorObject& object, std::uint8_t cap, std::uint8_t join,
                                             float width, float miter_limit);

}  // namespace quoril
