#include "canvas/mixing_pickup.h"

#include "canvas/tile_readback.h"
#include "canvas/tiles/tile_blob.h"
#include "common/pixel_resize.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>

namespace quoril {

namespace {
constexpr std::size_t kReadChunk = 64;
}

std::expected<std::vector<std::vector<std::uint8_t>>, GpuTileError> read_grid_cells(
    TileStore& store, const TileGrid& grid, std::span<const std::uint64_t> cells) {
  std::vector<std::vector<std::uint8_t>> out(cells.size());
  std::vector<std::size_t> present;
  for (std::size_t k = 0; k < cells.size(); ++k)
    if (cells[k] < grid.size() && grid[cells[k]]) present.push_back(k);
  for (std::size_t at = 0; at < present.size(); at += kReadChunk) {
    const std::size_t end = std::min(present.size(), at + kReadChunk);
    std::vector<TileRef> batch;
    for (std::size_t k = at; k < end; ++k) batch.push_back(grid[cells[present[k]]]);
    auto read = read_tile_pixels(store, batch);
    if (!read) return std::unexpected(read.error());
    for (std::size_t k = at; k < end; ++k) out[present[k]] = std::move((*read)[k - at]);
  }
  return out;
}

std::expected<std::vector<std::vector<std::uint8_t>>, GpuTileError> read_tiles_for_sampling(
    TileStore& store, const TileGrid& grid, std::span<const std::uint64_t> cells, bool mask) {
  auto read = read_grid_cells(store, grid, cells);
  if (!read) return read;
  auto& tiles = *read;
  const auto convert = [&](std::size_t k) {
    std::vector<std::uint8_t>& px = tiles[k];
    if (mask) {
      if (px.empty()) px.assign(kTileBytes, 255);
      for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i + 1] = px[i + 2] = px[i];
        px[i + 3] = 255;
      }
    } else if (!px.empty()) {
      unpremultiply_linear_pixels(px);
    }
  };
  if (tbb::this_task_arena::max_concurrency() > 1)
    tbb::parallel_for(std::size_t{0}, tiles.size(), convert);
  else
    for (std::size_t k = 0; k < tiles.size(); ++k) convert(k);
  return read;
}

}  // namespace quoril
