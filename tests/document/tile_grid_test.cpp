/*
 * Checks the tile grid's bookkeeping: occupancy counts and bounds, filling cells on demand,
 * finding the cells under a rectangle, sizing grids and copying them. Cells are numbered row by
 * row, and expected values follow from that numbering and a cell side of 256 pixels. Occupancy is
 * counted from a grid once and then adjusted cell by cell, so the tests compare adjusted values
 * with what a fresh count would give.
 */
#include <gtest/gtest.h>

#include "document/document.h"

namespace quoril {
namespace {

TEST(TileOccupancy, CountsAndBounds) {
  auto store = make_tile_store(nullptr, 8);
  TileGrid grid(6);
  // With 3 cells across, index 1 is column 1 of row 0 and index 5 is column 2 of row 1.
  grid[1] = blank_tile(store);
  grid[5] = blank_tile(store);
  TileOccupancy occ = tile_occupancy(grid, 3);
  EXPECT_EQ(occ.column_counts, (std::vector<std::uint32_t>{0, 1, 1}));
  EXPECT_EQ(occ.row_counts, (std::vector<std::uint32_t>{1, 1}));
  EXPECT_EQ(occ.present, 2u);
  EXPECT_EQ(std::tie(occ.min_column, occ.max_column, occ.min_row, occ.max_row),
            std::make_tuple(1u, 2u, 0u, 1u));

  EXPECT_EQ(new_tile_occupancy(0, 5), TileOccupancy{});

  // The flags are the cell's state before and after, so true, false is a removal. Column 2 and row
  // 1 become empty and the upper bounds move in.
  update_tile_occupancy(occ, 5, true, false);
  EXPECT_EQ(std::tie(occ.min_column, occ.max_column, occ.min_row, occ.max_row),
            std::make_tuple(1u, 1u, 0u, 0u));
  update_tile_occupancy(occ, 1, true, false);
  EXPECT_EQ(occ, new_tile_occupancy(6, 3));
}

TEST(TileOccupancy, RemovingAtMinimumColumnKeepsBoundsWhileColumnHoldsTiles) {
  TileGrid grid(9);
  auto store = make_tile_store(nullptr, 8);
  grid[0] = grid[3] = grid[5] = blank_tile(store);
  TileOccupancy occ = tile_occupancy(grid, 3);
  // Cell 3 still holds column 0, but cell 0 was alone in row 0, so only the row bound moves.
  update_tile_occupancy(occ, 0, true, false);
  EXPECT_EQ(occ.min_column, 0u);
  EXPECT_EQ(occ.min_row, 1u);
}

TEST(TileGrid, LayerTileMutFillsEmptyCellOnce) {
  auto store = make_tile_store(nullptr, 8);
  DocumentLayers doc = build_new_document(store, 600, 300, std::nullopt);
  EXPECT_EQ(doc.tile_count, 6u);
  std::uint64_t rev = doc.revision;
  TileRef first = layer_tile_mut(doc, 0, 4, store);
  EXPECT_EQ(doc.revision, rev + 1);
  // The cell is already filled, so the same tile comes back and the revision stays put.
  TileRef again = layer_tile_mut(doc, 0, 4, store);
  EXPECT_EQ(first, again);
  EXPECT_EQ(doc.revision, rev + 1);
  EXPECT_EQ(doc.layers[0].occupancy.present, 1u);
  TileGrid old = take_layer_tiles(doc.layers[0]);
  EXPECT_TRUE(old[4]);
  EXPECT_EQ(doc.layers[0].tiles.size(), 6u);
  EXPECT_EQ(doc.layers[0].occupancy.present, 0u);
}

TEST(TileGrid, TilesInRect) {
  struct Case {
    std::uint64_t x0, y0, x1, y1;
    std::vector<std::uint64_t> cells;
  };
  // Both corners are inclusive pixels: 250 to 260 crosses the boundary at 256, and 511 is still
  // cell 1. Corners beyond the 4 x 4 grid clamp to its last cell, 15, and reversed corners give
  // nothing.
  for (const auto& c : std::vector<Case>{{250, 10, 260, 10, {0, 1}},
                                         {2000, 2000, 3000, 3000, {15}},
                                         {0, 0, 511, 255, {0, 1}},
                                         {300, 0, 10, 0, {}},
                                         {0, 300, 0, 10, {}}}) {
    EXPECT_EQ(tiles_in_rect(c.x0, c.y0, c.x1, c.y1, 4, 4), c.cells) << c.x0 << "," << c.y0;
  }
}

TEST(TileGrid, GridSizes) {
  EXPECT_EQ(grid_size_for_canvas(1, 1).tile_count, 1u);
  GridSize g = grid_size_for_canvas(257, 256);
  EXPECT_EQ(g.tiles_across, 2u);
  EXPECT_EQ(g.tiles_down, 1u);
  // Each side needs 16777216 cells; their product exceeds 32 bits, so the count stops at the
  // largest value.
  EXPECT_EQ(grid_size_for_canvas(4294967295u, 4294967295u).tile_count, 4294967295u);
}

TEST(TileCopy, GpuNewerTilesNeedTheReadback) {
  auto store = make_tile_store(nullptr, 8);
  TileGrid grid(2);
  grid[1] = blank_tile(store);
  // Marks the GPU's copy as the newer one, so copying must fail here instead of using stale bytes.
  grid[1]->state.gpu_dirty = true;
  auto copy = copy_grid_through_packed(store, grid, false);
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().message(), "GPU tile device has been abandoned");
  grid[1]->state.gpu_dirty = false;
  copy = copy_grid_through_packed(store, grid, false);
  ASSERT_TRUE(copy);
  EXPECT_FALSE((*copy)[0]);
  EXPECT_NE((*copy)[1], grid[1]);
}

}  // namespace
}  // namespace quoril
