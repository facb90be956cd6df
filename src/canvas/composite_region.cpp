#include "canvas/composite_region.h"

#include <algorithm>

#include "canvas/compositor.h"
#include "document/tile_grid.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"

namespace quoril {

namespace {

std::vector<std::uint8_t> copy_rect(const std::vector<std::uint8_t>& canvas, std::uint32_t canvas_width,
                                    const PixelRect& rect) {
  const std::uint64_t row_bytes = (rect.x1 - rect.x0 + 1) * 4;
  std::vector<std::uint8_t> out;
  out.reserve(row_bytes * (rect.y1 - rect.y0 + 1));
  for (std::uint64_t y = rect.y0; y <= rect.y1; ++y) {
    const auto row = canvas.begin() + static_cast<std::ptrdiff_t>((y * canvas_width + rect.x0) * 4);
    out.insert(out.end(), row, row + static_cast<std::ptrdiff_t>(row_bytes));
  }
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> read_composite_region(Compositor& c, const DocumentLayers& doc,
                                                                            const CompositeInputs& in,
                                                                            PixelRect rect) {
  if (rect.x1 < rect.x0 || rect.y1 < rect.y0 || rect.x1 >= c.width || rect.y1 >= c.height)
    return std::unexpected("The rectangle to read does not lie inside the canvas.");
  if (auto fault = recorded_tile_fault(*c.store)) return std::unexpected(fault->message());
  if (c.shared_readback && c.shared_readback->size() == std::uint64_t{c.width} * c.height * 4)
    return copy_rect(*c.shared_readback, c.width, rect);
  auto pixels = read_composite_region_as_composited(c, doc, in, rect);
  if (pixels) tile_to_straight_rgba8(*pixels);
  return pixels;
}

std::expected<std::vector<std::uint8_t>, std::string> read_composite_region_as_composited(
    Compositor& c, const DocumentLayers& doc, const CompositeInputs& in, PixelRect rect) {
  if (rect.x1 < rect.x0 || rect.y1 < rect.y0 || rect.x1 >= c.width || rect.y1 >= c.height)
    return std::unexpected("The rectangle to read does not lie inside the canvas.");
  if (auto fault = recorded_tile_fault(*c.store)) return std::unexpected(fault->message());
  // Only the tiles under the rectangle: each the close level holds unchanged is read from it,
  // any other composited on its own, so a canvas still filling in is never composited whole.
  const GridSize grid = grid_size_for_canvas(c.width, c.height);
  const std::uint64_t tx0 = rect.x0 / kTileSize, ty0 = rect.y0 / kTileSize;
  const std::uint64_t across = rect.x1 / kTileSize - tx0 + 1;
  const auto cells = tiles_in_rect(rect.x0, rect.y0, rect.x1, rect.y1, grid.tiles_across, grid.tiles_down);
  auto tiles = read_composite_tiles(c, doc, in, cells);
  if (!tiles) return std::unexpected(tiles.error().message());
  if (auto fault = recorded_tile_fault(*c.store)) return std::unexpected(fault->message());
  std::vector<std::uint8_t> out;
  out.reserve(std::uint64_t(rect.x1 - rect.x0 + 1) * (rect.y1 - rect.y0 + 1) * 4);
  for (std::uint64_t y = rect.y0; y <= rect.y1; ++y) {
    const std::uint64_t ty = y / kTileSize, in_y = y % kTileSize;
    for (std::uint64_t x = rect.x0; x <= rect.x1;) {
      const std::uint64_t tx = x / kTileSize, in_x = x % kTileSize;
      const std::uint64_t run = std::min<std::uint64_t>(kTileSize - in_x, rect.x1 - x + 1);
      const std::vector<std::uint8_t>& tile = (*tiles)[(ty - ty0) * across + (tx - tx0)];
      const auto from = tile.begin() + static_cast<std::ptrdiff_t>((in_y * kTileSize + in_x) * 4);
      out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(run * 4));
      x += run;
    }
  }
  return out;
}

}  // namespace quoril
