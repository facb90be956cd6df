// Tile grids and their occupancy: cell i is tile column i % tiles_across, row
// i / tiles_across. The occupancy answers a layer's content bounds in constant time; every
// write to a single cell keeps it in step through `update_tile_occupancy`.
#pragma once

#include <cstdint>
#include <vector>

#include "document/layers.h"

namespace quoril {

struct GridSize {
  std::uint64_t tile_count = 0;    // 32-bit product, saturating at 4,294,967,295
  std::uint64_t tiles_across = 0;
  std::uint64_t tiles_down = 0;
};
GridSize grid_size_for_canvas(std::uint32_t width, std::uint32_t height);

TileOccupancy new_tile_occupancy(std::uint64_t cell_count, std::uint64_t tiles_across);
TileOccupancy tile_occupancy(const TileGrid& grid, std::uint64_t tiles_across);
void update_tile_occupancy(TileOccupancy& occ, std::uint64_t cell, bool before, bool now);
// Puts a tile (or none) into one cell of a layer and keeps the occupancy in step.
void set_layer_cell(Layer& layer, std::uint64_t cell, TileRef tile);
// The cell's tile for writing; an empty cell first gets a blank tile (revision + 1).
TileRef& layer_tile_mut(DocumentLayers& doc, std::uint64_t layer_index, std::uint64_t cell,
                        const std::shared_ptr<TileStore>& store);
TileGrid take_layer_tiles(Layer& layer);
// Cells touched by the inclusive pixel rectangle, clamped to the grid, row by row.
std::vector<std::uint64_t> tiles_in_rect(std::uint64_t x_min, std::uint64_t y_min,
                                         std::uint64_t x_max, std::uint64_t y_max,
                                         std::uint64_t tiles_across, std::uint64_t tiles_down);

}  // namespace quoril
