// Boolean operations on filled areas. Sub-paths flatten (tolerance 0.25) into closed rings
// in world coordinates; the overlays run in Clipper on coordinates scaled to integers.
// Everything here is pure and has no error result: degenerate or unusable input (non-finite
// or out-of-range coordinates) gives an empty or shorter result.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vector/geometry/bez_path.h"
#include "vector/vector_node.h"

namespace quoril {

using Contour = std::vector<Vec2d>;  // a closed ring; the closing edge is implied
using ContourList = std::vector<Contour>;
// One outer ring followed by the rings of its holes.
using OverlayShape = std::vector<Contour>;

enum class FillRule : std::uint8_t { NonZero = 0, EvenOdd = 1 };

struct BooleanOperand {
  ContourList contours;
  FillRule rule = FillRule::NonZero;
};

enum class OverlayRule : std::uint8_t { SubjectOnly, Union, Intersection, Difference, Xor };

// Flattening tolerance of sub-paths turned into overlay rings, in canvas units.
inline constexpr double kOverlayFlattenTolerance = 0.25;

// Clipper works on integers: coordinates are scaled by this factor, which keeps canvas-sized
// values on its fast 64-bit path while resolving well below the flattening tolerance.
inline constexpr double kOverlayScale = 1024.0;

// The overlay of two ring lists read under one fill rule, as simple outer rings with their
// holes (holes wound against their outers). Empty when either input holds a non-finite or
// out-of-range coordinate.
std::vector<OverlayShape> overlay_contours(const ContourList& subject, const ContourList& clip, OverlayRule rule,
                                           FillRule fill);
ContourList flatten_shapes(const std::vector<OverlayShape>& shapes);

ContourList paths_to_overlay_contours(std::span<const SubPath> subpaths, const VectorTransform& transform);
std::vector<SubPath> transform_subpaths(std::span<const SubPath> subpaths, const VectorTransform& transform);

// 0 Unite, 1 Minus Front, 2 Minus Back, 3 Intersect, 4 Exclude; operands lowest first.
enum class PathfinderOp : std::uint8_t { Unite = 0, MinusFront = 1, MinusBack = 2, Intersect = 3, Exclude = 4 };
std::vector<OverlayShape> combine_paths_boolean(std::span<const BooleanOperand> operands, std::uint8_t operation);

// Folds `rule` over the lists in order, the accumulator always the subject.
ContourList fold_boolean_operands(std::span<const ContourList> lists, OverlayRule rule);

ContourList union_contour_sets(std::span<const ContourList> sets);

// Closed rings (boolean results) back into closed sub-paths.
std::vector<SubPath> rings_to_subpaths(const ContourList& rings);

}  // namespace quoril
