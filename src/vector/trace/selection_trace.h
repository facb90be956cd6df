// A selection's outline as the sub-paths of a vector mask: the region of coverage at least
// one half (bytes of 128 and above) outlined, outermost outlines first, each fitted to
// curves, and the outlines wound against the largest one marked as holes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

struct TracedMaskOutline {
  SubPath path;
  bool hole = false;
};

// `plane` holds width x height coverage bytes; any other size traces nothing.
std::vector<TracedMaskOutline> trace_selection_outlines(std::span<const std::uint8_t> plane, std::size_t width,
                                                        std::size_t height);

}  // namespace quoril
