// Point simplification (Ramer–Douglas–Peucker) and the way boolean and offset results, which
// come back as closed polylines, turn into editable closed sub-paths.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "vector/geometry/bez_path.h"
#include "vector/vector_node.h"

namespace quoril {

// Keeps the first and last point and every point further than `tolerance` (strictly) from
// the chord of its range; equal distances keep the earliest. Two points or fewer come back
// unchanged. Runs with an explicit stack: the depth of the ranges can reach the point count.
std::vector<VectorPoint> simplify_points_rdp(std::span<const VectorPoint> points, float tolerance);

// One implicitly closed polyline to a closed sub-path: de-duplicated, simplified, gentle
// vertices made Smooth anchors and nearly straight ones dropped. None below three points.
std::optional<SubPath> polyline_to_closed_subpath(std::span<const Vec2d> polyline, float tolerance);

// Every polyline at tolerance 0.25, dropping those that give nothing, in input order.
std::vector<SubPath> polylines_to_subpaths(std::span<const std::vector<Vec2d>> polylines);

}  // namespace quoril
