#include "edit/undo_snapshots.h"

#include <tbb/parallel_for.h>

#include <algorithm>

#include "document/tile_grid.h"
#include "edit/undo_history.h"

namespace quoril {

std::vector<std::uint64_t> identity_index_list(std::uint64_t n) {
  std::vector<std::uint64_t> out(n);
  for (std::uint64_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

std::expected<void, GpuTileError> read_back_gpu_newer_tiles(TileStore& store) {
  if (auto fault = tile_store_fault(store)) return std::unexpected(*fault);
  // Strong references are taken under the state lock and dropped after it: a tile whose
  // last reference goes gives its slot back, which takes that lock.
  std::vector<TileRef> resident;
  {
    std::lock_guard lock(store.state_mutex);
    for (std::size_t n = 1; n < store.state.residency.size(); ++n)
      if (auto t = store.state.residency[n].tile.lock()) resident.push_back(std::move(t));
  }
  std::vector<TileRef> newer;
  for (auto& t : resident) {
    std::lock_guard lock(t->mutex);
    if (t->state.gpu_dirty) newer.push_back(t);
  }
  resident.clear();
  // The read-back hands each batch's blobs over as copies; batches keep those small.
  constexpr std::size_t kBatch = 64;
  for (std::size_t start = 0; start < newer.size(); start += kBatch) {
    std::span<const TileRef> batch(newer.data() + start, std::min(kBatch, newer.size() - start));
    if (auto r = read_tile_blobs(store, batch); !r) return std::unexpected(r.error());
  }
  return {};
}

std::expected<std::vector<TileSnapshot>, GpuTileError> capture_tile_snapshots(
    TileStore& store, const TileGrid& grid, std::span<const std::uint64_t> indices) {
  std::vector<TileRef> present;
  for (std::uint64_t i : indices)
    if (i < grid.size() && grid[i]) present.push_back(grid[i]);
  auto blobs = read_tile_blobs(store, present);
  if (!blobs) return std::unexpected(blobs.error());
  std::vector<TileSnapshot> out(indices.size());
  std::vector<std::size_t> from(indices.size(), blobs->size());  // the blob of each snapshot
  std::size_t next = 0;
  for (std::size_t k = 0; k < indices.size(); ++k) {
    out[k].tile_index = indices[k];
    if (indices[k] < grid.size() && grid[indices[k]]) from[k] = next++;
  }
  // The blobs become the snapshot's own bytes on all cores: a whole 8000-pixel layer's copy
  // held the frame that recorded its undo step a fifth of a second on one.
  tbb::parallel_for(std::size_t{0}, out.size(), [&](std::size_t k) {
    if (from[k] < blobs->size()) out[k].blob = std::move((*blobs)[from[k]]).take();
  });
  return out;
}

std::expected<std::vector<TileSnapshot>, GpuTileError> capture_mask_tile_snapshots(
    TileStore& store, const Layer& layer, std::span<const std::uint64_t> indices) {
  static const TileGrid kNone;
  return capture_tile_snapshots(store, layer.mask ? layer.mask->tiles : kNone, indices);
}

std::expected<std::vector<TileSnapshot>, GpuTileError> snapshot_tiles_by_index(
    TileStore& store, const TileGrid& grid) {
  std::vector<std::uint64_t> present;
  for (std::uint64_t i = 0; i < grid.size(); ++i)
    if (grid[i]) present.push_back(i);
  return capture_tile_snapshots(store, grid, present);
}

TileRef tile_from_snapshot_blob(const std::shared_ptr<TileStore>& store, const TileBlob& blob) {
  if (auto t = tile_from_packed(store, blob)) return *t;
  return tile_from_pixels(store, unpack_tile_blob(blob));
}

void restore_tile_snapshots(const std::shared_ptr<TileStore>& store, TileGrid& grid,
                            TileOccupancy* occupancy, std::vector<TileSnapshot> snapshots) {
  for (auto& s : snapshots) {
    if (s.tile_index >= grid.size()) continue;
    TileRef tile = s.blob ? tile_from_snapshot_blob(store, *s.blob) : nullptr;
    bool before = grid[s.tile_index] != nullptr;
    grid[s.tile_index] = std::move(tile);
    if (occupancy) update_tile_occupancy(*occupancy, s.tile_index, before, grid[s.tile_index] != nullptr);
  }
}

TileGrid grid_from_snapshots(const std::shared_ptr<TileStore>& store, std::uint64_t cells,
                             std::vector<TileSnapshot> snapshots) {
  TileGrid grid(cells);
  restore_tile_snapshots(store, grid, nullptr, std::move(snapshots));
  return grid;
}

std::expected<void, GpuTileError> push_mask_tiles_undo(UndoHistory& history, TileStore& store,
                                                       const Layer& layer,
                                                       std::span<const std::uint64_t> indices) {
  if (!layer.mask) return {};
  auto tiles = capture_mask_tile_snapshots(store, layer, indices);
  if (!tiles) return std::unexpected(tiles.error());
  std::optional<std::vector<TileSnapshot>> painted;
  if (layer.painted_mask) {
    auto p = snapshot_tiles_by_index(store, layer.painted_mask->tiles);
    if (!p) return std::unexpected(p.error());
    painted = std::move(*p);
  }
  std::uint8_t painted_flag = layer.painted_mask && layer.painted_mask->enabled ? 1 : 0;
  push_undo_entry(history, LayerMaskTilesEntry{layer.vector_mask, std::move(*tiles), std::move(painted),
                                               painted_flag, layer.id});
  return {};
}

std::expected<bool, GpuTileError> push_placed_image_undo(UndoHistory& history, TileStore& store,
                                                         const Layer& layer,
                                                         std::span<const std::uint64_t> indices,
                                                         std::optional<std::uint32_t> frame) {
  if (!layer.placed_image) return false;
  auto tiles = capture_tile_snapshots(store, layer.tiles, indices);
  if (!tiles) return std::unexpected(tiles.error());
  push_undo_entry(history, PlacedImageContentsEntry{std::move(*tiles), frame, layer.placed_image, layer.id});
  return true;
}

std::expected<void, GpuTileError> push_layer_tiles_undo(UndoHistory& history, TileStore& store,
                                                        const Layer& layer,
                                                        std::span<const std::uint64_t> indices) {
  auto tiles = capture_tile_snapshots(store, layer.tiles, indices);
  if (!tiles) return std::unexpected(tiles.error());
  push_undo_entry(history, LayerTilesEntry{std::move(*tiles), history.current_edit_frame, layer.id});
  return {};
}

}  // namespace quoril
