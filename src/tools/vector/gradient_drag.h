// The Gradient tool's pure work: where the targeted paint's gradient axis of an object lies
// on the canvas, which end of it a press grabs, the axis a pointer gives (Shift holds it to a
// multiple of 45 degrees at the same length), and whether a release was a drag or a click.
#pragma once

#include <optional>

#include "vector/selection_edits.h"
#include "vector/vector_node.h"

namespace quoril {

struct GradientAxis {
  VectorPoint start{}, end{};  // canvas points of gradient points (0, 0) and (1, 0)
};

// The axis of the object's targeted row (the chosen row, else its first fill or first stroke)
// on the canvas, with `world` the object's transform; none when that row is missing or paints
// no gradient.
std::optional<GradientAxis> gradient_axis_of(const VectorObject& object, const VectorTransform& world,
                                             TargetedRow target);

enum class GradientGrab : std::uint8_t { None, End, Start };
// The end within `radius` of `p`; the end is tried first, so a press on a very short axis
// moves its end.
GradientGrab grab_gradient_end(const GradientAxis& axis, VectorPoint p, float radius);

// `p` turned about `anchor` to the nearest multiple of 45 degrees, at the same distance; a
// point on the anchor is kept.
VectorPoint constrain_gradient_point(VectorPoint anchor, VectorPoint p);

// Pointer travel below this (canvas units) from the press is a click, not a drag.
inline constexpr float kGradientClickTravel = 2.0f;

// The axis a drag gives: the pointer moves the grabbed end, the anchor stays.
GradientAxis dragged_gradient_axis(VectorPoint anchor, VectorPoint pointer, bool from_start, bool constrain);

}  // namespace quoril
