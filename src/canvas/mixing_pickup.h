// Reading layer cells for strokes that pick colour up from the canvas: the cells' own pixels,
// and the same made into pickup pixels (straight sRGB for a layer, opaque grey for a mask).
#pragma once

#include "canvas/tiles/tile_store.h"
#include "document/tile_copy.h"

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace quoril {

// The pixels of the listed cells of a grid (premultiplied, as tiles hold them), read in
// batches of at most 64 tiles; an empty buffer for a cell without a tile.
std::expected<std::vector<std::vector<std::uint8_t>>, GpuTileError> read_grid_cells(TileStore& store,
                                                                                   const TileGrid& grid,
                                                                                   std::span<const std::uint64_t> cells);

// One 262,144-byte buffer per listed cell. A layer's pixels come back straight (un-premultiplied
// in linear light, sRGB-encoded); a cell without a tile is empty (transparent). With `mask` the
// grid is a mask's: the first byte v of each pixel gives (v, v, v, 255), and a cell without a
// tile, which reveals everything, gives 255 grey.
std::expected<std::vector<std::vector<std::uint8_t>>, GpuTileError> read_tiles_for_sampling(
    TileStore& store, const TileGrid& grid, std::span<const std::uint64_t> cells, bool mask);

}  // namespace quoril
