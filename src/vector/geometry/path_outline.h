// Pathfinder Outline: the boundaries of filled shapes cut wherever another shape's area
// begins or ends, as open sub-paths for cut pieces and closed ones for boundaries nothing
// touches. The polyline clipping is our own: a piece running along another area's edge has
// area on one side only and belongs to both the inside and the outside selection.
#pragma once

#include <span>
#include <vector>

#include "vector/geometry/path_boolean.h"
#include "vector/vector_node.h"

namespace quoril {

enum class PolylineKeep : unsigned char { InsideOrEdge, OutsideOrEdge };

std::vector<Vec2d> close_contour_ring(const Contour& contour);
// The parts of `polyline` selected by `keep` against an area read under the non-zero rule.
std::vector<std::vector<Vec2d>> clip_polyline(const ContourList& area, const std::vector<Vec2d>& polyline,
                                              PolylineKeep keep);
// One sub-path list per operand, in operand order.
std::vector<std::vector<SubPath>> outline_paths(std::span<const BooleanOperand> operands);

}  // namespace quoril
