// Where the cubic segments of a sub-path cross a polyline (a cutting gesture, a ring of an
// eraser's swept area), splitting an open sub-path at those crossings, and flattening an
// object's path into one polyline under a work budget for lasso and hit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vector/geometry/bez_path.h"
#include "vector/vector_node.h"

namespace quoril {

struct PathCrossing {
  std::uint64_t segment = 0;
  float t = 0;
  bool operator==(const PathCrossing&) const = default;
};

// Sorted by segment, then t; none within 0.03 of an anchor or within 0.02 of another on the
// same segment.
std::vector<PathCrossing> subpath_polyline_crossings(const SubPath& subpath, std::span<const VectorPoint> polyline);
// Where any of several cutting polylines crosses the sub-path, sorted by segment, then t; a
// point within 0.02 of the last point kept on the same segment is dropped, so two strokes
// crossing at nearly one place cut once instead of leaving a sliver between them.
std::vector<PathCrossing> collect_cut_points(std::span<const std::vector<VectorPoint>> polylines,
                                             const SubPath& subpath);
// Pieces in path order; pieces of fewer than two anchors are dropped. A closed sub-path is
// not split (callers open it first).
std::vector<SubPath> split_open_subpath_at(const SubPath& subpath, std::span<const PathCrossing> crossings);
void transform_subpaths_in_place(std::vector<SubPath>& subpaths, const VectorTransform& transform);

inline constexpr std::size_t kLassoPolylinePoints = 100000;
inline constexpr int kLassoSubdivisionDepth = 16;

// One point list for the whole path (sub-paths continue one another), or the sentence of the
// limit that was hit. `budget` is shared by every call of one gesture.
std::expected<std::vector<Vec2d>, std::string> flatten_path_to_polyline(const BezPath& path, std::uint64_t& budget);

}  // namespace quoril
