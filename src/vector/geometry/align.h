// Alignment and distribution: one move offset per item rectangle so the items line up with
// a reference rectangle or are spread evenly. Offsets come back in input order; a
// non-finite offset component is 0.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quoril {

using AlignRect = std::array<float, 4>;  // min x, min y, max x, max y
using AlignOffset = std::array<float, 2>;

// 0 left, 1 horizontal centres, 2 right, 3 top, 4 vertical centres, 5 bottom, 6/7 distribute
// centres on x/y, 8/9 distribute spacing on x/y (equal gaps).
std::vector<AlignOffset> alignment_offsets(std::span<const AlignRect> items, std::uint8_t mode,
                                           const AlignRect& reference);

enum class SpacingMode : std::uint8_t { Equal = 0, Fixed = 1 };
std::vector<AlignOffset> distribute_spacing_offsets(std::span<const AlignRect> items, std::uint8_t axis,
                                                    SpacingMode spacing, float gap);

}  // namespace quoril
