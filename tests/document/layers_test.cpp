/*
 * Covers how layers and folders are named, created, copied, selected and removed, and how broken
 * folder links are repaired. Selection and the active layer are stored as indices into the layer
 * vector, so an insert or removal has to shift them to keep naming the same layers, while ids stay
 * with their layer. Folder chains are followed through parent ids that may be missing or circular,
 * so the walks need a limit.
 */
#include <gtest/gtest.h>

#include "document/doc_fixture.h"

namespace quoril {
namespace {

using testing::doc_with_layers;
using testing::put_in_folder;

TEST(LayerNames, NextRasterAndGraphicNumbers) {
  struct Case {
    std::vector<std::string> names;
    std::string prefix;
    std::string expected;
  };
  // A name counts when the rest after the prefix is a number that fits 32 bits; a plus sign and
  // leading zeros are allowed, so +3 and 03 both read as 3 and give 4. No name in the third case
  // counts, so numbering starts at 1. Adding one to 4294967295 must not wrap to 0.
  for (const auto& c : std::vector<Case>{
           {{"Layer 1", "Layer 7", "Layer 007x"}, "Layer ", "Layer 8"},
           {{"Layer +3", "Layer 03"}, "Layer ", "Layer 4"},
           {{"Layer ", "Layer +", "Layer -4", "Layer 1a", "Layer 4294967296"}, "Layer ", "Layer 1"},
           {{"Layer 4294967295"}, "Layer ", "Layer 4294967296"},
           {{"Layer 2", "Paper"}, "Graphic ", "Graphic 1"},
       }) {
    DocumentLayers doc = doc_with_layers(c.names.size());
    for (std::size_t i = 0; i < c.names.size(); ++i) doc.layers[i].name = c.names[i];
    EXPECT_EQ(next_numbered_name(doc, c.prefix), c.expected) << c.names.front();
  }
}

TEST(LayerCreation, InsertRuleInsideNestedFolders) {
  DocumentLayers doc = doc_with_layers(8);
  put_in_folder(doc, 0, std::nullopt, {2, 6});  // A
  put_in_folder(doc, 1, 0, {3, 4, 5});          // B inside A
  doc.active_layer = 4;
  // Folder A spans indices 2 to 6. Staying in the folder keeps the requested 5; at top level the
  // slot moves to 7, past A's end, so the new layer does not split the folder.
  EXPECT_EQ(new_layer_insert_index(doc, 5, true), 5u);
  EXPECT_EQ(new_layer_insert_index(doc, 5, false), 7u);
  doc.new_layer_at_top_level = true;
  // The flag serves one layer: it overrides the requested 5 and is then cleared.
  std::uint64_t at = add_raster_layer(doc, 5);
  EXPECT_EQ(at, 7u);
  EXPECT_FALSE(doc.layers[7].folder);
  EXPECT_FALSE(doc.new_layer_at_top_level);
  EXPECT_EQ(doc.selected_layers, (std::vector<std::uint64_t>{7}));
  // Without the flag the new layer joins the active layer's folder where the caller asked.
  doc.active_layer = 4;
  at = add_raster_layer(doc, 5);
  EXPECT_EQ(at, 5u);
  EXPECT_EQ(doc.layers[5].folder, 1u);
  EXPECT_EQ(doc.layers[5].name, "Layer 2");
  EXPECT_EQ(doc.layers[8].name, "Layer 1");
}

TEST(LayerCreation, PaperGoesUnderEverythingAndKeepsSelection) {
  auto store = make_tile_store(nullptr, 8);
  DocumentLayers doc = doc_with_layers(3);
  doc.selected_layers = {1, 2};
  doc.active_layer = 2;
  // The paper takes index 0 and pushes the other layers up, so the selected and active indices
  // grow by one.
  insert_paper_layer(doc, store, LinearColor{1, 1, 1, 1});
  EXPECT_EQ(doc.layers[0].name, "Paper");
  EXPECT_EQ(doc.selected_layers, (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(doc.active_layer, 3u);
  EXPECT_EQ(doc.layers[0].occupancy.present, doc.tile_count);
}

TEST(LayerCreation, NewDocumentsAndGraphicLayers) {
  auto store = make_tile_store(nullptr, 8);
  // A width one pixel past 256 needs a second tile.
  DocumentLayers doc = build_new_document(store, 257, 256, PaperColor{});
  EXPECT_EQ(doc.tile_count, 2u);
  EXPECT_EQ(doc.layers.size(), 1u);
  EXPECT_EQ(doc.layers[0].id, 0u);
  EXPECT_EQ(doc.next_layer_id, 1u);
  EXPECT_EQ(doc.next_folder_id, 0u);
  EXPECT_TRUE(bottom_layer_is_opaque(doc));
  std::uint64_t g = add_graphic_layer(doc);
  EXPECT_EQ(doc.layers[g].name, "Graphic 1");
  ASSERT_TRUE(doc.layers[g].graphic);
  EXPECT_TRUE(doc.layers[g].graphic->nodes.empty());
  EXPECT_EQ(doc.layers[g].id, 1u);
}

TEST(LayerCreation, DuplicateCopiesAllButReference) {
  auto store = make_tile_store(nullptr, 8);
  DocumentLayers doc = doc_with_layers(3);
  doc.layers[1].reference = true;
  doc.layers[1].clone_source = CloneLink{2, 5, -5};
  doc.layers[1].opacity = 0.5f;
  doc.layers[1].tiles[0] = blank_tile(store);
  // The tile was set directly, so the occupancy has to be rebuilt to match.
  doc.layers[1].occupancy = tile_occupancy(doc.layers[1].tiles, doc.tiles_across);
  auto at = duplicate_layers(doc, store, 1, 2);
  ASSERT_TRUE(at);
  const Layer& copy = doc.layers[*at];
  EXPECT_EQ(copy.name, "L1 copy");
  EXPECT_FALSE(copy.reference);
  EXPECT_EQ(copy.clone_source, doc.layers[1].clone_source);
  EXPECT_EQ(copy.opacity, 0.5f);
  EXPECT_EQ(copy.occupancy.present, 1u);
  // The pointers must differ, or an edit to one layer's tile would show in the other.
  EXPECT_NE(copy.tiles[0], doc.layers[1].tiles[0]);
  EXPECT_EQ(copy.id, 3u);

  // With the store abandoned, duplication fails and leaves the layer list as it was.
  store->abandoned = true;
  auto before = testing::ids_of(doc);
  EXPECT_FALSE(duplicate_layers(doc, store, 1, 2));
  EXPECT_EQ(testing::ids_of(doc), before);
}

TEST(LayerCreation, FolderNamesCountAndIdsNeverWrap) {
  DocumentLayers doc = doc_with_layers(2);
  auto a = new_folder_node(doc);
  new_folder_node(doc);
  new_folder_node(doc);
  remove_folder_nodes(doc, *a);
  new_folder_node(doc);
  // The number is the folder count plus one, not the highest in use: two folders remain after the
  // removal, so this is Group 3, and a name may repeat where an id does not.
  EXPECT_EQ(doc.folders.back().name, "Group 3");
  // Handing out this id would wrap the next one to 0, so creation is refused and the revision
  // stays.
  doc.next_folder_id = ~std::uint64_t{0};
  auto rev = doc.revision;
  EXPECT_FALSE(new_folder_node(doc));
  EXPECT_EQ(doc.revision, rev);
}

TEST(LayerSelection, ToggleExtendTake) {
  DocumentLayers doc = doc_with_layers(6);
  select_single_layer(doc, 5);
  // Toggling off the sole selected layer has no effect, which keeps the selection from becoming
  // empty.
  toggle_layer_selection(doc, 5);
  EXPECT_EQ(doc.selected_layers, (std::vector<std::uint64_t>{5}));
  extend_layer_selection(doc, 2);
  EXPECT_EQ(doc.selected_layers, (std::vector<std::uint64_t>{2, 3, 4, 5}));
  EXPECT_EQ(doc.active_layer, 2u);
  // Layers 3, 4 and 5 stay selected, and the topmost of them becomes active.
  toggle_layer_selection(doc, 2);
  EXPECT_EQ(doc.active_layer, 5u);

  // Taking a layer below the active one keeps the same layer active.
  select_single_layer(doc, 4);
  auto taken = take_layer_at(doc, 1);
  ASSERT_TRUE(taken);
  EXPECT_EQ(active_layer(doc).id, 4u);
  // Taking the active top layer makes the new top active.
  select_single_layer(doc, 4);
  take_layer_at(doc, 4);
  EXPECT_EQ(doc.active_layer, 3u);

  DocumentLayers one = doc_with_layers(1);
  // The last layer cannot be taken, so the document keeps one.
  EXPECT_FALSE(take_layer_at(one, 0));
  EXPECT_EQ(one.layers.size(), 1u);
}

TEST(LayerFlags, ReferenceAndPlainAndBottom) {
  DocumentLayers doc = doc_with_layers(4);
  EXPECT_TRUE(set_reference_layer(doc, 1, true));
  // One layer at a time is the reference, so marking 3 clears 1. The result tells whether anything
  // changed: clearing through layer 0 answers true while 3 holds the flag, then false.
  EXPECT_TRUE(set_reference_layer(doc, 3, true));
  EXPECT_FALSE(doc.layers[1].reference);
  EXPECT_FALSE(set_reference_layer(doc, 3, true));
  EXPECT_TRUE(set_reference_layer(doc, 0, false));
  EXPECT_FALSE(set_reference_layer(doc, 0, false));

  Layer plain = make_layer(9, "x", 1);
  // A null placed image still leaves the layer plain, but a default clone link does not, because
  // its presence is what counts.
  plain.placed_image = std::shared_ptr<const PlacedImage>(nullptr);
  EXPECT_TRUE(layer_is_plain(plain));
  plain.clone_source = CloneLink{};
  EXPECT_FALSE(layer_is_plain(plain));

  auto store = make_tile_store(nullptr, 8);
  doc.layers[0] = make_filled_layer(store, 0, "Paper", doc.tile_count, LinearColor{1, 0, 0, 1});
  // An opacity just under 1 still passes and a hidden layer can be opaque, but one missing tile is
  // enough to fail.
  doc.layers[0].opacity = 0.9995f;
  doc.layers[0].visible = false;
  EXPECT_TRUE(bottom_layer_is_opaque(doc));
  EXPECT_FALSE(bottom_layer_is_empty(doc));
  doc.layers[0].tiles[2] = nullptr;
  EXPECT_FALSE(bottom_layer_is_opaque(doc));
  EXPECT_EQ(adjustment_channels(0), (std::vector<std::uint8_t>{18, 19, 20, 21, 22}));
  EXPECT_FALSE(adjustment_channels(1));
}

TEST(FolderChain, CutsCyclesAndLongChains) {
  DocumentLayers doc = doc_with_layers(1);
  put_in_folder(doc, 0, 0, {});
  EXPECT_EQ(folder_chain(doc.folders, 0), (std::vector<std::uint64_t>{}));
  doc.folders.clear();
  for (std::uint64_t i = 0; i < 12; ++i) put_in_folder(doc, i, i + 1, {});
  // The chain lists ancestors from the nearest up, without the starting folder, and stops after
  // eight: 1 to 8.
  auto chain = folder_chain(doc.folders, 0);
  EXPECT_EQ(chain.size(), 8u);
  EXPECT_EQ(chain.back(), 8u);
  doc.folders.clear();
  put_in_folder(doc, 1, 2, {});
  put_in_folder(doc, 2, 1, {});
  // A loop of two is followed until it returns to the start, which is listed last, so the depth is
  // 2. The self-parented folder above gives an empty chain instead.
  EXPECT_EQ(folder_chain(doc.folders, 1), (std::vector<std::uint64_t>{2, 1}));
  EXPECT_EQ(folder_depth(doc.folders, 1), 2u);
}

TEST(FolderRepair, LinksToMissingFoldersAreCleared) {
  DocumentLayers doc = doc_with_layers(4);
  put_in_folder(doc, 3, std::nullopt, {1, 2});
  put_in_folder(doc, 4, 9, {3});
  doc.folder_masks[3] = LayerMask{};
  doc.folder_masks[7] = LayerMask{};
  // Folder 4 loses its link to the missing parent 9, and the mask kept for 7, which has no node,
  // is dropped.
  prune_folder_links(doc);
  EXPECT_FALSE(doc.folders[1].parent);
  EXPECT_EQ(doc.folder_masks.size(), 1u);
  // Once the last folder is gone no stale link remains to capture layers into a new folder
  // that reuses the id.
  remove_folder_nodes(doc, 3);
  // Folder 3 is already gone, so this link is stale; removing folder 4 has to clear it too.
  doc.layers[1].folder = 3;
  remove_folder_nodes(doc, 4);
  EXPECT_TRUE(doc.folders.empty());
  for (const auto& l : doc.layers) EXPECT_FALSE(l.folder);
  EXPECT_TRUE(doc.folder_masks.empty());
}

}  // namespace
}  // namespace quoril
