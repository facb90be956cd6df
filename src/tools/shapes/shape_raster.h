// The pixels of the Rectangle and Ellipse tools on a raster layer: the border of the box that
// a drag spans, `width` canvas pixels wide and centred on the box's edge, anti-aliased, in one
// colour. Straight RGBA over the rectangle the border covers.
#pragma once

#include "common/rgb8.h"
#include "tools/fill/fill_region.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quoril {

enum class ShapeKind : std::uint8_t { Rectangle, Ellipse };

struct ShapePatch {
  RegionBounds bounds;
  std::vector<std::uint8_t> rgba;  // (x1 - x0 + 1) x (y1 - y0 + 1) x 4, straight
};

// None when the drag is off the canvas or the width is not positive.
std::optional<ShapePatch> render_shape_border(ShapeKind kind, float x0, float y0, float x1, float y1, float width,
                                              Rgb8 color, std::uint32_t canvas_width, std::uint32_t canvas_height);

}  // namespace quoril
