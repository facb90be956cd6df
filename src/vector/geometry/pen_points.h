// The points a Pen path or a clicked shape collects, turned into the anchors of a new path,
// and polylines narrowed from the 64-bit geometry to the 32-bit model.
#pragma once

#include <span>
#include <vector>

#include "vector/geometry/bez_path.h"
#include "vector/vector_node.h"

namespace quoril {

struct PenPoint {
  VectorPoint pos{};
  bool corner = false;  // a corner point; a clear flag makes a smooth point
  bool operator==(const PenPoint&) const = default;
};

// One anchor per point, in order. A corner point gets retracted handles; a smooth point gets
// handles a third of its tangent to either side, the tangent being half the span between its
// neighbours (wrapping round on a closed path) or, at the ends of an open path, the end
// segment. Every anchor has corner radius 0 and Round corners. The caller sets `closed`; a
// list of fewer than two points gives corner anchors, as there is no segment to follow.
std::vector<Anchor> pen_points_to_anchors(std::span<const PenPoint> points, bool closed);

std::vector<std::vector<VectorPoint>> polylines_to_f32(std::span<const std::vector<Vec2d>> polylines);

}  // namespace quoril
