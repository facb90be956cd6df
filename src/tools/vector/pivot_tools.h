// The transforms of the Rotate, Scale and Reflect tools: a drag from `press` to `p` about the
// pivot, as one affine transform in canvas units.
#pragma once

#include <array>
#include <cstdint>

#include "vector/vector_node.h"

namespace quoril {

enum class PivotTool : std::uint8_t { Rotate, Scale, Reflect };

// Rotate: the angle swept around the pivot (-pi, pi], with Shift a multiple of 45 degrees.
// Reflect: across the line through the pivot towards `p`, with Shift at 45-degree steps.
// Scale: per axis (at most 100, at least 0.01 in magnitude), or one factor with Shift.
VectorTransform pivot_transform(PivotTool tool, VectorPoint pivot, VectorPoint press, VectorPoint p, bool shift);

// The amounts that transform holds, which the tools' read-outs show: the Rotate angle and the
// Reflect axis in radians, the Scale factors per axis.
float pivot_rotation(VectorPoint pivot, VectorPoint press, VectorPoint p, bool shift);
float pivot_reflect_axis(VectorPoint pivot, VectorPoint p, bool shift);
std::array<float, 2> pivot_scale_factors(VectorPoint pivot, VectorPoint press, VectorPoint p, bool shift);

}  // namespace quoril
