// The Shape Builder's highlight: the region of the selection's divided outlines that lies
// under a canvas point, by the even-odd rule over all of its contours.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "vector/geometry/path_divide.h"
#include "vector/vector_node.h"

namespace quoril {

// The first region whose contours hold `q`. An edge counts when exactly one of its ends lies
// below q (a greater y) and it meets q's horizontal line to the right of q, so a point on an
// edge two regions share goes to one of them only.
std::optional<std::size_t> builder_region_at(std::span<const DividedRegion> regions, VectorPoint q);

// Adds to `crossed` (kept ascending, each region once) every region the dragged polyline
// passes through. A drag's highlight grows piece by piece: the regions of the whole drag are
// those of its first point and of each segment added after it.
void add_regions_crossed(std::span<const DividedRegion> regions, std::span<const VectorPoint> polyline,
                         std::vector<std::size_t>& crossed);

}  // namespace quoril
