// Point queries against path geometry: where on a list of sub-paths a position is nearest
// (raw anchors, corner radii ignored), and whether a point hits an object as it is painted.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "vector/geometry/bez_path.h"
#include "vector/vector_node.h"

namespace quoril {

struct NearestOnSubpaths {
  std::size_t subpath = 0;
  std::size_t segment = 0;  // from anchor `segment` to the next (the last of a closed one wraps)
  float t = 0;
  VectorPoint point{};
};

std::optional<NearestOnSubpaths> nearest_point_on_subpaths(std::span<const SubPath> subpaths, VectorPoint query);

// Inside a visible painted fill under its rule, or within max(tolerance + stroke reach, 1)
// of the outline. `path` is in the same space as `query`.
bool object_path_hit(std::span<const AppearanceItem> rows, const BezPath& path, Vec2d query, float tolerance);

}  // namespace quoril
