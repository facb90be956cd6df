// The cells an undo or redo changed, counted from a look at the layers' tiles before it: what
// decides whether the step shows its edited picture whole at once through a coarse picture.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/app_fixture.h"
#include "app/canvas/large_edit.h"
#include "document/layers.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"

namespace quoril {
namespace {

// Each case builds the same small document, looks at its tiles, applies one step in place and
// compares the count with the cells that step touched. The count is of distinct grid cells, not of
// tiles: a cell changed in several layers or masks counts once, so the result stays within the 12
// cells unless the grid itself changes.
TEST(LargeEdit, CellsChangedCountWhatAStepDidToTheLayersTiles) {
  const auto store = make_tile_store(nullptr, 4);
  // Each call gives a tile of the same colour, so the cases that put one over another expect a
  // change because the tile was replaced, not because its pixels differ.
  const auto tile = [&] { return *tile_from_packed(store, test::solid_tile_blob(10, 20, 30)); };
  // Two layers over 12 cells: the lower one full, the upper one on its first 4, its mask on 2.
  // The upper layer is in folder 9, itself in folder 8; folder 9 has a mask on cell 0.
  const auto document = [&] {
    DocumentLayers doc;
    doc.tile_count = 12;
    doc.tiles_across = 4;
    for (std::uint64_t id : {1, 2}) {
      Layer layer;
      layer.id = id;
      layer.tiles.resize(12);
      for (std::uint64_t i = 0; i < (id == 1 ? 12u : 4u); ++i) layer.tiles[i] = tile();
      doc.layers.push_back(std::move(layer));
    }
    doc.layers[1].mask.emplace();
    doc.layers[1].mask->tiles.resize(12);
    doc.layers[1].mask->tiles[0] = tile();
    doc.layers[1].mask->tiles[1] = tile();
    doc.folders.push_back({.id = 8});
    doc.folders.push_back({.id = 9, .parent = 8});
    doc.layers[1].folder = 9;
    // Turning this mask off is expected to count the 4 cells of the layer inside the folder, not
    // just cell 0 where the mask has a tile. A new mask tile on cell 5 counts as 1 even though the
    // upper layer has nothing there.
    LayerMask& folder_mask = doc.folder_masks[9];
    folder_mask.tiles.resize(12);
    folder_mask.tiles[0] = tile();
    return doc;
  };
  // A change to a property of a layer or folder counts the cells with tiles under it: 4 for the
  // upper layer or either folder. A new canvas size counts the whole new grid, 20, although the
  // tile lists still hold 12.
  struct Case {
    const char* step;
    std::function<void(DocumentLayers&)> apply;
    std::uint64_t changed;
  };
  const Case cases[] = {
      {"nothing", [](DocumentLayers&) {}, 0},
      {"one tile painted", [&](DocumentLayers& d) { d.layers[0].tiles[7] = tile(); }, 1},
      {"a tile cleared", [&](DocumentLayers& d) { d.layers[1].tiles[2] = nullptr; }, 1},
      {"a mask tile", [&](DocumentLayers& d) { d.layers[1].mask->tiles[1] = tile(); }, 1},
      {"the whole lower layer filtered",
       [&](DocumentLayers& d) {
         for (auto& t : d.layers[0].tiles) t = tile();
       },
       12},
      {"the upper layer hidden", [](DocumentLayers& d) { d.layers[1].visible = false; }, 4},
      {"the upper layer's opacity", [](DocumentLayers& d) { d.layers[1].opacity = 0.5f; }, 4},
      {"the upper layer's mode", [](DocumentLayers& d) { d.layers[1].blend_mode = BlendMode::Multiply; }, 4},
      {"the upper layer removed", [](DocumentLayers& d) { d.layers.pop_back(); }, 4},
      {"the two layers swapped", [](DocumentLayers& d) { std::swap(d.layers[0], d.layers[1]); }, 12},
      {"a layer added on 3 cells",
       [&](DocumentLayers& d) {
         Layer added;
         added.id = 3;
         added.tiles.resize(12);
         // The lower layer already has tiles on these cells; only the added layer's own 3 count.
         for (std::uint64_t i : {5, 6, 11}) added.tiles[i] = tile();
         d.layers.push_back(std::move(added));
       },
       3},
      {"another canvas size", [](DocumentLayers& d) { d.tile_count = 20; }, 20},
      {"the folder's opacity", [](DocumentLayers& d) { d.folders[1].opacity = 0.5f; }, 4},
      {"the folder's mode", [](DocumentLayers& d) { d.folders[1].blend_mode = BlendMode::Screen; }, 4},
      {"the folder's Fill", [](DocumentLayers& d) { d.folders[1].fill = 0.5f; }, 4},
      {"the outer folder hidden", [](DocumentLayers& d) { d.folders[0].visible = false; }, 4},
      {"the folder's mask turned off", [](DocumentLayers& d) { d.folder_masks[9].enabled = false; }, 4},
      {"a folder mask tile", [&](DocumentLayers& d) { d.folder_masks[9].tiles[5] = tile(); }, 1},
      {"the lower layer moved into the folder", [](DocumentLayers& d) { d.layers[0].folder = 9; }, 12},
      {"the folder taken out of the outer one", [](DocumentLayers& d) { d.folders[1].parent.reset(); }, 4},
      {"the folder ungrouped",
       [](DocumentLayers& d) {
         // Folder 9 is the last in the list, so folder 8 stays. Its mask and the layer's reference
         // go with it, and the overlap on cell 0 still leaves 4 cells.
         d.folders.pop_back();
         d.folder_masks.clear();
         d.layers[1].folder.reset();
       },
       4},
      {"an empty folder added", [](DocumentLayers& d) { d.folders.push_back({.id = 10}); }, 0},
  };
  for (const Case& c : cases) {
    // A fresh document for each case, or the changes of earlier steps would carry over into later
    // ones.
    DocumentLayers doc = document();
    const TilesLook before = look_at_tiles(doc);
    c.apply(doc);
    EXPECT_EQ(cells_changed_since(before, doc), c.changed) << c.step;
  }
}

}  // namespace
}  // namespace quoril
