// A painted 4096 x 4096 layer moved by (37, 19) whole pixels, as Align and Distribute move a
// chosen layer of pixels: a tile at a time, each source tile read once. The baseline in the
// same run does the same move canvas-wide, as a whole-layer transform reads it: the layer read
// into one canvas buffer, shifted into a second, and cut back into tiles. Each run checks that
// the moved pixel landed where the shift puts it before any figure counts.
#include "app/tools/raster_layer_moves.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "document/canvas_raster.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"

namespace raster_layer_shift_bench {

namespace {

using namespace quoril;

constexpr std::uint32_t kEdge = 4096;
constexpr std::uint64_t kAcross = kEdge / kTileSize;
constexpr std::int64_t kDx = 37, kDy = 19;

struct Layer4k {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, 8);
  TileGrid grid;
  Layer4k() {
    grid.resize(kAcross * kAcross);
    for (std::uint64_t cell = 0; cell < grid.size(); ++cell) {
      TilePixels px(kTileBytes);
      for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = std::uint8_t(i / 4), px[i + 1] = std::uint8_t(cell), px[i + 2] = std::uint8_t(i / 1024), px[i + 3] = 255;
      }
      grid[cell] = tile_from_pixels(store, px);
    }
  }
  // The pixel at (100, 100) of the source, and where the shift put it in `moved`.
  bool moved_right(const TileGrid& moved) const {
    const auto before = read_grid_pixels(store, grid, kEdge, kEdge);
    const auto after = read_grid_pixels(store, moved, kEdge, kEdge);
    if (!before || !after) return false;
    const std::size_t from = (std::size_t{100} * kEdge + 100) * 4, to = (std::size_t{100 + kDy} * kEdge + 100 + kDx) * 4;
    return std::memcmp(before->data() + from, after->data() + to, 4) == 0 && (*after)[3] == 0;
  }
};

Layer4k& layer() {
  static Layer4k l;
  return l;
}

void BM_CanvasWideShiftBaseline(benchmark::State& state) {
  Layer4k& l = layer();
  TileGrid out;
  for (auto _ : state) {
    auto pixels = read_grid_pixels(l.store, l.grid, kEdge, kEdge);
    if (!pixels) return state.SkipWithError("the layer could not be read");
    std::vector<std::uint8_t> shifted(pixels->size(), 0);
    for (std::int64_t y = kDy; y < kEdge; ++y)
      std::memcpy(&shifted[(std::size_t(y) * kEdge + kDx) * 4], &(*pixels)[std::size_t(y - kDy) * kEdge * 4],
                  std::size_t(kEdge - kDx) * 4);
    out.assign(l.grid.size(), nullptr);
    TilePixels tile(kTileBytes);
    for (std::uint64_t cell = 0; cell < out.size(); ++cell) {
      const std::size_t x0 = (cell % kAcross) * kTileSize, y0 = (cell / kAcross) * kTileSize;
      for (std::uint32_t y = 0; y < kTileSize; ++y)
        std::memcpy(&tile[std::size_t(y) * kTileSize * 4], &shifted[((y0 + y) * kEdge + x0) * 4], kTileSize * 4);
      out[cell] = tile_from_pixels(l.store, tile);
    }
  }
  if (!l.moved_right(out)) state.SkipWithError("the pixels did not land where the shift puts them");
}

void BM_TileByTileShift(benchmark::State& state) {
  Layer4k& l = layer();
  TileGrid out;
  for (auto _ : state) {
    auto moved = shifted_tile_grid(l.store, l.grid, kAcross, kEdge, kEdge, kDx, kDy);
    if (!moved) return state.SkipWithError("the layer could not be read");
    out = std::move(*moved);
  }
  if (!l.moved_right(out)) state.SkipWithError("the pixels did not land where the shift puts them");
}

BENCHMARK(BM_CanvasWideShiftBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TileByTileShift)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace raster_layer_shift_bench
