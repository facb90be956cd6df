/*
 * Checks that a graphic layer's tiles follow its vector objects, both when the tiles are rendered
 * directly and when new artwork is committed with undo. The direct test sets the layer's content
 * first and then renders either every cell or those under a region. The commit tests pass a whole
 * new node list and let the commit work out which tiles to redraw. Tile refs kept from before a
 * change are compared afterwards, so an equal ref shows that the cell was left alone, while a null
 * ref stands for an empty cell.
 */
#include <gtest/gtest.h>

#include "canvas/cpu/vector_layer_tiles.h"
#include "tiles/tile.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "vector/tree_walk.h"

namespace quoril {
namespace {

// Repeating the point three times in each anchor leaves no curve, so the sides are straight and
// the opaque fill gives exact bytes inside.
VectorObject square(std::uint64_t id, float x, float y, float side) {
  VectorObject o;
  o.id = id;
  SubPath sp;
  for (VectorPoint p : {VectorPoint{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}) sp.anchors.push_back({p, p, p});
  sp.closed = true;
  o.subpaths = {sp};
  AppearanceItem fill;
  fill.paint = SolidPaint{{0, 128, 255, 255}, std::nullopt, 1.0f};
  o.appearance.rows = {fill};
  return o;
}

// A document of one graphic layer without objects, its cells empty.
DocumentLayers one_empty_graphic_layer(std::uint32_t w, std::uint32_t h, std::uint64_t id) {
  const GridSize grid = grid_size_for_canvas(w, h);
  Layer layer;
  layer.id = id;
  layer.tiles.assign(grid.tile_count, nullptr);
  // Occupancy is derived from the tile list, so it is computed after the cells are assigned.
  layer.occupancy = tile_occupancy(layer.tiles, grid.tiles_across);
  layer.graphic = std::make_shared<GraphicContent>();
  DocumentLayers doc;
  doc.layers.push_back(std::move(layer));
  return doc;
}

// Finds the cell by row and column, then the pixel inside it at four bytes each. A null cell reads
// as transparent, so callers need not check for one; coordinates must lie on the canvas.
std::array<std::uint8_t, 4> pixel(const Layer& layer, std::uint64_t tiles_across, std::uint32_t x, std::uint32_t y) {
  const TileRef& t = layer.tiles[(y / kTileSize) * tiles_across + x / kTileSize];
  if (!t) return {0, 0, 0, 0};
  TilePixels px = unpack_tiles_parallel(std::span<const TileRef>(&t, 1)).front();
  const std::uint8_t* p = &px[4 * ((y % kTileSize) * kTileSize + x % kTileSize)];
  return {p[0], p[1], p[2], p[3]};
}

TEST(VectorLayerTiles, ObjectsLandInTheirTilesAndAMoveRebuildsOnlyTheTilesItNames) {
  auto store = make_tile_store(nullptr, 8);
  const std::uint32_t w = 600, h = 300;
  const GridSize grid = grid_size_for_canvas(w, h);
  Layer layer;
  layer.tiles.assign(grid.tile_count, nullptr);
  layer.occupancy = tile_occupancy(layer.tiles, grid.tiles_across);
  auto content = std::make_shared<GraphicContent>();
  // The second square spans y 270 to 310 on a canvas 300 high, so its lower part is cut off.
  content->nodes = {make_vector_node(square(1, 10, 10, 20)), make_vector_node(square(2, 520, 270, 40))};
  layer.graphic = content;

  // Without a region every cell is rebuilt and named in the result, including those that end up
  // empty.
  auto cells = render_vector_layer_tiles(layer, store, w, h, std::nullopt);
  EXPECT_EQ(cells.size(), grid.tile_count);
  EXPECT_EQ(pixel(layer, grid.tiles_across, 20, 20), (std::array<std::uint8_t, 4>{0, 128, 255, 255}));
  EXPECT_EQ(pixel(layer, grid.tiles_across, 540, 290)[3], 255) << "an object cut by the canvas edge";
  EXPECT_FALSE(layer.tiles[1]) << "a cell without a visible pixel stays empty";

  TileRef untouched = layer.tiles[5];
  ASSERT_TRUE(untouched);
  // The move is made on a copy of the node list and put into new content, so the layer has to be
  // given that content before it is rendered again.
  VectorNodeList nodes = content->nodes;
  translate_node_by_id(nodes, 1, 300, 0);
  auto moved = std::make_shared<GraphicContent>(*content);
  moved->nodes = nodes;
  layer.graphic = moved;
  // The region must cover both where the square was (x 10 to 30) and where it went (310 to 330).
  // With only the new place, tile 0 would keep the old pixels.
  cells = render_vector_layer_tiles(layer, store, w, h, std::array<float, 4>{10, 10, 330, 30});
  EXPECT_EQ(cells, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_FALSE(layer.tiles[0]);
  EXPECT_EQ(pixel(layer, grid.tiles_across, 320, 20)[3], 255);
  EXPECT_EQ(layer.tiles[5], untouched) << "tiles outside the region keep their pixels";
  // A region wholly outside the canvas touches no cell, so nothing is rebuilt.
  EXPECT_TRUE(render_vector_layer_tiles(layer, store, w, h, std::array<float, 4>{-50, -50, -1, -1}).empty());
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The commit takes the layer's index, not its id: the layer here has id 4 and is addressed as 0.
// Each successful commit adds one undo step.
TEST(VectorLayerTiles, CommittedArtworkIsOneUndoStepAndRedrawsWhereItChanged) {
  auto store = make_tile_store(nullptr, 8);
  const std::uint32_t w = 768, h = 256;
  DocumentLayers doc = one_empty_graphic_layer(w, h, 4);
  UndoHistory history;

  VectorNodeList first = {make_vector_node(square(1, 10, 10, 20)), make_vector_node(square(2, 600, 10, 20))};
  ASSERT_TRUE(commit_vector_artwork(doc, history, 0, first, store, w, h));
  EXPECT_TRUE(doc.layers[0].tiles[0]);
  EXPECT_TRUE(doc.layers[0].tiles[2]);
  // Holding the ref lets the second commit be checked for leaving this tile as it was.
  TileRef far = doc.layers[0].tiles[2];

  VectorNodeList moved = first;
  translate_node_by_id(moved, 1, 300, 0);
  ASSERT_TRUE(commit_vector_artwork(doc, history, 0, moved, store, w, h));
  EXPECT_FALSE(doc.layers[0].tiles[0]);
  EXPECT_TRUE(doc.layers[0].tiles[1]);
  EXPECT_EQ(doc.layers[0].tiles[2], far) << "the unmoved object's tile is not drawn again";
  EXPECT_EQ(history.undo.size(), 2u);
  // Index 5 names no layer in a document of one, so the commit reports false.
  EXPECT_FALSE(commit_vector_artwork(doc, history, 5, moved, store, w, h));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// What a commit draws again: grouping and ungrouping paint the same pixels and draw nothing;
// a restack draws the tiles of what it moved, so an overlap shows the new order; hiding clears
// what went.
TEST(VectorLayerTiles, ACommitDrawsOnlyTheEntriesThatCameWentOrChangedPlace) {
  auto store = make_tile_store(nullptr, 8);
  const std::uint32_t w = 768, h = 256;
  const GridSize grid = grid_size_for_canvas(w, h);
  DocumentLayers doc = one_empty_graphic_layer(w, h, 1);
  UndoHistory history;
  VectorObject red = square(1, 10, 10, 40);
  // Red covers 10 to 50 and blue 30 to 70 on both axes, so pixel (40, 40) lies in the overlap and
  // shows which of them is on top.
  red.appearance.rows[0].paint = SolidPaint{{255, 0, 0, 255}, std::nullopt, 1.0f};
  const VectorNodeList first = {make_vector_node(red), make_vector_node(square(2, 30, 30, 40)),
                                make_vector_node(square(3, 600, 10, 20))};
  ASSERT_TRUE(commit_vector_artwork(doc, history, 0, first, store, w, h));
  // Later comparisons are against these refs, so a tile redrawn with equal pixels would be told
  // apart from one not drawn at all.
  const std::vector<TileRef> drawn = doc.layers[0].tiles;
  EXPECT_EQ(pixel(doc.layers[0], grid.tiles_across, 40, 40)[2], 255) << "the blue square lies on top";

  VectorGroup group;
  group.id = 9;
  group.children = first;
  ASSERT_TRUE(commit_vector_artwork(doc, history, 0, {make_vector_node(group)}, store, w, h));
  EXPECT_EQ(doc.layers[0].tiles, drawn) << "a plain group paints as its members: nothing drawn again";
  ASSERT_TRUE(commit_vector_artwork(doc, history, 0, first, store, w, h));
  EXPECT_EQ(doc.layers[0].tiles, drawn);

  // The list runs from bottom to top: swapping the first two entries puts red above blue, while
  // the third keeps its place.
  const VectorNodeList restacked = {first[1], first[0], first[2]};
  ASSERT_TRUE(commit_vector_artwork(doc, history, 0, restacked, store, w, h));
  EXPECT_EQ(pixel(doc.layers[0], grid.tiles_across, 40, 40), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(doc.layers[0].tiles[2], drawn[2]) << "the far square did not move in the stack";

  VectorNodeList hidden = restacked;
  // The object is copied out of its node before being hidden, which leaves the node shared with
  // the earlier lists unchanged.
  VectorObject gone = *restacked[2]->object();
  gone.hidden = true;
  hidden[2] = make_vector_node(gone);
  ASSERT_TRUE(commit_vector_artwork(doc, history, 0, hidden, store, w, h));
  EXPECT_FALSE(doc.layers[0].tiles[2]) << "the hidden square's tile is drawn again, empty";
}

}  // namespace
}  // namespace quoril
