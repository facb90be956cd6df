// The sub-paths of live shapes (rectangle with corner radii, ellipse, elliptic arc, polygon,
// star, spiral, line) built from their parameters in the object's local space, y down,
// angles clockwise on screen from +x; the box builders the shape tools drag out; and where
// the angle handles of ellipses and arcs sit.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

inline constexpr float kEllipseKappa = 0.5522848f;
// Polygon sides and star points beyond what the editors offer are capped here: the counts
// come from files, and four billion anchors would exhaust memory.
inline constexpr std::uint32_t kMaxShapeCount = 100;

SubPath rectangle_subpath(VectorPoint p, VectorPoint q);
SubPath ellipse_subpath(VectorPoint p, VectorPoint q);
SubPath polygon_subpath(VectorPoint p, VectorPoint q, std::uint32_t count);
SubPath star_subpath(VectorPoint p, VectorPoint q, std::uint32_t count, float ratio);
SubPath spiral_subpath(VectorPoint p, VectorPoint q, float turns, float inner);

// One sub-path for the seven live kinds, none for any other (plain, advanced, clone, offset,
// text). `box_min` and `box_max` are the reference box.
std::vector<SubPath> live_shape_subpaths(const std::optional<LiveData>& live, VectorPoint box_min, VectorPoint box_max);

enum class ArcHandleKind : std::uint8_t { Start = 0, End = 1 };
struct ArcHandles {
  VectorPoint centre{};
  VectorPoint radii{};
  std::vector<std::pair<ArcHandleKind, float>> handles;  // angles in degrees
};
std::optional<ArcHandles> arc_angle_handles(const VectorObject& object);

}  // namespace quoril
