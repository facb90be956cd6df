// Photoshop keeps no pixels for some fill and shape layers (deep documents among them): their
// look is only the fill and the vector mask's path. These draw them again on the canvas: the
// fill's colour or its pattern's tile, and the path's coverage, anti-aliased, with the mask's
// combining operations, initial fill and invert flag.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "io/psd/psd_vector_mask.h"
#include "records/fill_adjustment_records.h"

namespace quoril {

// Straight RGBA8 of the whole canvas from a fill: a solid colour, a gradient of any of the
// five shapes (between its stops, without dither), or a pattern (at 100% the tile repeated
// from the canvas origin, shifted by its phase; at another scale as the fill layer draws it).
// False for a pattern outside the fill layer's limits, the canvas then unchanged.
bool paint_psd_fill(const FillKind& fill, std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// The path's coverage of each canvas pixel, 0 to 255, drawn a row at a time; none when the
// path would take more than `kPsdRasterWorkMax` edge and pixel steps (a hostile path).
inline constexpr std::uint64_t kPsdRasterWorkMax = 1'000'000'000;
std::optional<std::vector<std::uint8_t>> rasterize_psd_vector_mask(const PsdVectorMask& mask, std::uint32_t width,
                                                                   std::uint32_t height);

}  // namespace quoril
