// Two steps of the path-object commands: which stroke row Outline Stroke will outline per
// object (refusing appearances it cannot reproduce), and Merge's melting of regions of the
// same solid look into one.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vector/geometry/path_boolean.h"
#include "vector/vector_node.h"

namespace quoril {

using OutlinePlan = std::unordered_map<std::uint64_t, std::size_t>;  // object id to stroke row

bool paint_visible(const VectorPaint& paint);
std::expected<OutlinePlan, std::string> check_outline_stroke(std::span<const VectorObject* const> objects,
                                                             const std::unordered_set<std::uint64_t>& ids);

struct MergeRegion {
  std::size_t object = 0;  // index into the objects
  ContourList polygons;
};
std::vector<MergeRegion> merge_equal_appearance_regions(std::vector<MergeRegion> regions,
                                                        std::span<const VectorObject* const> objects);

}  // namespace quoril
