// Dash patterns as the canvas strokes them, for every writer that must stroke the same way:
// the lengths sanitised, a closed outline fitted with a whole number of cycles.
#pragma once

#include <optional>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// Non-finite or negative lengths become 0, a list whose sum is not positive becomes empty
// (a solid line), an odd list is repeated once.
std::vector<double> stroke_dash_lengths(const std::vector<float>& dash);
// The lengths scaled so that a whole number of cycles (at least one) fills `length`; none
// when the pattern is empty or longer than the outline.
std::optional<std::vector<double>> fit_dash_cycles(const std::vector<double>& dash, double length);
// The length of the sub-path's segments under `transform`, each flattened into 32 chords.
double dash_outline_length(const SubPath& subpath, const VectorTransform& transform);

}  // namespace quoril
