/*
 * Checks the planning step that comes before an undo touching selection channels.
 * plan_channel_restore walks the entry against the current channel list without changing it,
 * unpacks the masks that will be needed and reports the largest channel count on the way, or an
 * error. apply_undo_entry then does the work with those masks, reached through the context.
 */
#include <gtest/gtest.h>

#include <vector>

#include "document/layers.h"
#include "edit/channel_restore.h"
#include "edit/selection_channels.h"
#include "edit/undo_apply.h"
#include "edit/undo_history.h"
#include "edit/undo_payloads.h"

namespace quoril {
namespace {

// Builds the entry a deletion leaves behind: it carries the packed mask, because undoing it puts
// the channel back.
SelectionChannelsEntry removal_of(std::uint64_t id, std::uint64_t at, std::vector<std::uint8_t> mask, std::uint32_t w,
                                  std::uint32_t h) {
  SelectionChannelsEntry e;
  e.name = "A";
  e.packed_mask = pack_mask_rle(mask);
  e.width = w;
  e.height = h;
  e.list_index = at;
  e.channel_id = id;
  return e;
}

// Builds the entry a newly saved channel leaves behind. Undo only has to remove the channel with
// this id, so there is no mask.
SelectionChannelsEntry addition_of(std::uint64_t id, std::uint64_t at) {
  SelectionChannelsEntry e;
  e.list_index = at;
  e.channel_id = id;
  return e;
}

TEST(ChannelRestore, DeleteThenUndoThenRedoThroughTheApply) {
  DocumentLayers doc;
  UndoHistory h;
  ASSERT_TRUE(add_selection_channel(doc, 2, 2, "first", {0, 1, 2, 3}));
  ASSERT_TRUE(add_selection_channel(doc, 2, 2, "second", {4, 5, 6, 7}));
  const auto before = doc.selection_channels;
  // The 1 is a channel id, not a list index: "first" goes and "second" is what remains after the
  // redo.
  delete_selection_channel(doc, h, 1);
  UndoEntry entry = std::move(h.undo.back());

  auto plan = plan_channel_restore(entry, doc.selection_channels);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->peak_channels, 2u);
  UndoApplyContext ctx;
  // The context only points at the masks, so the plan has to outlive the apply call.
  ctx.channel_masks = &plan->masks;
  auto undone = apply_undo_entry(doc, h, nullptr, std::move(entry), ctx);
  ASSERT_TRUE(undone);
  EXPECT_EQ(doc.selection_channels, before);

  auto redo_plan = plan_channel_restore(undone->inverse, doc.selection_channels);
  ASSERT_TRUE(redo_plan);
  // Redo deletes the channel again, which needs no unpacked mask.
  EXPECT_TRUE(redo_plan->masks.empty());
  auto redone = apply_undo_entry(doc, h, nullptr, std::move(undone->inverse), ctx);
  ASSERT_TRUE(redone);
  ASSERT_EQ(doc.selection_channels.size(), 1u);
  EXPECT_EQ(doc.selection_channels[0].name, "second");
}

TEST(ChannelRestore, PlanRefusesWhatWouldBreakTheLimits) {
  std::vector<SelectionChannel> full;
  for (std::uint64_t i = 1; i <= 1024; ++i) full.push_back(SelectionChannel{"c", {0}, i, 1, 1});
  // The list already holds 1024 channels, and putting one more back would make 1025.
  EXPECT_EQ(plan_channel_restore(UndoEntry{removal_of(5000, 0, {9}, 1, 1)}, full).error(),
            "Selection channels exceed the 1024 channel limit.");

  const std::vector<SelectionChannel> one{SelectionChannel{"c", {0}, 1, 1, 1}};
  EXPECT_EQ(plan_channel_restore(UndoEntry{addition_of(7, 0)}, one).error(),
            "The selection channel needed by this history entry is missing.");

  auto overshoot = removal_of(2, 0, {1, 1, 1, 1}, 2, 2);
  // Five bytes unpack where a 2 by 2 mask needs four. Too much data is refused just like the
  // truncated mask below.
  overshoot.packed_mask = pack_mask_rle(std::vector<std::uint8_t>(5, 1));
  EXPECT_EQ(plan_channel_restore(UndoEntry{std::move(overshoot)}, one).error(),
            "The selection channel needed by this history entry is corrupt.");
  auto truncated = removal_of(2, 0, {1, 2, 3, 4}, 2, 2);
  truncated.packed_mask.pop_back();
  EXPECT_EQ(plan_channel_restore(UndoEntry{std::move(truncated)}, one).error(),
            "The selection channel needed by this history entry is corrupt.");

  GroupEntry nested;
  nested.entries.emplace_back(CanvasResizeEntry{});
  // Channel 1 exists in the list, so this part is valid and the nested resize alone causes the
  // refusal.
  nested.entries.emplace_back(addition_of(1, 0));
  EXPECT_EQ(plan_channel_restore(UndoEntry{std::move(nested)}, one).error(),
            "Cannot restore a canvas resize nested inside another history operation.");
}

TEST(ChannelRestore, CompoundEntryIsSimulatedNewestFirst) {
  // The group deleted A (id 1) and then saved B (id 2): undo removes B, then puts A back.
  const std::vector<SelectionChannel> now{SelectionChannel{"B", {3}, 2, 1, 1}};
  GroupEntry g;
  g.entries.emplace_back(removal_of(1, 0, {7}, 1, 1));
  g.entries.emplace_back(addition_of(2, 0));
  auto plan = plan_channel_restore(UndoEntry{std::move(g)}, now);
  ASSERT_TRUE(plan);
  // Removing B first gives 0 channels and restoring A gives 1. Working oldest first would have
  // counted 2.
  EXPECT_EQ(plan->peak_channels, 1u);
  ASSERT_EQ(plan->masks.size(), 1u);
  EXPECT_EQ(plan->masks.front(), std::vector<std::uint8_t>{7});
}

}  // namespace
}  // namespace quoril
