// The Curvature tool's path: the points the user placed, joined by one smooth curve that
// passes through every point (each inner anchor's handles follow the line from its
// neighbour before to its neighbour after), and which placed point a press meets.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// Smooth anchors through the points in order; a closed curve also joins the last point back
// to the first. Two points give a straight segment of corner anchors.
std::vector<Anchor> curvature_anchors(std::span<const VectorPoint> points, bool closed);

// The placed point within `reach` of `p` that was placed last, if any.
std::optional<std::size_t> curvature_point_at(std::span<const VectorPoint> points, VectorPoint p, float reach);

}  // namespace quoril
