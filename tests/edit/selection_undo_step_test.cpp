// Selection and channel changes through the document's undo and redo steps: the step
// restores the live selection, plans channel restores first, and keeps an entry whose plan
// is refused.
#include <gtest/gtest.h>

#include "document/document.h"
#include "edit/selection_channels.h"
#include "edit/selection_commands.h"
#include "edit/selection_shapes.h"
#include "edit/undo_history.h"
#include "edit/undo_steps.h"

namespace quoril {
namespace {

constexpr std::uint32_t kW = 40, kH = 30;

// Member order matters here: doc is built from store, so store has to be declared first. The mask
// starts as a separate plane of the same 40 by 30 size, which the steps get by pointer.
struct Doc {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, 8);
  DocumentLayers doc = build_new_document(store, kW, kH, std::nullopt);
  UndoHistory history;
  SharedRecord<Timeline> timeline;
  SelectionSession selection;
  Doc() { selection.mask = create_selection_mask(kW, kH); }

  // A null mask stands for a caller with no live selection. The history is shared between calls,
  // so consecutive steps walk the same undo and redo lists.
  UndoStepOutcome step(bool redo, SelectionMask* mask) {
    UndoStepInputs in{doc, timeline, store, kW, kH, 72, nullptr, mask};
    return redo ? redo_last_entry(history, std::move(in)) : undo_last_entry(history, std::move(in));
  }
};

TEST(SelectionUndoStep, SelectionChangesUndoAndRedoThroughTheStep) {
  Doc d;
  const auto empty = d.selection.mask.selection_plane;
  select_all(d.selection, d.history);
  const auto all = d.selection.mask.selection_plane;
  // set_selection_rectangle gets no history, unlike select_all above, so the test pushes the entry
  // itself, with the plane from before the rectangle. Hence two entries.
  set_selection_rectangle(d.selection.mask, {2, 3}, {10, 9}, SelectionCombine::Replace, {});
  const auto rect = d.selection.mask.selection_plane;
  push_selection_delta_undo(d.history, d.selection.mask, all);
  ASSERT_EQ(d.history.undo.size(), 2u);

  d.step(false, &d.selection.mask);
  EXPECT_EQ(d.selection.mask.selection_plane, all);
  EXPECT_TRUE(d.selection.mask.upload_pending);
  d.step(false, &d.selection.mask);
  EXPECT_EQ(d.selection.mask.selection_plane, empty);
  EXPECT_FALSE(d.selection.mask.non_empty);
  d.step(true, &d.selection.mask);
  d.step(true, &d.selection.mask);
  EXPECT_EQ(d.selection.mask.selection_plane, rect);
  EXPECT_EQ(d.history.redo.size(), 0u);
  EXPECT_EQ(d.history.undo.size(), 2u);
}

TEST(SelectionUndoStep, ChannelDeletionComesBackAndAFullListKeepsTheEntry) {
  Doc d;
  select_all(d.selection, d.history);
  // The result has two levels, and both have to hold a value before **saved can give the id.
  auto saved = save_selection_as_channel(d.doc, d.selection, d.history);
  ASSERT_TRUE(saved && *saved);
  const std::uint64_t id = **saved;
  delete_selection_channel(d.doc, d.history, id);
  ASSERT_TRUE(d.doc.selection_channels.empty());

  d.step(false, &d.selection.mask);  // the deletion is undone: the channel is back
  ASSERT_EQ(d.doc.selection_channels.size(), 1u);
  EXPECT_EQ(d.doc.selection_channels[0].id, id);
  EXPECT_EQ(d.doc.selection_channels[0].plane, d.selection.mask.selection_plane);

  d.step(true, &d.selection.mask);  // deleted again
  ASSERT_TRUE(d.doc.selection_channels.empty());
  // Meanwhile the list filled up to its limit: the redo list keeps the entry and says why.
  for (std::uint64_t i = 0; i < 1024; ++i) {
    SelectionChannel c;
    c.id = 5000 + i;
    c.name = "c";
    c.width = 1;
    c.height = 1;
    c.plane = {255};
    d.doc.selection_channels.push_back(std::move(c));
  }
  // The deletion is again the newest undo entry. Applying it would make 1025 channels, so the step
  // has to refuse before it changes anything: the undo list keeps its size, the channels stay at
  // 1024 and the failure text names the limit.
  const std::size_t undo_before = d.history.undo.size();
  d.step(false, &d.selection.mask);
  EXPECT_EQ(d.history.undo.size(), undo_before);
  ASSERT_TRUE(d.history.restore_failure);
  EXPECT_NE(d.history.restore_failure->find("1024"), std::string::npos);
  EXPECT_EQ(d.doc.selection_channels.size(), 1024u);
}

TEST(SelectionUndoStep, WithoutALiveSelectionTheEntryIsConsumed) {
  Doc d;
  select_all(d.selection, d.history);
  // There is no mask to restore into, so no inverse is recorded either: the entry leaves the undo
  // list without reaching the redo list.
  d.step(false, nullptr);
  EXPECT_TRUE(d.history.undo.empty());
  EXPECT_TRUE(d.history.redo.empty());
}

}  // namespace
}  // namespace quoril
