/*
 * Checks how undo entries are classified, measured and searched for the shared records they refer
 * to. The tests build entries in memory and hand them straight to the query functions, with no
 * document or history behind them. Small builders assemble view-aids entries and nested groups,
 * since the queries have to look through any nesting. Table rows carry a name that shows up in a
 * failure.
 */
#include <gtest/gtest.h>

#include "edit/undo_entry.h"
#include "edit/undo_references.h"

#include <memory>

namespace quoril {
namespace {

UndoEntry aids(bool ruler, bool guides, bool centre) {
  ViewAidsEntry e;
  if (ruler) e.aids.ruler_changes.push_back(WholeRulerChange{3, nullptr});
  // An engaged but empty list still counts as a guides change, as the table's guides row expects.
  if (guides) e.aids.guides = std::vector<Guide>{};
  if (centre) e.aids.symmetry_centre = std::array<float, 2>{1, 2};
  return e;
}

UndoEntry group(std::vector<UndoEntry> entries) { return GroupEntry{std::move(entries)}; }

// Entries can own a unique_ptr, as a removed layer's does, so they cannot come from a braced
// initializer list, which copies its elements. The fold moves each argument into the vector in
// order, lvalues included.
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
  // The flags follow the struct's order: changes, aids_only, has_aids, channels. An empty group is
  // not aids-only, although it has no member that speaks against it.
  cases.push_back({"empty group", group({}), false, false, false, false});
  cases.push_back({"aids + tiles", group(list(aids(false, false, true), LayerTilesEntry{{}, {}, 1})), true, false, true, false});
  // Moving only the symmetry centre is a view-aids change that leaves the document unchanged,
  // while a ruler or guides change counts as both.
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
  // 100 + 50 bytes of blobs. This has to be checked before the entry is moved into the group
  // below.
  EXPECT_EQ(undo_entry_size(tiles), 150u);
  UndoEntry g = group(list(HeldCelSplitEntry{1, 7}, std::move(tiles)));
  // The group reports frame 7 from the split, its first member, and not the 4 of the tiles after
  // it.
  EXPECT_EQ(undo_entry_target_frame(g), 7u);
  EXPECT_TRUE(undo_entry_touches_layer(g, 9));
  EXPECT_FALSE(undo_entry_touches_layer(g, 1));
  // The tiles bring 150 bytes and the split the other 64; a group adds nothing of its own, as the
  // empty one shows.
  EXPECT_EQ(undo_entry_size(g), 214u);
  EXPECT_EQ(undo_entry_tag(AdjustmentParamsEntry{17, nullptr, 0}), 17);
  EXPECT_EQ(undo_entry_tag(g), 39);
  EXPECT_TRUE(undo_entry_clears_redo_in_group(group(list(LayerTilesEntry{}, LayerAddedEntry{}))));
  EXPECT_FALSE(undo_entry_clears_redo_in_group(group(list(LayerTilesEntry{}, SelectionMaskChangeEntry{}))));
}

// A distinct address standing in for a shared record whose contents play no part.
template <typename T>
std::shared_ptr<const T> stand_in_record(const std::shared_ptr<int>& holder, int slot) {
  // The aliasing constructor shares the holder's ownership but points at one of its ints, so the
  // pointer may be compared and never dereferenced.
  return std::shared_ptr<const T>(holder, reinterpret_cast<const T*>(holder.get() + slot));
}

TEST(UndoEntryReferences, OwnedAndNamedRecordsOnceEach) {
  const std::shared_ptr<int> holder(new int[8](), std::default_delete<int[]>());
  const auto graphic = stand_in_record<GraphicContent>(holder, 0);
  const auto effects = stand_in_record<LayerEffects>(holder, 1);
  const auto node = stand_in_record<VectorNode>(holder, 2);
  const auto adjustment = stand_in_record<AdjustmentKind>(holder, 3);
  auto removed_with_effects = std::make_unique<Layer>();
  removed_with_effects->live_effects = effects;
  LayerPropertiesEntry props;
  props.props.live_effects = effects;

  struct Case {
    const char* name;
    UndoEntry entry;
    std::vector<EntryReference> expected;
  };
  std::vector<Case> cases;
  cases.push_back({"adjustment", AdjustmentParamsEntry{7, adjustment, 1}, {{adjustment.get(), true}}});
  cases.push_back({"graphic content", GraphicContentEntry{graphic, 1}, {{graphic.get(), true}}});
  cases.push_back({"layer properties name their effects", std::move(props), {{effects.get(), false}}});
  cases.push_back({"removed layer without effects", LayerRemovedEntry{std::make_unique<Layer>(), 0}, {}});
  cases.push_back({"removed layer with effects", LayerRemovedEntry{std::move(removed_with_effects), 0},
                   {{effects.get(), false}}});
  cases.push_back({"tiles are held by value", LayerTilesEntry{{}, {}, 1}, {}});
  // References are matched by address, so the repeated node is reported once.
  cases.push_back({"one node listed twice", VectorLayerArtworkEntry{{node, node}, nullptr, 1}, {{node.get(), true}}});
  {
    LayerPropertiesEntry named;
    named.props.live_effects = effects;
    std::vector<UndoEntry> members;
    members.push_back(std::move(named));
    members.push_back(GroupEntry{list(VectorStrokesEntry{{node}, 1}, GraphicContentEntry{graphic, 1})});
    // The graphic was already met inside the inner group, so three references are expected, in the
    // order they are first met.
    members.push_back(GraphicContentEntry{graphic, 2});
    cases.push_back({"nested group", GroupEntry{std::move(members)},
                     {{effects.get(), false}, {node.get(), true}, {graphic.get(), true}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<EntryReference> got;
    collect_entry_references(c.entry, got);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].record, c.expected[i].record);
      EXPECT_EQ(got[i].owned, c.expected[i].owned);
    }
  }
  // A record first named, then owned, ends up owned: the flags OR together.
  std::vector<EntryReference> got{{effects.get(), false}};
  // Slot 1 is the address of the effects record, so this finds the reference already in the list.
  // The collector adds to what the caller passes in and does not clear it.
  collect_entry_references(AdjustmentParamsEntry{7, stand_in_record<AdjustmentKind>(holder, 1), 1}, got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].owned);
}

}  // namespace
}  // namespace quoril
