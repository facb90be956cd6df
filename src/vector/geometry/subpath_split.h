// Edits of one sub-path that path operations share: cutting at a point on a segment, cutting
// at an anchor, and replacing a stretch by a freshly drawn run. All pure.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// One piece (an unchanged copy on a bad segment, or the opened closed sub-path) or two.
std::vector<SubPath> split_subpath_at(const SubPath& subpath, std::size_t segment, float t);
std::vector<SubPath> split_subpath_at_anchor(const SubPath& subpath, std::size_t anchor);

// Replaces the stretch from (segment_a, t_a) to (segment_b, t_b) by `run`, drawn from A to
// B. A closed sub-path loses the side nearer the run (by centroids). None when the
// sub-path or run has fewer than two anchors or a cut fails.
std::optional<SubPath> splice_run_into_subpath(const SubPath& subpath, std::size_t segment_a, std::size_t segment_b,
                                               std::span<const Anchor> run, float t_a, float t_b);

}  // namespace quoril
