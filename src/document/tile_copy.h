// Layer tile grids over the shared tile library, and copying tiles through their packed
// form for duplicates and undo snapshots.
//
// Tiles whose GPU copy is newer than their packed blob must be read back first. That needs
// the GPU canvas, which sits above the document model, so it installs its batched read-back
// here once at start-up (`set_tile_readback`); without it (no device) such tiles cannot be
// copied and the copy fails as if the device were gone.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "tiles/tile.h"
#include "tiles/tile_store.h"

namespace quoril {

// One cell per canvas grid cell, row-major; null is an empty cell.
using TileGrid = std::vector<TileRef>;

using TileReadbackFn = std::expected<void, GpuTileError> (*)(TileStore&,
                                                            std::span<const TileRef>);
void set_tile_readback(TileReadbackFn fn);

// The tiles' packed blobs (shared with the tiles, never changed), in order; GPU-newer tiles are
// read back first.
std::expected<std::vector<SharedBytes>, GpuTileError> read_tile_blobs(TileStore& store,
                                                                   std::span<const TileRef> tiles);

// A grid of new, independent tiles made from each present tile's packed form; empty cells
// stay empty. Unless allow_abandoned is set, an abandoned device fails the copy.
std::expected<TileGrid, GpuTileError> copy_grid_through_packed(
    const std::shared_ptr<TileStore>& store, const TileGrid& grid, bool allow_abandoned);

}  // namespace quoril
