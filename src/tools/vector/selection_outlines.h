// The outlines of the selected objects as the canvas shows them over the artwork: each
// selected object's sub-paths flattened in screen space, every point drawn from a budget that
// one frame's layers share, so a huge selection costs a bounded amount of work a frame.
#pragma once

#include <cstddef>
#include <expected>
#include <set>
#include <string>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// What one frame spends on the selection's outlines at most.
inline constexpr std::size_t kSelectionOutlinePointBudget = 250000;
inline constexpr const char* kSelectionOutlinesTooLarge =
    "The selection's outlines have too many points to show in one frame.";

// Walks `roots` under `start` (canvas to screen), skipping hidden nodes, and appends to `out`
// one polyline per sub-path run of every selected object (an object is selected when its id,
// or the id of a group around it, is in `selected`); a closed run ends on its first point
// again. Each point appended takes one from `budget`; when the budget is spent before the
// walk ends, the walk stops there (what was appended stays) with kSelectionOutlinesTooLarge.
std::expected<void, std::string> collect_selection_outlines(const VectorNodeList& roots, const VectorTransform& start,
                                                            const std::set<std::uint64_t>& selected,
                                                            std::vector<std::vector<VectorPoint>>& out,
                                                            std::size_t& budget);

}  // namespace quoril
