// Separable neighbourhood filters over a canvas-sized byte plane, confined to an inclusive
// rectangle: the square maximum/minimum filter that expands or contracts a selection, and
// the triple box blur that feathers it. Both cost the same per pixel whatever the radius
// (a monotonic queue, prefix sums). Bytes outside the rectangle are neither read nor written.
#pragma once

#include <cstdint>
#include <span>

#include "common/pixel_rect.h"

namespace quoril {

enum class MorphDirection : std::uint8_t { Contract, Expand };

// Maximum (Expand) or minimum (Contract) over the square of side 2 x radius + 1 around each
// pixel, cut off at the rectangle's edges. Nothing happens for a zero size or radius.
void morph_mask_region(std::span<std::uint8_t> plane, std::uint64_t width, std::uint64_t height,
                       std::uint64_t radius, MorphDirection direction, const PixelRect& rect);

// Three box-blur passes of radius feather / 2 in each direction; pixels beyond the rectangle
// count as 0. Nothing happens for a zero size or a feather that is not finite or below 0.5.
void feather_mask_region(std::span<std::uint8_t> plane, std::uint64_t width, std::uint64_t height,
                         const PixelRect& rect, float feather);

}  // namespace quoril
