// Stored layers back into document layers: the one path for a file's layers and the layers
// its saved history removed.
#include "edit/saved/stored_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quoril {
namespace {

// Cells in the test layers. A tile list must have exactly this many entries, so the list of three
// in the damage test is refused.
constexpr std::uint64_t kLayerCells = 4;

std::vector<std::uint8_t> solid(std::uint8_t value) {
  return std::vector<std::uint8_t>(kTileBytes, value);
}

// Opacity and tiles vary by test; the id 7, the name and the hidden state are fixed values that
// the packing test looks for on the finished layer.
LayerData stored(StoredTileList tiles, float opacity = 0.5f) {
  return LayerData{7, "Ink", 0, opacity, false, std::move(tiles)};
}

TEST(StoredLayer, RefusesDamageWithTheFilesTexts) {
  auto store = make_tile_store(nullptr, 8);
  struct Case {
    const char* name;
    StoredTileList tiles;
    StoredTileForm form;
    const char* error;
  };
  // In the three tile cases the list has the right length and the damage sits in cell 0, so the
  // count check passes and the tile's own check has to refuse it.
  const std::vector<Case> cases = {
      {"short list", StoredTileList(kLayerCells - 1), StoredTileForm::Packed,
       "file has a corrupt layer (wrong tile count)"},
      {"runs short of a tile", {std::vector<std::uint8_t>{1, 1, 0, 0, 0, 9, 9, 9, 9}, {}, {}, {}},
       StoredTileForm::Packed, "file has a corrupt tile"},
      {"raw blob one byte short", {std::vector<std::uint8_t>(kRawBlobBytes - 1), {}, {}, {}},
       StoredTileForm::Packed, "file has a corrupt tile"},
      {"pixels one byte short", {std::vector<std::uint8_t>(kTileBytes - 1), {}, {}, {}},
       StoredTileForm::Pixels, "file has a corrupt tile"},
  };
  for (const auto& c : cases) {
    const auto layer = layer_from_stored(stored(c.tiles), store, kLayerCells, c.form);
    ASSERT_FALSE(layer) << c.name;
    EXPECT_EQ(layer.error(), c.error) << c.name;
  }
}

TEST(StoredLayer, PackedBytesBecomeTheTilesOwnAndPixelsArePacked) {
  auto store = make_tile_store(nullptr, 8);
  TileBlob blob = pack_tile(solid(3));
  // Taken before the blob is moved: moving a vector hands over its buffer, so the same address at
  // the end proves that no step copied the bytes.
  const std::uint8_t* bytes = blob.data();
  StoredTileList tiles(kLayerCells);
  tiles[1] = std::move(blob);
  auto packed = layer_from_stored(stored(std::move(tiles)), store, kLayerCells, StoredTileForm::Packed);
  ASSERT_TRUE(packed) << packed.error();
  EXPECT_EQ(packed->id, 7u);
  EXPECT_EQ(packed->name, "Ink");
  EXPECT_FLOAT_EQ(packed->opacity, 0.5f);
  EXPECT_FALSE(packed->visible);
  ASSERT_EQ(packed->tiles.size(), kLayerCells);
  EXPECT_FALSE(packed->tiles[0]);
  ASSERT_TRUE(packed->tiles[1]);
  EXPECT_EQ(packed->tiles[1]->state.packed.data(), bytes) << "the stored bytes are moved, not copied";

  // Unpacked pixels go through the same function and must come out equal to what pack_tile makes
  // of them.
  auto pixels = layer_from_stored(stored({solid(5), std::nullopt, std::nullopt, std::nullopt}),
                                  store, kLayerCells, StoredTileForm::Pixels);
  ASSERT_TRUE(pixels) << pixels.error();
  EXPECT_EQ(pixels->tiles[0]->state.packed, pack_tile(solid(5)));
}

TEST(StoredLayer, OpacityIsClampedAndNanIsOpaque) {
  auto store = make_tile_store(nullptr, 8);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // -1 becomes 0 and 2 becomes 1. NaN needs its own case because it compares false with both
  // bounds, so a plain clamp can hand it back unchanged.
  for (const auto& [stored_opacity, expected] :
       std::vector<std::pair<float, float>>{{-1.0f, 0.0f}, {2.0f, 1.0f}, {nan, 1.0f}}) {
    auto layer = layer_from_stored(stored(StoredTileList(kLayerCells), stored_opacity), store, kLayerCells,
                                   StoredTileForm::Packed);
    ASSERT_TRUE(layer);
    EXPECT_FLOAT_EQ(layer->opacity, expected);
  }
}

}  // namespace
}  // namespace quoril
