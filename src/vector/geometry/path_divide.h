// Divide, Trim and Crop: overlapping operands cut into the regions they form, each region
// remembering which operands cover it, and regions grouped by the operand they keep.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "vector/geometry/path_boolean.h"

namespace quoril {

struct DividedRegion {
  ContourList contours;              // one outer ring and its holes
  std::vector<std::size_t> sources;  // covering operands, ascending, never empty
};

// (operand index, united area) in ascending index order.
using GroupedRegions = std::vector<std::pair<std::size_t, ContourList>>;

std::vector<DividedRegion> divide_paths(std::span<const BooleanOperand> operands);
ContourList union_region_shapes(std::span<const DividedRegion* const> regions);
GroupedRegions trim_regions(std::span<const DividedRegion> regions);
GroupedRegions crop_regions(std::span<const DividedRegion> regions, std::size_t operand_count);

}  // namespace quoril
