/*
 * Exercises folders in the layer list: visibility, masks, depth limits, moves, grouping, loading
 * and undo snapshots. Layers sit in one vector from bottom to top and membership is a folder id on
 * the layer, so an operation has to keep both the order and the links right. The fixture gives
 * layer i the id i, which lets ids_of show what moved where. Several refusals are checked by
 * comparing the revision or change stamp before and after.
 */
#include <gtest/gtest.h>

#include "document/doc_fixture.h"

namespace quoril {
namespace {

using testing::doc_with_layers;
using testing::ids_of;
using testing::put_in_folder;
using Ids = std::vector<std::uint64_t>;

TEST(FolderTree, EffectiveVisibility) {
  DocumentLayers doc = doc_with_layers(3);
  put_in_folder(doc, 0, std::nullopt, {});
  put_in_folder(doc, 1, 0, {1});
  doc.layers[2].folder = 42;  // a folder that does not exist hides nothing
  doc.folders[0].visible = false;
  // Folder 1 is visible but its parent, folder 0, is hidden, so the answer depends on the
  // ancestors too. An index past the last layer answers false.
  EXPECT_FALSE(layer_is_effectively_visible(doc, 1));
  EXPECT_TRUE(layer_is_effectively_visible(doc, 2));
  EXPECT_FALSE(layer_is_effectively_visible(doc, 9));
  doc.folders.erase(doc.folders.begin());
  // Erasing the node by hand leaves folder 1 pointing at a missing parent; pruning clears that
  // link.
  prune_folder_links(doc);
  EXPECT_TRUE(layer_is_effectively_visible(doc, 1));
}

TEST(FolderTree, MasksAndRemoval) {
  DocumentLayers doc = doc_with_layers(4);
  put_in_folder(doc, 0, std::nullopt, {1, 3});
  put_in_folder(doc, 1, 0, {2});
  auto rev = doc.revision;
  EXPECT_FALSE(replace_folder_mask(doc, 9, LayerMask{}));
  EXPECT_EQ(doc.revision, rev);
  // The return value is the mask that was replaced, so a successful first mask also answers empty,
  // just like the unknown folder 9 above.
  EXPECT_FALSE(replace_folder_mask(doc, 1, LayerMask{{}, false}));
  auto previous = replace_folder_mask(doc, 1, std::nullopt);
  ASSERT_TRUE(previous);
  EXPECT_FALSE(previous->enabled);
  replace_folder_mask(doc, 1, LayerMask{});
  // Nested folder 1 and its mask go with folder 0, while the layers keep their order and lose
  // their folder link.
  remove_folder_nodes(doc, 0);
  EXPECT_TRUE(doc.folders.empty());
  EXPECT_TRUE(doc.folder_masks.empty());
  EXPECT_EQ(ids_of(doc), (Ids{0, 1, 2, 3}));
  for (const auto& l : doc.layers) EXPECT_FALSE(l.folder);
}

TEST(FolderHelpers, DepthEndIndexDescendants) {
  DocumentLayers doc = doc_with_layers(6);
  put_in_folder(doc, 0, std::nullopt, {2, 3});
  put_in_folder(doc, 1, 0, {});
  put_in_folder(doc, 2, std::nullopt, {});
  put_in_folder(doc, 3, 77, {});
  EXPECT_EQ(folder_depth(doc.folders, 0), 0u);
  EXPECT_EQ(folder_depth(doc.folders, 3), 1u);
  // An empty folder has no layers to measure: at top level it ends past the whole list (6), and
  // inside folder 0 it ends where that folder does, one past layer 3 (4).
  EXPECT_EQ(folder_end_index(doc, 2), 6u);
  EXPECT_EQ(folder_end_index(doc, 1), 4u);
  EXPECT_EQ(descendant_folders(doc, 0), (Ids{1}));
}

TEST(FolderHelpers, MoveTooDeep) {
  DocumentLayers doc = doc_with_layers(1);
  for (std::uint64_t i = 0; i < 5; ++i) put_in_folder(doc, i, i ? std::optional<std::uint64_t>(i - 1) : std::nullopt, {});
  // Folder 10 with a subtree three levels below it.
  put_in_folder(doc, 10, std::nullopt, {});
  put_in_folder(doc, 11, 10, {});
  put_in_folder(doc, 12, 11, {});
  put_in_folder(doc, 13, 12, {});
  // The deepest folder of the moved subtree decides: with 10 at depth 5, folder 13 would be at 5 +
  // 3 = 8, which is too deep. Under folder 3 it ends at 4 + 3 = 7, which fits.
  auto under4 = folder_move_too_deep(doc, 10, 4);  // depth 4, new depth 5
  EXPECT_TRUE(under4.too_deep);
  EXPECT_EQ(under4.new_depth, 5u);
  EXPECT_FALSE(folder_move_too_deep(doc, 10, 3).too_deep);
  EXPECT_FALSE(folder_move_too_deep(doc, 13, std::nullopt).too_deep);
}

TEST(FolderHelpers, MergeTileLists) {
  QueuedTiles q = Ids{1, 2};
  merge_tile_lists(q, Ids{3, 4}, 4);
  EXPECT_EQ(q, (Ids{1, 2, 3, 4}));
  // A fifth tile passes the limit of 4, so the list is given up for an empty optional. Later
  // merges leave it empty, and merging an empty optional into a list empties that too.
  merge_tile_lists(q, Ids{5}, 4);
  EXPECT_FALSE(q);
  merge_tile_lists(q, Ids{1}, 4);
  EXPECT_FALSE(q);
  QueuedTiles list = Ids{1};
  merge_tile_lists(list, std::nullopt, 4);
  EXPECT_FALSE(list);
}

TEST(TreeMoves, MoveLayerTo) {
  struct Case {
    std::size_t count;
    std::uint64_t from, target;
    std::uint8_t above;
    std::uint64_t lands;
  };
  // In the second case layer 3 is sent below layer 0 but lands at 1, since the bottom layer keeps
  // its place. In the third, above 4 means slot 5, which becomes 4 once layer 1 is taken out from
  // beneath.
  for (const auto& c : std::vector<Case>{{6, 3, 1, 0, 1}, {6, 3, 0, 0, 1}, {6, 1, 4, 1, 4}}) {
    DocumentLayers doc = doc_with_layers(c.count);
    EXPECT_TRUE(move_layer_to(doc, c.from, c.target, c.above));
    EXPECT_EQ(doc.layers[c.lands].id, c.from);
    EXPECT_EQ(doc.active_layer, c.lands);
  }
  DocumentLayers doc = doc_with_layers(4);
  auto rev = doc.revision;
  EXPECT_FALSE(move_layer_to(doc, 2, 1, 1));  // ends where it started
  // The false result reports an unchanged order, yet the revision still goes up by one.
  EXPECT_EQ(doc.revision, rev + 1);
  EXPECT_FALSE(move_layer_to(doc, 0, 2, 0));
}

TEST(TreeMoves, GroupSelectedLayers) {
  DocumentLayers doc = doc_with_layers(6);
  doc.selected_layers = {1, 4};
  auto id = group_into_new_folder(doc);
  ASSERT_TRUE(id);
  // The group gathers directly under its highest member: layer 1 is lifted to sit below 4, so the
  // folder covers indices 3 and 4.
  EXPECT_EQ(ids_of(doc), (Ids{0, 2, 3, 1, 4, 5}));
  EXPECT_EQ(doc.layers[3].folder, *id);
  EXPECT_EQ(doc.layers[4].folder, *id);
  EXPECT_EQ(doc.folders.back().name, "Group 1");

  DocumentLayers five = doc_with_layers(5);
  five.selected_layers = {0, 2, 3};
  // Layer 0 is selected but stays out of the folder as the bottom layer. The selection shrinks to
  // the two grouped layers, and the upper one becomes active.
  ASSERT_TRUE(group_into_new_folder(five));
  EXPECT_EQ(five.active_layer, 3u);
  EXPECT_EQ(five.selected_layers, (Ids{2, 3}));
  EXPECT_FALSE(five.layers[0].folder);
}

TEST(TreeMoves, GroupingRefusals) {
  DocumentLayers mixed = doc_with_layers(5);
  put_in_folder(mixed, 0, std::nullopt, {1});
  mixed.selected_layers = {1, 2};
  auto rev = mixed.revision;
  // Layer 1 is in folder 0 and layer 2 in none, so the new folder would have no single parent.
  EXPECT_FALSE(group_into_new_folder(mixed));
  EXPECT_EQ(mixed.revision, rev);

  // The last folder of the chain is at this depth and the group goes one deeper: 7 is accepted, 8
  // refused.
  for (std::uint64_t depth : {6u, 7u}) {
    DocumentLayers doc = doc_with_layers(3);
    for (std::uint64_t i = 0; i <= depth; ++i)
      put_in_folder(doc, i, i ? std::optional<std::uint64_t>(i - 1) : std::nullopt, {});
    doc.layers[1].folder = doc.layers[2].folder = depth;
    doc.selected_layers = {1, 2};
    EXPECT_EQ(group_into_new_folder(doc).has_value(), depth == 6) << depth;
  }
  DocumentLayers full = doc_with_layers(3);
  full.selected_layers = {1};
  full.next_folder_id = ~std::uint64_t{0};
  EXPECT_FALSE(group_into_new_folder(full));
}

TEST(TreeMoves, FolderBlocks) {
  // Layers 0..6; folder 0 holds 2..5 with sub-folder 1 holding 3..4.
  auto make = [] {
    DocumentLayers doc = doc_with_layers(7);
    put_in_folder(doc, 0, std::nullopt, {2, 5});
    put_in_folder(doc, 1, 0, {3, 4});
    return doc;
  };
  DocumentLayers doc = make();
  auto rev = doc.revision;
  // After the folder come whether a parent is given, that parent, the anchor layer and whether to
  // go above it.
  move_folder_block(doc, 0, true, 1, std::nullopt, 0);  // into its own sub-folder
  move_folder_block(doc, 0, false, 0, 3, 1);             // onto an anchor inside the block
  EXPECT_EQ(doc.revision, rev);
  EXPECT_EQ(ids_of(doc), (Ids{0, 1, 2, 3, 4, 5, 6}));

  move_folder_block(doc, 1, false, 0, 1, 0);  // sub-folder out, below layer 1
  EXPECT_EQ(ids_of(doc), (Ids{0, 3, 4, 1, 2, 5, 6}));
  EXPECT_FALSE(find_folder(doc, 1)->parent);

  DocumentLayers bottom = make();
  // With layers 0 and 1 added, the block reaches the bottom of the list, and the move leaves the
  // revision alone.
  bottom.layers[0].folder = 0;
  bottom.layers[1].folder = 0;
  rev = bottom.revision;
  move_folder_block(bottom, 0, false, 0, std::nullopt, 0);
  EXPECT_EQ(bottom.revision, rev);

  DocumentLayers below = make();
  move_folder_block(below, 1, false, 0, 0, 0);  // anchor at the bottom layer: lands at 1
  EXPECT_EQ(ids_of(below), (Ids{0, 3, 4, 1, 2, 5, 6}));
}

TEST(TreeMoves, SetsOfLayers) {
  DocumentLayers doc = doc_with_layers(7);
  put_in_folder(doc, 0, std::nullopt, {2, 5});
  put_in_folder(doc, 1, 0, {3, 4});
  // Layers are named by id here, not by index. Layer 3 lands above the whole block of the
  // outermost folder, between 5 and 6, and not merely above sub-folder 1.
  EXPECT_TRUE(move_layers_into_folder(doc, {3}, 3, false, 0));  // out of a nested folder
  EXPECT_EQ(ids_of(doc), (Ids{0, 1, 2, 4, 5, 3, 6}));
  EXPECT_FALSE(doc.layers[5].folder);

  // The set is given as 6, 1 but goes in as 1, 6, its order in the document, on top of folder 1's
  // block. Repeating the call finds both there already and answers false.
  EXPECT_TRUE(move_layers_into_folder(doc, {6, 1}, 6, true, 1));
  EXPECT_EQ(doc.layers[doc.active_layer].id, 6u);
  EXPECT_EQ(ids_of(doc), (Ids{0, 2, 4, 1, 6, 5, 3}));
  EXPECT_FALSE(move_layers_into_folder(doc, {6, 1}, 6, true, 1));
  EXPECT_FALSE(move_layers_into_folder(doc, {0}, 0, true, 1));

  DocumentLayers flat = doc_with_layers(5);
  put_in_folder(flat, 0, std::nullopt, {1, 2});
  // Layer 3 offers no folder block to land above, so layer 1 goes to the top of the list.
  EXPECT_TRUE(move_layers_into_folder(flat, {1}, 3, false, 0));  // active in no folder
  EXPECT_EQ(ids_of(flat), (Ids{0, 2, 3, 4, 1}));

  DocumentLayers next = doc_with_layers(5);
  put_in_folder(next, 0, std::nullopt, {1});
  EXPECT_TRUE(move_layers_next_to(next, {3, 4}, 4, 0, 0));
  EXPECT_EQ(ids_of(next), (Ids{0, 3, 4, 1, 2}));
  EXPECT_FALSE(move_layers_next_to(next, {3}, 3, 3, 0));
  // Layer 2 goes under layer 1 and joins its folder: the anchor decides membership as well as
  // position.
  EXPECT_TRUE(move_layers_next_to(next, {2}, 2, 1, 0));
  EXPECT_EQ(next.layers[next.active_layer].folder, 0u);
}

TEST(Loading, FolderTreeRepairs) {
  // Active index 9 is past the six layers and is clamped to 5. The next id is the highest loaded
  // id, 9, plus one.
  DocumentLayers doc = *build_loaded_layers({make_layer(4, "a", 4), make_layer(7, "b", 4), make_layer(2, "c", 4),
                                             make_layer(9, "d", 4), make_layer(3, "e", 4), make_layer(5, "f", 4)},
                                            9, 512, 512);
  EXPECT_EQ(doc.next_layer_id, 10u);
  EXPECT_EQ(doc.active_layer, 5u);
  std::vector<LoadedFolder> records(4);
  records[0].id = 4;
  records[0].member_layers = {2, 3, 99};  // indices 2 and 5 around a foreign layer: split
  records[1].id = 9;
  records[1].member_layers = {9};        // index 3
  records[2].id = 6;
  records[2].parent = 8;
  records[3].id = 8;
  records[3].parent = 6;  // a loop
  // Folder 4 is dropped because layer 9, a member of folder 9, lies between its layers 2 and 3; id
  // 99 matches no layer. The loop is cut at folder 6, so 8 can stay inside it.
  ASSERT_TRUE(install_loaded_folder_tree(doc, records));
  EXPECT_EQ(doc.next_folder_id, 10u);
  EXPECT_FALSE(find_folder(doc, 4));
  EXPECT_FALSE(doc.layers[2].folder);
  EXPECT_EQ(doc.layers[3].folder, 9u);
  EXPECT_FALSE(find_folder(doc, 6)->parent);
  EXPECT_EQ(find_folder(doc, 8)->parent, 6u);

  // A folder that names itself as its parent is its own first ancestor: it becomes top
  // level, so an empty one still has a row at the top of the list.
  DocumentLayers own = *build_loaded_layers({make_layer(1, "a", 1)}, 0, 256, 256);
  std::vector<LoadedFolder> self(1);
  self[0].id = 3;
  self[0].parent = 3;
  ASSERT_TRUE(install_loaded_folder_tree(own, self));
  EXPECT_FALSE(find_folder(own, 3)->parent);

  std::vector<LoadedFolder> bad(1);
  bad[0].id = ~std::uint64_t{0};
  auto stamp = doc.change_stamp;
  // A refused load changes nothing: the stamp stays and folder 9 from the earlier load is still
  // there.
  auto refused = install_loaded_folder_tree(doc, bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(doc.change_stamp, stamp);
  EXPECT_TRUE(find_folder(doc, 9));
}

TEST(Loading, IdsThatLeaveNoNextIdAreRefused) {
  constexpr std::uint64_t kLast = ~std::uint64_t{0};
  // The next id is the highest one plus one, which would wrap to 0 here. An id one lower is
  // accepted and leaves the largest value as the next id.
  auto layers = build_loaded_layers({make_layer(1, "a", 1), make_layer(kLast, "b", 1)}, 0, 256, 256);
  ASSERT_FALSE(layers);
  EXPECT_EQ(layers.error(), "file has a layer id of 18446744073709551615, above the largest "
                            "allowed id 18446744073709551614");
  auto highest = build_loaded_layers({make_layer(kLast - 1, "a", 1)}, 0, 256, 256);
  ASSERT_TRUE(highest);
  EXPECT_EQ(highest->next_layer_id, kLast);

  std::vector<LoadedFolder> folders(1);
  folders[0].id = kLast;
  folders[0].member_layers = {kLast - 1};
  auto refused = install_loaded_folder_tree(*highest, std::move(folders));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "file has a folder id of 18446744073709551615, above the largest "
                             "allowed id 18446744073709551614");
  EXPECT_TRUE(highest->folders.empty());
  EXPECT_FALSE(highest->layers[0].folder.has_value());
}

TEST(Loading, SnapshotRestore) {
  auto store = make_tile_store(nullptr, 8);
  DocumentLayers doc = doc_with_layers(5);
  put_in_folder(doc, 0, std::nullopt, {1, 2});
  doc.folders[0].color_label = 1;
  doc.selected_layers = {1, 4};
  doc.active_layer = 4;
  auto snap = snapshot_layer_tree(doc, store, false);
  ASSERT_TRUE(snap);
  move_layers_into_folder(doc, {4}, 4, true, 0);
  doc.folders[0].color_label = 5;
  take_layer_at(doc, 4);  // the layer with id 3
  // Layer 4 leaves folder 0 again, but layer 3, taken after the snapshot, does not come back. That
  // puts layer 4 at index 3, and the selection ends as that layer alone.
  restore_layer_tree(doc, std::move(*snap));
  EXPECT_EQ(ids_of(doc), (Ids{0, 1, 2, 4}));
  EXPECT_FALSE(doc.layers[3].folder);
  EXPECT_EQ(doc.folders[0].color_label, 5);  // labels are not part of undo
  EXPECT_EQ(doc.active_layer, 3u);
  EXPECT_EQ(doc.selected_layers, (Ids{3}));

  // A fault recorded on the store makes the next snapshot fail with its message.
  record_tile_fault(*store, GpuTileError::readback("lost"));
  auto failed = snapshot_layer_tree(doc, store, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "GPU tile readback failed: lost");
}

TEST(Loading, ReplaceAllLayers) {
  DocumentLayers doc = doc_with_layers(3);
  std::vector<Layer> fresh;
  fresh.push_back(make_layer(10, "x", 4));
  fresh.push_back(make_layer(11, "y", 4));
  // Active index 7 is clamped to the last of the two new layers. The grid follows the new canvas:
  // 1024 x 300 needs 4 x 2 cells of 256 pixels, so 8 tiles.
  auto [old, old_active] = replace_all_layers(doc, std::move(fresh), 7, 1024, 300);
  EXPECT_EQ(old.size(), 3u);
  EXPECT_EQ(doc.tile_count, 8u);
  EXPECT_EQ(doc.active_layer, 1u);
  EXPECT_EQ(doc.layers[0].occupancy.tiles_across, 4u);
}

}  // namespace
}  // namespace quoril
