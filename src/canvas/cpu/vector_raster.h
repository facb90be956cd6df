// Vector artwork to pixels on the CPU. Each object of the draw list is rasterised with cairo
// (fills, strokes with their alignment and dashes, solid and gradient paints, clip and mask
// objects) and then composited onto the level below it in linear light with the
// compositor's own blend formulas, as the layer tiles take it; groups with their own
// compositing are gathered in a level of their own first.
//
// Output is in the tiles' form: premultiplied linear light, sRGB-encoded, RGBA8.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "vector/draw_list.h"

namespace quoril {

// A half-open rectangle of canvas pixels.
struct CanvasRegion {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int64_t width() const { return x1 - x0; }
  std::int64_t height() const { return y1 - y0; }
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The canvas rectangle an object may paint under `transform`: its control points and a
// margin for strokes; none when it has no finite geometry.
std::optional<std::array<float, 4>> object_paint_bounds(const VectorObject& object, const VectorTransform& transform);

// Renders the draw list over `region`: width x height x 4 bytes, row-major.
std::vector<std::uint8_t> render_vector_region(const std::vector<DrawItem>& items, CanvasRegion region);

// Dash lengths as the stroker takes them: non-finite or negative lengths become 0, a list
// whose sum is not positive becomes empty, an odd list is repeated once.
std::vector<double> sanitize_dash_lengths(const std::vector<float>& dash);
// A whole number of dash cycles fitted to a closed outline of length `length`; none when
// the pattern is empty or longer than the outline.
std::optional<std::vector<double>> fit_dash_to_length(const std::vector<double>& dash, double length);

}  // namespace quoril
