// Simplify: each sub-path refitted with fewer anchors within a tolerance, corners kept. A
// sub-path is replaced only when the refit has fewer anchors than it had.
#pragma once

#include <span>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// Same length and order as the input; each sub-path keeps its closed flag.
std::vector<SubPath> simplify_subpaths(std::span<const SubPath> subpaths, float tolerance);

}  // namespace quoril
