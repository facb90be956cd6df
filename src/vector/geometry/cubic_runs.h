// Sub-paths as runs of cubic segments with rounded, chamfered and inverted corners already
// cut into the geometry; every renderer, exporter and outline kernel reads a sub-path this
// way, so corner radii turn into geometry in one place only. Also the object's control-point
// bounds.
//
// All arithmetic here is 32-bit float with fixed constants: two builds agree on the bits.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "vector/geometry/bez_path.h"
#include "vector/vector_node.h"

namespace quoril {

struct CubicSegment {
  VectorPoint from, c1, c2, to;
  bool operator==(const CubicSegment&) const = default;
};

struct CubicRun {
  VectorPoint start{};
  std::vector<CubicSegment> segments;
};

// True when anchor i is a sharp corner whose radius may be cut in: an interior (or closed)
// anchor of kind Corner in a sub-path of three or more, with both its handles and its
// neighbours' facing handles retracted.
bool anchor_is_plain_corner(const SubPath& subpath, std::size_t i);

// None for an empty sub-path; a lone start point for one anchor.
std::optional<CubicRun> subpath_to_cubics(const SubPath& subpath);

// Appends the run of `subpath`, mapped through `transform` in 32-bit floats.
void append_subpath_to_bezpath(const SubPath& subpath, const VectorTransform& transform, BezPath& path);

// The sub-paths an object paints: an advanced object's output, a live offset's generated
// outline, the object's own sub-paths otherwise.
const std::vector<SubPath>& object_drawn_subpaths(const VectorObject& object);
BezPath object_bezpath(const VectorObject& object, const VectorTransform& transform);

// min x, min y, max x, max y.
using BoundsRect = std::array<float, 4>;

// The box of every control point (and of a text object's layout) under `transform`; none
// when nothing finite was seen. An infinite anchor coordinate widens the box to infinity.
std::optional<BoundsRect> object_bounds(const VectorObject& object, const VectorTransform& transform);

}  // namespace quoril
