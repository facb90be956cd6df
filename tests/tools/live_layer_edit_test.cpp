/*
 * Checks that a live edit of one layer can be taken back completely, either by cancelling or
 * through the undo history. begin_live_layer_edit opens the edit, write_live_cells replaces tiles
 * and notes their cells in touched, and then cancel_live_layer_edit or commit_live_layer_edit ends
 * it. Both tests copy the tile grid first and compare with that copy at the end.
 */
#include "tools/transform/live_layer_edit.h"

#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "edit/undo_apply.h"
#include "edit/undo_history.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

// A 600 x 300 canvas (3 x 2 cells) whose layer holds an opaque tile in every cell but the last.
struct Fixture {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, 16);
  DocumentLayers doc;
  Fixture() {
    Layer l;
    l.id = 5;
    l.tiles.resize(6);
    l.occupancy = new_tile_occupancy(6, 3);
    for (std::uint64_t c = 0; c < 5; ++c) set_layer_cell(l, c, tile_from_pixels(store, TilePixels(kTileBytes, 200)));
    doc.layers.push_back(std::move(l));
    doc.tile_count = 6;
    doc.tiles_across = 3;
  }
  Layer& layer() { return doc.layers[0]; }
};

// Draws a red square over the middle of the canvas, twice, the second time elsewhere, so cells
// are rewritten more than once.
void draw_twice(Fixture& f, LiveLayerEdit& e) {
  std::vector<std::uint8_t> red(50 * 50 * 4, 0);
  for (std::size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  write_live_cells(e, f.layer(), f.store, 600, 300, {230, 100, 279, 149}, red, PixelBox{230, 100, 279, 149});
  // The region spans the old square and the new one, 230..549 by 100..289, and so reaches all six
  // cells: 0 and 1 for the second time, and the empty last one too. Boxes include their last
  // pixel, so 230 to 279 is 50 wide.
  write_live_cells(e, f.layer(), f.store, 600, 300, {230, 100, 549, 289}, red, PixelBox{500, 240, 549, 289});
}

TEST(LiveLayerEdit, CancelPutsEveryTouchedTileBack) {
  Fixture f;
  const TileGrid before = f.layer().tiles;
  auto e = begin_live_layer_edit(f.layer());
  draw_twice(f, e);
  EXPECT_NE(f.layer().tiles, before);
  EXPECT_FALSE(e.touched.empty());
  cancel_live_layer_edit(e, f.layer());
  EXPECT_EQ(f.layer().tiles, before);  // the same tiles, not copies
  EXPECT_EQ(f.layer().occupancy, tile_occupancy(before, 3));
}

TEST(LiveLayerEdit, CommitIsOneUndoStepThatRestoresEveryTile) {
  Fixture f;
  UndoHistory h;
  const TileGrid before = f.layer().tiles;
  auto e = begin_live_layer_edit(f.layer());
  draw_twice(f, e);
  const TileGrid during = f.layer().tiles;
  auto cells = commit_live_layer_edit(e, f.layer(), h, *f.store);
  ASSERT_TRUE(cells);
  EXPECT_EQ(*cells, e.touched);
  EXPECT_EQ(f.layer().tiles, during) << "the commit keeps the new tiles";
  ASSERT_EQ(h.undo.size(), 1u);
  UndoEntry entry = std::move(h.undo.back());
  h.undo.pop_back();
  UndoApplyContext ctx;
  ctx.tile_count = 6;
  ASSERT_TRUE(apply_undo_entry(f.doc, h, f.store, std::move(entry), ctx));
  // Cell 5 began empty and must be empty again. The others are compared by their pixels, not as
  // the same tile objects, which only the cancel test asks for.
  for (std::uint64_t c = 0; c < 6; ++c) {
    ASSERT_EQ(bool(f.layer().tiles[c]), bool(before[c])) << c;
    if (!before[c]) continue;
    std::lock_guard a(before[c]->mutex), b(f.layer().tiles[c]->mutex);
    EXPECT_EQ(unpack_tile_blob(f.layer().tiles[c]->state.packed), unpack_tile_blob(before[c]->state.packed)) << c;
  }
}

}  // namespace
}  // namespace quoril
