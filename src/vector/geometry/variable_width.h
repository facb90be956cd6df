// Strokes whose width follows a width profile, outlined as polygons: the path is sampled,
// each sample pushed out to both sides by half its local width, and the sides joined with
// the caps.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// The factor at relative position u: linear between the finite points sorted by position,
// clamped to 0..1.5; 1 for a profile without finite points.
float width_profile_factor_at(std::span<const std::array<float, 2>> profile, float u);
// The intermediate points of a half circle around `centre` from the `normal` side, turning
// clockwise in y-up terms, with a chord error within 0.1.
void round_cap_arc(std::vector<VectorPoint>& out, std::array<double, 2> centre, std::array<double, 2> normal,
                   double radius);

// One polygon for an open sub-path, two (left side, right side reversed) for a closed one;
// empty when nothing can be outlined. `cap`: 1 round, 2 square, else butt.
std::vector<std::vector<VectorPoint>> variable_width_stroke_outline(const SubPath& subpath,
                                                                     const VectorTransform& transform,
                                                                     std::span<const std::array<float, 2>> profile,
                                                                     std::uint8_t cap, float width);

}  // namespace quoril
