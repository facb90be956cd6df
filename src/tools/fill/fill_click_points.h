// The canvas pixels one click stands for under the drawing symmetry: the click itself, then
// each symmetric copy of the pixel's centre that lands on the canvas on a pixel no earlier
// copy took. The Fill Bucket fills from each, the Magic Wand searches from each.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vector/symmetry_map.h"

namespace quoril {

// `x`, `y` lie on the canvas (the click is clamped before it is queued); the click comes first.
std::vector<std::array<std::uint32_t, 2>> symmetric_click_pixels(const SymmetrySettings& symmetry, std::uint32_t x,
                                                                 std::uint32_t y, std::uint32_t width,
                                                                 std::uint32_t height);

}  // namespace quoril
