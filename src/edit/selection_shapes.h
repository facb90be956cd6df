// Turning a shape into the pending-shape plane of the selection, anti-aliased and with a
// tight shape box, then combining it (a closed polygon for the lasso and polygon tools, an
// axis-aligned rectangle for the marquee and Select All, a ready-made canvas-sized coverage
// buffer for the magic wand, a loaded channel or a layer's shape).
#pragma once

#include <cstdint>
#include <span>

#include "edit/selection_mask.h"

namespace quoril {

struct ShapePoint {
  float x = 0.0f;
  float y = 0.0f;
};

// Wipes the previous shape from `shape_plane` (only inside its box) and drops the box.
void erase_selection_shape(SelectionMask& mask);

// Closed polygon, even-odd rule, four sub-scanlines per row with exact horizontal coverage.
void set_selection_polygon(SelectionMask& mask, std::span<const ShapePoint> points,
                           SelectionCombine mode, std::span<const std::uint8_t> snapshot);

void set_selection_rectangle(SelectionMask& mask, ShapePoint a, ShapePoint b, SelectionCombine mode,
                             std::span<const std::uint8_t> snapshot);

// The ellipse inscribed in the box with corners a and b (the elliptical marquee); coverage is
// the signed distance to the ellipse estimated from its implicit function. Radii below half a
// pixel draw nothing.
void set_selection_ellipse(SelectionMask& mask, ShapePoint a, ShapePoint b, SelectionCombine mode,
                           std::span<const std::uint8_t> snapshot);

// `coverage` in the layout of the selection plane; only the whole rows it holds are used.
void set_selection_shape(SelectionMask& mask, std::span<const std::uint8_t> coverage,
                         SelectionCombine mode, std::span<const std::uint8_t> snapshot);

}  // namespace quoril
