#include <gtest/gtest.h>

#include "edit/undo_entry.h"

namespace quoril {
namespace {

UndoEntry aids(bool ruler, bool guides, bool centre) {
  ViewAidsEntry e;
  if (ruler) e.aids.ruler_changes.push_back(WholeRulerChange{3, nullptr});
  if (guides) e.aids.guides = std::vector<Guide>{};
  if (centre) e.aids.symmetry_centre = std::array<float, 2>{1, 2};
  return e;
}

UndoEntry group(std::vector<UndoEntry> entries) { return GroupEntry{std::move(entries)}; }

std::vector<UndoEntry> list(auto&&... e) {
  std::vector<UndoEntry> v;
  (v.push_back(std::move(e)), ...);
  return v;
}

TEST(UndoClassification, Table) {
  struct Case {
    const char* name;
    UndoEntry entry;
    bool changes, aids_only, has_aids, channels;
  };
  std::vector<Case> cases;
  cases.push_back({"empty group", group({}), false, false, false, false});
  cases.push_back({"aids + tiles", group(list(aids(false, false, true), LayerTilesEntry{{}, {}, 1})), true, false, true, false});
  cases.push_back({"centre only", aids(false, false, true), false, true, true, false});
  cases.push_back({"ruler", aids(true, false, false), true, true, true, false});
  cases.push_back({"guides", aids(false, true, false), true, true, true, false});
  cases.push_back({"nested", group(list(group(list(aids(false, false, true))))), false, true, true, false});
  cases.push_back({"channel", SelectionChannelsEntry{}, true, false, false, true});
  cases.push_back({"nested resize", group(list(group(list(CanvasResizeEntry{})))), true, false, false, true});
  cases.push_back({"adjustment", AdjustmentParamsEntry{5, nullptr, 1}, true, false, false, false});
  for (const auto& c : cases) {
    EXPECT_EQ(undo_entry_changes_document(c.entry), c.changes) << c.name;
    EXPECT_EQ(undo_entry_is_view_aids_only(c.entry), c.aids_only) << c.name;
    EXPECT_EQ(undo_entry_has_view_aids_change(c.entry), c.has_aids) << c.name;
    EXPECT_EQ(undo_entry_touches_channels(c.entry), c.channels) << c.name;
  }
}

TEST(UndoEntryMeasures, SizesFramesAndLayers) {
  EXPECT_EQ(undo_entry_size(group({})), 0u);
  EXPECT_FALSE(undo_entry_target_frame(group({})));
  LayerTilesEntry absent{{TileSnapshot{1, std::nullopt}}, 4, 9};
  EXPECT_EQ(undo_entry_size(UndoEntry(std::move(absent))), 0u);
  UndoEntry tiles = LayerTilesEntry{{TileSnapshot{1, TileBlob(100)}, TileSnapshot{2, TileBlob(50)}}, 4, 9};
  EXPECT_EQ(undo_entry_size(tiles), 150u);
  UndoEntry g = group(list(HeldCelSplitEntry{1, 7}, std::move(tiles)));
  EXPECT_EQ(undo_entry_target_frame(g), 7u);
  EXPECT_TRUE(undo_entry_touches_layer(g, 9));
  EXPECT_FALSE(undo_entry_touches_layer(g, 1));
  EXPECT_EQ(undo_entry_size(g), 214u);
  EXPECT_EQ(undo_entry_tag(AdjustmentParamsEntry{17, nullptr, 0}), 17);
  EXPECT_EQ(undo_entry_tag(g), 39);
  EXPECT_TRUE(undo_entry_clears_redo_in_group(group(list(LayerTilesEntry{}, LayerAddedEntry{}))));
  EXPECT_FALSE(undo_entry_clears_redo_in_group(group(list(LayerTilesEntry{}, SelectionMaskChangeEntry{}))));
}

}  // namespace
}  // namespace quoril
