// Capturing tile snapshots for undo entries and restoring them into grids. A snapshot holds
// its own copy of the tile's packed blob (read back first where the GPU copy is newer),
// never the shared tile itself.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "document/layers.h"
#include "edit/undo_payloads.h"

namespace quoril {

struct UndoHistory;

std::vector<std::uint64_t> identity_index_list(std::uint64_t n);
// Brings every tile of the store whose GPU copy is newer back to its packed copy, through
// the read-back the GPU canvas installs (`set_tile_readback`), in batches. An undo step does
// this before it applies, so entries that take whole layers are kept and sized with their
// current pixels. Fails with the store's fault.
std::expected<void, GpuTileError> read_back_gpu_newer_tiles(TileStore& store);
// One snapshot per listed index, in order; an index outside the grid or on an empty cell
// gives an absent blob. Fails without a partial result when a read-back fails.
std::expected<std::vector<TileSnapshot>, GpuTileError> capture_tile_snapshots(
    TileStore& store, const TileGrid& grid, std::span<const std::uint64_t> indices);
// The same over the layer's mask grid (absent blobs when the layer has no mask).
std::expected<std::vector<TileSnapshot>, GpuTileError> capture_mask_tile_snapshots(
    TileStore& store, const Layer& layer, std::span<const std::uint64_t> indices);
// One snapshot per present tile of the grid, ascending.
std::expected<std::vector<TileSnapshot>, GpuTileError> snapshot_tiles_by_index(
    TileStore& store, const TileGrid& grid);

// A tile from a stored blob: strictly decoded, else unpacked leniently (missing pixels
// transparent), so a damaged blob still restores what it can.
TileRef tile_from_snapshot_blob(const std::shared_ptr<TileStore>& store, const TileBlob& blob);
// Restores snapshots into a grid, keeping the occupancy in step when one is given; indices
// outside the grid are skipped.
void restore_tile_snapshots(const std::shared_ptr<TileStore>& store, TileGrid& grid,
                            TileOccupancy* occupancy, std::vector<TileSnapshot> snapshots);
// A grid of `cells` empty cells with the snapshots restored into it.
TileGrid grid_from_snapshots(const std::shared_ptr<TileStore>& store, std::uint64_t cells,
                             std::vector<TileSnapshot> snapshots);

// Pushes a LayerMaskTiles entry for the listed mask cells; nothing when the layer has no mask.
std::expected<void, GpuTileError> push_mask_tiles_undo(UndoHistory& history, TileStore& store,
                                                       const Layer& layer,
                                                       std::span<const std::uint64_t> indices);
// Pushes a PlacedImageContents entry; false (nothing pushed) when the layer has no placed image.
std::expected<bool, GpuTileError> push_placed_image_undo(UndoHistory& history, TileStore& store,
                                                         const Layer& layer,
                                                         std::span<const std::uint64_t> indices,
                                                         std::optional<std::uint32_t> frame);
// Pushes a LayerTiles entry for the listed cells of the layer, with the history's current
// edit frame.
std::expected<void, GpuTileError> push_layer_tiles_undo(UndoHistory& history, TileStore& store,
                                                        const Layer& layer,
                                                        std::span<const std::uint64_t> indices);

}  // namespace quoril
