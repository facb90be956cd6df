/*
 * Copies tiles by sharing their packed blobs. copy_grid_through_packed hands the present cells to
 * read_tile_blobs, which first has the installed read-back bring GPU-newer tiles up to date, and
 * then wraps each returned blob in a new tile.
 */
#include "document/tile_copy.h"

#include <atomic>

namespace quoril {

namespace {

std::atomic<TileReadbackFn> g_readback{nullptr};

}  // namespace

void set_tile_readback(TileReadbackFn fn) { g_readback.store(fn); }

std::expected<std::vector<SharedBytes>, GpuTileError> read_tile_blobs(TileStore& store,
                                                                   std::span<const TileRef> tiles) {
  std::vector<TileRef> dirty;
  for (const auto& t : tiles) {
    if (!t) continue;
    std::lock_guard lock(t->mutex);
    if (t->state.gpu_dirty) dirty.push_back(t);
  }
  if (!dirty.empty()) {
    // No tile mutex is held here, as each lock above ended with its loop pass.
    TileReadbackFn fn = g_readback.load();
    if (!fn) return std::unexpected(GpuTileError::device_abandoned());
    if (auto r = fn(store, dirty); !r) return std::unexpected(r.error());
  }
  std::vector<SharedBytes> blobs;
  blobs.reserve(tiles.size());
  for (const auto& t : tiles) {
    if (!t) {
      // Keeps blob k in step with tiles[k].
      blobs.emplace_back();
      continue;
    }
    std::lock_guard lock(t->mutex);
    blobs.push_back(t->state.packed);
  }
  return blobs;
}

std::expected<TileGrid, GpuTileError> copy_grid_through_packed(
    const std::shared_ptr<TileStore>& store, const TileGrid& grid, bool allow_abandoned) {
  if (!allow_abandoned && store->abandoned.load())
    return std::unexpected(GpuTileError::device_abandoned());
  std::vector<TileRef> present;
  for (const auto& t : grid)
    if (t) present.push_back(t);
  auto blobs = read_tile_blobs(*store, present);
  if (!blobs) return std::unexpected(blobs.error());
  TileGrid out(grid.size());
  // Counts present cells only: a grid of A, null, B takes blobs 0 and 1 for cells 0 and 2.
  std::size_t next = 0;
  for (std::size_t i = 0; i < grid.size(); ++i)
    if (grid[i]) out[i] = std::make_shared<Tile>(store, std::move((*blobs)[next++]));
  return out;
}

}  // namespace quoril
