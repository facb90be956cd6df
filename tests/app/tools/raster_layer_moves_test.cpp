// A layer's pixels moved by whole pixels a tile at a time land exactly where a plain shift of
// the whole canvas puts them, whichever way and however far they go: across tile edges, into
// the canvas's last partial tiles, partly or wholly off the canvas.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/tools/raster_layer_moves.h"
#include "document/canvas_raster.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"

namespace quoril {
namespace {

constexpr std::uint32_t kWidth = 600, kHeight = 300;  // 3 x 2 tiles, the last ones partial
constexpr std::uint64_t kAcross = 3, kDown = 2;

// Pixels whose bytes tell where they stand, in a band over the first two tile columns and
// both rows, and a lone pixel in the last partial tile; the other cells stay empty.
std::vector<std::uint8_t> pattern() {
  std::vector<std::uint8_t> px(std::size_t{kWidth} * kHeight * 4, 0);
  auto put = [&](std::uint32_t x, std::uint32_t y) {
    std::uint8_t* p = &px[(std::size_t{y} * kWidth + x) * 4];
    p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t(x ^ y), p[3] = std::uint8_t(1 + (x + y) % 255);
  };
  for (std::uint32_t y = 200; y < 290; ++y)
    for (std::uint32_t x = 30; x < 400; ++x) put(x, y);
  put(599, 299);
  return px;
}

TileGrid grid_of(const std::shared_ptr<TileStore>& store, const std::vector<std::uint8_t>& px) {
  TileGrid grid(kAcross * kDown);
  for (std::uint64_t cell = 0; cell < grid.size(); ++cell) {
    TilePixels tile(kTileBytes, 0);
    bool any = false;
    for (std::uint32_t y = 0; y < kTileSize; ++y)
      for (std::uint32_t x = 0; x < kTileSize; ++x) {
        const std::uint64_t cx = (cell % kAcross) * kTileSize + x, cy = (cell / kAcross) * kTileSize + y;
        if (cx >= kWidth || cy >= kHeight) continue;
        for (int k = 0; k < 4; ++k) tile[(std::size_t{y} * kTileSize + x) * 4 + k] = px[(cy * kWidth + cx) * 4 + k];
        any = any || px[(cy * kWidth + cx) * 4 + 3] != 0;
      }
    if (any) grid[cell] = tile_from_pixels(store, tile);
  }
  return grid;
}

TEST(RasterLayerMoves, PixelsShiftedTileByTileLandWhereAWholeShiftPutsThem) {
  const std::shared_ptr<TileStore> store = make_tile_store(nullptr, 8);
  const std::vector<std::uint8_t> source = pattern();
  const TileGrid grid = grid_of(store, source);
  struct Offset {
    std::int64_t dx, dy;
  };
  const Offset offsets[] = {{0, 0},   {1, 0},    {-1, 0},  {0, 1},   {0, -1},   {256, 0},   {-256, -256},
                            {37, -3}, {-29, 55}, {170, 9}, {-300, 10}, {200, 100}, {600, 0}, {0, -300}, {-599, -299}};
  for (const Offset o : offsets) {
    SCOPED_TRACE(std::to_string(o.dx) + ", " + std::to_string(o.dy));
    auto shifted = shifted_tile_grid(store, grid, kAcross, kWidth, kHeight, o.dx, o.dy);
    ASSERT_TRUE(shifted);
    ASSERT_EQ(shifted->size(), grid.size());
    std::vector<std::uint8_t> expected(source.size(), 0);
    for (std::int64_t y = 0; y < kHeight; ++y)
      for (std::int64_t x = 0; x < kWidth; ++x) {
        const std::int64_t sx = x - o.dx, sy = y - o.dy;
        if (sx < 0 || sy < 0 || sx >= kWidth || sy >= kHeight) continue;
        for (int k = 0; k < 4; ++k) expected[std::size_t((y * kWidth + x) * 4 + k)] = source[std::size_t((sy * kWidth + sx) * 4 + k)];
      }
    const auto got = read_grid_pixels(store, *shifted, kWidth, kHeight);
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got == expected) << "the pixels are not where the shift puts them";
    // A cell left with nothing holds no tile.
    for (std::uint64_t cell = 0; cell < shifted->size(); ++cell) {
      bool any = false;
      for (std::uint32_t y = 0; y < kTileSize && !any; ++y)
        for (std::uint32_t x = 0; x < kTileSize && !any; ++x) {
          const std::uint64_t cx = (cell % kAcross) * kTileSize + x, cy = (cell / kAcross) * kTileSize + y;
          any = cx < kWidth && cy < kHeight && expected[(cy * kWidth + cx) * 4 + 3] != 0;
        }
      EXPECT_EQ(bool((*shifted)[cell]), any) << "cell " << cell;
    }
  }
}

}  // namespace
}  // namespace quoril
