// Offsets of filled areas: the area grown (or shrunk) by a distance with rounded outer
// corners, as the union (or difference) with capsules laid around every outline edge; the
// fingerprint that tells a live offset's cached outline from a stale one; and the refresh
// of stale live offsets in a tree.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vector/geometry/bez_path.h"
#include "vector/vector_node.h"

namespace quoril {

// SipHash-1-3 with zero keys over `bytes`.
std::uint64_t siphash13(std::span<const std::uint8_t> bytes);

std::vector<Vec2d> edge_capsule_polygon(Vec2d p0, Vec2d p1, double radius);
// In document coordinates with the object's transform applied (its own coordinates under
// the identity transform). Callers pass a finite distance.
std::vector<SubPath> offset_area_paths(const VectorObject& object, float distance);
std::uint64_t hash_subpaths(std::span<const SubPath> subpaths, float distance);

// Rebuilds every live offset whose fingerprint no longer matches its source and distance;
// returns their ids in tree order.
std::vector<std::uint64_t> refresh_stale_live_offsets(VectorNodeList& nodes);

}  // namespace quoril
