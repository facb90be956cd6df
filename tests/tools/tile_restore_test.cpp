/*
 * Restores saved tile blobs into one layer of a document and checks the cells, the document's
 * revision and the layer's occupancy afterwards.
 */
#include "tools/tile_restore.h"

#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "tiles/tile_store.h"
#include "document/layers.h"
#include "document/tile_grid.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

TilePixels filled(std::uint8_t v) { return TilePixels(kTileBytes, v); }

TilePixels pixels_of(const TileRef& t) {
  // The lock is released only after the return value has been built, so the packed bytes are read
  // and unpacked entirely under the tile's mutex.
  std::lock_guard lock(t->mutex);
  return unpack_tile_blob(t->state.packed);
}

TEST(TileRestore, RestoresSkipsAndEmpties) {
  auto store = make_tile_store(nullptr, 8);
  DocumentLayers doc;
  Layer layer;
  layer.id = 7;
  layer.tiles.resize(4);
  layer.occupancy = new_tile_occupancy(4, 2);
  set_layer_cell(layer, 1, tile_from_pixels(store, filled(9)));
  doc.layers.push_back(std::move(layer));

  // An unknown layer: nothing changes, no revision.
  const std::vector<SavedTileSlot> one{{0, pack_tile(filled(200))}};
  restore_layer_tiles_from_blobs(doc, store, 99, one);
  EXPECT_EQ(doc.revision, 0u);
  EXPECT_FALSE(doc.layers[0].tiles[0]);

  const TileBlob good = pack_tile(filled(200));
  const TileBlob damaged(good.begin(), good.begin() + good.size() / 2);
  // Four outcomes in one call: cell 0 is filled, cell 1 loses its tile, index 9 is past the four
  // cells and is skipped, and the half-length blob still yields a full-sized tile in cell 3. The
  // whole batch raises the revision once.
  const std::vector<SavedTileSlot> slots{{0, good}, {1, std::nullopt}, {9, good}, {3, damaged}};
  restore_layer_tiles_from_blobs(doc, store, 7, slots);
  EXPECT_EQ(doc.revision, 1u);
  const Layer& l = doc.layers[0];
  ASSERT_TRUE(l.tiles[0]);
  EXPECT_EQ(pixels_of(l.tiles[0]), filled(200));
  EXPECT_FALSE(l.tiles[1]);
  ASSERT_TRUE(l.tiles[3]);
  EXPECT_EQ(pixels_of(l.tiles[3]).size(), kTileBytes);
  EXPECT_EQ(l.occupancy, tile_occupancy(l.tiles, 2));
}

}  // namespace
}  // namespace quoril
