// A layer's vector mask drawn as coverage: what Path to Selection selects and what the raster
// mask of a traced vector mask holds.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quoril {

struct VectorMask;

// Canvas-size coverage of the mask's path, width x height bytes, 255 inside; a hole inside
// its outline stays clear (even-odd fill). None for an empty canvas or one past the
// rasteriser's size.
std::optional<std::vector<std::uint8_t>> rasterize_vector_mask(const VectorMask& mask, std::uint32_t width,
                                                               std::uint32_t height);

}  // namespace quoril
