#include "canvas/mixing_pickup.h"
#include "canvas/tiles/tile.h"
#include "canvas/tiles/tile_blob.h"

#include <gtest/gtest.h>

#include <array>

using namespace quoril;

namespace {

TilePixels tile_of(std::array<std::uint8_t, 4> first, std::array<std::uint8_t, 4> rest) {
  TilePixels px(kTileBytes);
  for (std::size_t i = 0; i < px.size(); i += 4) std::copy_n((i == 0 ? first : rest).data(), 4, px.data() + i);
  return px;
}

}  // namespace

TEST(MixingPickup, LayerTilesComeBackStraightAndMaskTilesGrey) {
  auto store = make_tile_store(nullptr, 8);
  // Cell 0 holds a half-covered pixel and opaque ones; cell 1 is empty; cell 2 a clear pixel.
  const TileGrid layer{tile_from_pixels(store, tile_of({64, 64, 64, 128}, {10, 20, 30, 255})), TileRef{},
                       tile_from_pixels(store, tile_of({0, 0, 0, 0}, {5, 6, 7, 255}))};
  const std::uint64_t cells[] = {0, 1, 2};
  auto read = read_tiles_for_sampling(*store, layer, cells, false);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  ASSERT_EQ(read->size(), 3u);
  EXPECT_GT((*read)[0][0], 64) << "a half-covered pixel comes back brighter";
  EXPECT_EQ((*read)[0][3], 128);
  EXPECT_EQ((*read)[0][4], 10) << "opaque pixels keep their bytes";
  EXPECT_TRUE((*read)[1].empty()) << "a cell without a tile picks up nothing";
  EXPECT_EQ((*read)[2][0], 0) << "clear pixels keep their bytes";
  EXPECT_EQ((*read)[2][3], 0);

  // A mask reads as opaque grey; a mask cell without a tile reveals everything: white.
  const TileGrid mask{tile_from_pixels(store, tile_of({200, 0, 0, 255}, {90, 0, 0, 255})), TileRef{}};
  const std::uint64_t mask_cells[] = {0, 1};
  auto grey = read_tiles_for_sampling(*store, mask, mask_cells, true);
  ASSERT_TRUE(grey.has_value());
  EXPECT_EQ((*grey)[0][0], 200);
  EXPECT_EQ((*grey)[0][1], 200);
  EXPECT_EQ((*grey)[0][2], 200);
  EXPECT_EQ((*grey)[0][3], 255);
  EXPECT_EQ((*grey)[0][5], 90);
  for (int k = 0; k < 4; ++k) EXPECT_EQ((*grey)[1][k], 255);
}
