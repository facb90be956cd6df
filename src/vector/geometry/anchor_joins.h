// Edits that change the number of anchors or sub-paths while keeping a path's look:
// deleting anchors with the curve refitted across each removed inner anchor, and the
// kernels of Join (closing or joining open sub-paths at their nearest or chosen ends).
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// (sub-path, anchor) pairs; duplicates and invalid indices are ignored. The object becomes a
// plain path.
void delete_anchors_keeping_shape(VectorObject& object, std::span<const std::pair<std::size_t, std::size_t>> selection);

// Anchor order reversed, each anchor's handles swapped.
std::vector<Anchor> reversed_anchors(std::span<const Anchor> anchors);

SubPath join_nearest_ends(std::vector<Anchor> a, std::vector<Anchor> b, const VectorTransform& b_transform);
// Closes the only open sub-path, or joins the two open ones whose ends are nearest.
void join_step(VectorObject& object);
enum class KeepOrder : unsigned char { No, Yes };
enum class Reverse : unsigned char { No, Yes };
SubPath join_chosen_ends(std::vector<Anchor> a, KeepOrder keep_a, std::vector<Anchor> b, Reverse reverse_b);

}  // namespace quoril
