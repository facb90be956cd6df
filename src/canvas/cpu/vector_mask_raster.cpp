/*
 * Turns a mask's path into one coverage byte per canvas pixel by wrapping it in a temporary white
 * object, rendering that like any artwork and keeping only the alpha.
 */
#include "canvas/cpu/vector_mask_raster.h"

#include "canvas/cpu/vector_raster.h"
#include "vector/appearance_stack.h"
#include "vector/vector_mask.h"

namespace quoril {

namespace {

// cairo image surfaces hold at most 32767 pixels a side.
constexpr std::uint32_t kMaskRasterSideMax = 32767;

}  // namespace

std::optional<std::vector<std::uint8_t>> rasterize_vector_mask(const VectorMask& mask, std::uint32_t width,
                                                               std::uint32_t height) {
  if (width == 0 || height == 0 || width > kMaskRasterSideMax || height > kMaskRasterSideMax) return std::nullopt;
  // The path alone with one opaque fill: its alpha is the coverage.
  VectorObject shape;
  shape.subpaths = mask.path.subpaths;
  AppearanceItem fill = new_fill_row(SolidPaint{{255, 255, 255, 255}});
  fill.fill_rule = 1;
  shape.appearance.rows = {std::move(fill)};
  DrawItem item;
  // The item holds just a pointer, so `shape` has to stay alive until the render below returns.
  item.object = &shape;
  item.transform = mask.path.transform;
  const std::vector<std::uint8_t> rgba =
      render_vector_region({item}, CanvasRegion{0, 0, std::int64_t{width}, std::int64_t{height}});
  const std::size_t pixels = std::size_t{width} * height;
  if (rgba.size() != pixels * 4) return std::nullopt;
  std::vector<std::uint8_t> plane(pixels);
  // Alpha is the fourth byte of each pixel, so pixel 2 reads rgba[11]; a path that draws nothing
  // gives a plane of zeros, not nullopt.
  for (std::size_t i = 0; i < pixels; ++i) plane[i] = rgba[i * 4 + 3];
  return plane;
}

}  // namespace quoril
