// The outline the canvas draws around the selection (the marching ants): the edges between
// pixels at or above half coverage and pixels below it, merged into horizontal and vertical
// runs, in canvas pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace quoril {

struct SelectionMask;

struct OutlineRun {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // one of the pairs is equal
  friend bool operator==(const OutlineRun&, const OutlineRun&) = default;
};

// At most `max_runs` runs (a very ragged selection shows part of its outline rather than
// stalling the frame); empty without a selection.
std::vector<OutlineRun> selection_outline(const SelectionMask& mask, std::size_t max_runs = 200000);

}  // namespace quoril
