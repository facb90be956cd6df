// Marching squares over a scalar field: the closed outlines of the region where the field
// is at least 0.5, at sub-pixel positions between pixel centres. Outer outlines run
// clockwise on screen (y down) and the outlines of holes counter-clockwise, so a non-zero
// fill of all of them shows the holes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

using TraceContour = std::vector<VectorPoint>;  // closed; the first point is not repeated

// The exit side (0 top, 1 right, 2 bottom, 3 left) for a vertex case (bit 0 top-left, 1
// top-right, 2 bottom-right, 3 bottom-left inside) entered through `entry`; the saddle
// cases 5 and 10 join their inside corners when the mean of the four values is at least
// 0.5.
std::optional<std::uint8_t> marching_squares_step(std::uint8_t vertex_case, std::uint8_t entry, float mean);

std::vector<TraceContour> trace_contours(std::span<const float> field, std::size_t width, std::size_t height);

}  // namespace quoril
