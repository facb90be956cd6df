#include <gtest/gtest.h>

#include "edit/undo_history.h"

namespace quoril {
namespace {

// An entry whose size estimate is `mib` MiB without holding that memory: a canvas-resize
// entry counts the packed bytes of its stored layers' tiles, and these tiles all share one
// buffer of 262,144 bytes (never decoded).
UndoEntry sized_entry(std::uint64_t mib) {
  static const std::shared_ptr<TileStore> store = make_tile_store(nullptr, 8);
  static const SharedBytes quarter(std::vector<std::uint8_t>(1048576 / 4, 0));
  auto state = std::make_unique<CanvasResizeState>();
  Layer l;
  for (std::uint64_t i = 0; i < mib * 4; ++i) l.tiles.push_back(std::make_shared<Tile>(store, quarter));
  state->layers.push_back(std::move(l));
  return CanvasResizeEntry{std::move(state)};
}

UndoEntry stroke(std::uint64_t layer = 1) { return LayerTilesEntry{{}, std::nullopt, layer}; }
UndoEntry aids_only() {
  ViewAidsEntry e;
  e.aids.eye_level = 3.0f;
  return e;
}

TEST(UndoHistory, EntryCapKeepsTheNewest256AndMovesTheSavedPosition) {
  UndoHistory h;
  for (std::uint64_t i = 0; i < 256; ++i) push_undo_entry(h, stroke(i));
  h.saved_position = 3;
  push_undo_entry(h, stroke(256));
  EXPECT_EQ(h.undo.size(), 256u);
  EXPECT_EQ(h.undo.front().as<LayerTilesEntry>()->layer_id, 1u);
  EXPECT_EQ(h.saved_position, 2u);
  EXPECT_FALSE(h.saved_state_lost);

  h.saved_position = 0;
  push_undo_entry(h, stroke(257));
  EXPECT_TRUE(h.saved_state_lost);
  EXPECT_TRUE(has_unsaved_changes(h));
  EXPECT_EQ(take_dropped_undo_steps(h), 0u);  // the entry cap's routine trim is not told
}

constexpr std::uint64_t kResizeFixedBytes = 240;

TEST(UndoHistory, ByteCap) {
  UndoHistory h;
  push_undo_entry(h, sized_entry(200));
  EXPECT_EQ(h.undo.size(), 1u);  // one entry over the cap stays
  EXPECT_EQ(h.undo_bytes, 200u * 1048576 + kResizeFixedBytes);
  push_undo_entry(h, sized_entry(1));
  EXPECT_EQ(h.undo.size(), 1u);  // the second push trims the first
  EXPECT_EQ(h.undo_bytes, 1048576u + kResizeFixedBytes);
  push_undo_entry(h, sized_entry(63));
  push_undo_entry(h, sized_entry(63));
  EXPECT_EQ(h.undo.size(), 3u);  // 127 MiB and a little: under the cap
  push_undo_entry(h, sized_entry(1));
  EXPECT_EQ(h.undo.size(), 3u);
  EXPECT_EQ(h.undo_bytes, 127u * 1048576 + 3 * kResizeFixedBytes);
  // Each step dropped for memory is told once.
  EXPECT_EQ(take_dropped_undo_steps(h), 2u);
  EXPECT_EQ(take_dropped_undo_steps(h), 0u);
}

TEST(UndoHistory, GroupsNestAndEmptyGroupsVanish) {
  UndoHistory h;
  begin_undo_group(h);
  end_undo_group(h);
  EXPECT_TRUE(h.undo.empty());
  begin_undo_group(h);
  begin_undo_group(h);
  push_undo_entry(h, stroke());
  end_undo_group(h);
  push_undo_entry(h, stroke());
  EXPECT_TRUE(h.undo.empty());
  EXPECT_EQ(h.undo_bytes, 0u);
  EXPECT_TRUE(has_unsaved_changes(h));  // an open group with a document change
  end_undo_group(h);
  ASSERT_EQ(h.undo.size(), 1u);
  EXPECT_EQ(h.undo.back().as<GroupEntry>()->entries.size(), 2u);
  EXPECT_EQ(h.group_depth, 0u);
}

TEST(UndoHistory, RedoClearingInsideGroups) {
  UndoHistory h;
  h.redo.push_back(stroke());
  begin_undo_group(h);
  push_undo_entry(h, stroke());
  EXPECT_EQ(h.redo.size(), 1u);  // pixel entries wait for the group
  push_undo_entry(h, LayerAddedEntry{1, 5});
  EXPECT_TRUE(h.redo.empty());
  end_undo_group(h);
}

TEST(UndoHistory, SavedStateAcrossUndoAndViewAids) {
  UndoHistory h;
  push_undo_entry(h, stroke());
  push_undo_entry(h, stroke());
  mark_history_saved(h);
  EXPECT_FALSE(has_unsaved_changes(h));
  push_undo_entry(h, aids_only());
  EXPECT_FALSE(has_unsaved_changes(h));  // view aids never unsave
  // Undo two strokes by moving them across, then a new edit drops the saved state.
  h.undo.pop_back();
  h.redo.push_back(std::move(h.undo.back()));
  h.undo.pop_back();
  h.redo.push_back(std::move(h.undo.back()));
  h.undo.pop_back();
  EXPECT_TRUE(has_unsaved_changes(h));
  push_undo_entry(h, aids_only());
  EXPECT_TRUE(h.redo.empty());
  EXPECT_TRUE(h.saved_state_lost);
}

// A change made outside undo (a drag continuing its first snapshot) leaves the document
// unsaved even back at the saved position, and keeps what can be redone.
TEST(UndoHistory, ChangesOutsideUndoKeepTheRedoList) {
  UndoHistory h;
  push_undo_entry(h, stroke());
  mark_history_saved(h);
  push_undo_entry(h, stroke());
  h.redo.push_back(std::move(h.undo.back()));
  h.undo.pop_back();
  EXPECT_FALSE(has_unsaved_changes(h));
  const auto counter = h.change_counter;
  mark_document_changed_outside_undo(h);
  EXPECT_EQ(h.change_counter, counter + 1);
  EXPECT_EQ(h.redo.size(), 1u);
  EXPECT_TRUE(has_unsaved_changes(h));
  record_change_without_undo(h);
  EXPECT_TRUE(h.redo.empty());
}

TEST(UndoHistory, MergeWindows) {
  UndoHistory h;
  LayerPropertiesEntry props{LayerProps{}, 4};
  push_property_undo(h, props, true);
  push_property_undo(h, props, true);
  EXPECT_EQ(h.undo.size(), 1u);
  EXPECT_EQ(h.change_counter, 2u);
  push_property_undo(h, LayerPropertiesEntry{LayerProps{}, 5}, true);
  EXPECT_EQ(h.undo.size(), 2u);
  begin_undo_group(h);
  end_undo_group(h);
  push_property_undo(h, LayerPropertiesEntry{LayerProps{}, 5}, true);
  EXPECT_EQ(h.undo.size(), 3u);

  push_clone_link_undo(h, 7, std::nullopt);
  auto counter = h.change_counter;
  push_clone_link_undo(h, 7, CloneLink{});
  EXPECT_EQ(h.undo.size(), 4u);
  EXPECT_EQ(h.change_counter, counter);  // a skipped clone-link push counts nothing
}

TEST(UndoHistory, AnOpenGroupIsOneUnitUntilItCloses) {
  UndoHistory h;
  push_undo_entry(h, stroke());
  begin_undo_group(h);
  for (int i = 0; i < 3; ++i) push_undo_entry(h, sized_entry(100));
  // Neither counted nor trimmed nor split while it collects.
  EXPECT_EQ(h.open_group->size(), 3u);
  EXPECT_EQ(h.undo.size(), 1u);
  EXPECT_EQ(h.undo_bytes, 0u);
  end_undo_group(h);
  // Counted as a whole once pushed: over the cap it stays as the only entry.
  ASSERT_EQ(h.undo.size(), 1u);
  EXPECT_EQ(h.undo.back().as<GroupEntry>()->entries.size(), 3u);
  EXPECT_EQ(h.undo_bytes, 3 * (100u * 1048576 + kResizeFixedBytes));
  push_undo_entry(h, stroke());
  EXPECT_EQ(h.undo.size(), 1u);  // the next push trims it like any entry
  EXPECT_EQ(h.undo_bytes, 0u);
}

TEST(UndoHistory, FoldIntoTheNewestEntryThatTouchesTheLayer) {
  UndoHistory h;
  push_undo_entry(h, stroke(3));
  fold_layer_properties_undo(h, LayerPropertiesEntry{LayerProps{}, 3});
  ASSERT_EQ(h.undo.size(), 1u);
  EXPECT_EQ(h.undo.back().as<GroupEntry>()->entries.size(), 2u);
  fold_layer_properties_undo(h, LayerPropertiesEntry{LayerProps{}, 9});
  EXPECT_EQ(h.undo.size(), 2u);
}

TEST(UndoHistory, RedoListKeepsAtLeastOneEntry) {
  UndoHistory h;
  push_redo_entry(h, sized_entry(100));
  push_redo_entry(h, sized_entry(100));
  EXPECT_EQ(h.redo.size(), 1u);
  EXPECT_EQ(h.redo_bytes, 100u * 1048576 + kResizeFixedBytes);
}

}  // namespace
}  // namespace quoril
