#include "canvas/cpu/vector_layer_tiles.h"

#include <algorithm>
#include <cmath>

#include "canvas/cpu/vector_raster.h"
#include "canvas/tiles/tile.h"
#include "common/numeric.h"
#include "document/tile_grid.h"

namespace quoril {

std::vector<std::uint64_t> render_vector_layer_tiles(Layer& layer, const std::shared_ptr<TileStore>& store,
                                                     std::uint32_t width, std::uint32_t height,
                                                     std::optional<std::array<float, 4>> region) {
  if (!layer.graphic || width == 0 || height == 0) return {};
  const GridSize grid = grid_size_for_canvas(width, height);
  std::array<float, 4> r = region.value_or(std::array<float, 4>{0, 0, float(width - 1), float(height - 1)});
  if (!(r[2] >= 0 && r[3] >= 0 && r[0] < float(width) && r[1] < float(height) && r[0] <= r[2] && r[1] <= r[3])) return {};
  auto clamp_to = [](float v, std::uint32_t size) {
    return saturating_cast<std::uint64_t>(std::clamp(v, 0.0f, float(size - 1)));
  };
  std::vector<std::uint64_t> cells = tiles_in_rect(clamp_to(r[0], width), clamp_to(r[1], height), clamp_to(r[2], width),
                                                   clamp_to(r[3], height), grid.tiles_across, grid.tiles_down);
  const std::vector<DrawItem> items = build_draw_list(layer.graphic->nodes);
  std::vector<std::uint8_t> tile(kTileBytes);
  for (std::uint64_t cell : cells) {
    if (cell >= layer.tiles.size()) continue;
    const std::int64_t x0 = std::int64_t(cell % grid.tiles_across) * kTileSize;
    const std::int64_t y0 = std::int64_t(cell / grid.tiles_across) * kTileSize;
    CanvasRegion area{x0, y0, std::min<std::int64_t>(x0 + kTileSize, width), std::min<std::int64_t>(y0 + kTileSize, height)};
    std::vector<std::uint8_t> pixels = items.empty() ? std::vector<std::uint8_t>{} : render_vector_region(items, area);
    bool any = std::any_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b != 0; });
    if (!any) {
      set_layer_cell(layer, cell, nullptr);
      continue;
    }
    std::fill(tile.begin(), tile.end(), 0);
    const std::size_t row_bytes = std::size_t(area.width()) * 4;
    for (std::int64_t y = 0; y < area.height(); ++y)
      std::copy_n(&pixels[std::size_t(y) * row_bytes], row_bytes, &tile[std::size_t(y) * kTileSize * 4]);
    set_layer_cell(layer, cell, tile_from_pixels(store, tile));
  }
  return cells;
}

}  // namespace quoril
