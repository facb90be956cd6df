// The baseline a text follows along a path: the path's one contour flattened into a polyline
// and brought into the text's own coordinates. The text keeps a copy, so later edits of the
// path leave it where it is until the baseline is copied again.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

inline constexpr std::size_t kTextBaselinePointCap = 16384;
inline constexpr std::size_t kTextBaselineAnchorCap = 4096;

// The path's contour in canvas coordinates (`world` maps the path's own space there): one
// sub-path of 2 to 4096 anchors, each curve cut into straight pieces; closed paths return to
// their start. The error is the localisation key of why a path has no such contour.
std::expected<std::vector<VectorPoint>, std::string> path_contour_polyline(const VectorObject& path,
                                                                          const VectorTransform& world);

// The contour mapped into the space of `reference` (the text's transform, else the path's):
// at most 16,384 points, every coordinate finite and within +-1,000,000. The error is the
// localisation key of the notice's text.
std::expected<std::vector<VectorPoint>, std::string> baseline_in_text_space(const std::vector<VectorPoint>& contour,
                                                                           const VectorTransform& reference);

}  // namespace quoril
