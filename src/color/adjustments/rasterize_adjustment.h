// Applies an adjustment once to a canvas-sized RGBA8 buffer (straight alpha, sRGB colour):
// the Rasterize Layer command on an adjustment layer, and exports that flatten one. Table
// kinds map R, G, B through byte tables, lattice kinds interpolate the prepared lattice,
// filter kinds run the Filter menu's drivers at full resolution; no selection mask.
#pragma once

#include "records/fill_adjustment_records.h"

#include <cstdint>
#include <span>

namespace quoril {

void rasterize_adjustment_pixels(const AdjustmentKind& kind, std::span<std::uint8_t> pixels,
                                 std::uint32_t width, std::uint32_t height);

}  // namespace quoril
