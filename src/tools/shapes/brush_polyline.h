// A polyline stroked with the current brush: dabs of the brush's own tip, grain, angle and
// colour jitter placed along the straight segments at the brush's spacing and stamped by the
// brush engine, as the Line and Curve tools and Smart Shape paint their shapes. Size and
// opacity do not follow pressure here: the shape has one width.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brush/brush_preset.h"
#include "brush/dab_raster.h"
#include "common/rgb8.h"
#include "tools/shapes/shape_raster.h"

namespace quoril {

// The dabs along the polyline (canvas pixels) for a brush `width` pixels across: one every
// max(spacing x width, 1) pixels, the distance carried over from segment to segment, turned
// with the segment unless the brush's angle is fixed; an open polyline ends with one more dab
// on its last point. Segments shorter than 0.001 pixel lay none.
std::vector<Dab> polyline_dabs(std::span<const std::array<float, 2>> points, bool closed, float width,
                               const BrushPreset& preset);

// Straight RGBA of the stroked polyline over the rectangle it may touch: the points' box
// grown by 2 x width + 32 and clipped to the canvas. None for fewer than two points or off the
// canvas.
std::optional<ShapePatch> stamp_polyline_with_brush(std::span<const std::array<float, 2>> points, bool closed,
                                                    float width, const BrushPreset& preset, Rgb8 color,
                                                    std::uint32_t canvas_width, std::uint32_t canvas_height);

}  // namespace quoril
