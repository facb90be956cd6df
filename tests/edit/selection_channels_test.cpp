/*
 * Tests selections stored as channels of a document: the limits on a channel list, the choice of
 * ids and names, and saving, loading, renaming and deleting. Channels live in the document and the
 * live selection in the session, so a save copies from session to document and a load combines the
 * other way. Saves and deletes record a channel entry in the history, loads record a mask change,
 * and a rename records no entry.
 */
#include <gtest/gtest.h>

#include <vector>

#include "document/layers.h"
#include "edit/selection_channels.h"
#include "edit/selection_commands.h"
#include "edit/selection_shapes.h"
#include "edit/undo_history.h"

namespace quoril {
namespace {

SelectionChannel shaped(std::uint64_t id, std::uint32_t w, std::uint32_t h) {
  return SelectionChannel{"c", {}, id, w, h};
}

TEST(SelectionChannels, ValidationLimitsAndMessages) {
  std::vector<SelectionChannel> list;
  for (std::uint64_t i = 1; i <= 8; ++i) list.push_back(shaped(i, 16384, 16384));  // 8 x 256 MiB = 2048 MiB
  for (auto& c : list) c.plane.clear();
  // Masks are absent, so the shape checks pass and the mask rule speaks.
  EXPECT_EQ(validate_selection_channels(list).error(), "A selection channel's mask does not match its dimensions.");
  // The eight channels sit exactly at the limit and pass the memory rule; one more byte breaks it.
  // The message also shows that this rule is reported ahead of the missing masks.
  list.push_back(shaped(9, 1, 1));
  EXPECT_EQ(validate_selection_channels(list).error(),
            "Selection channels exceed the 2048 MiB combined memory limit. Delete unused channels or reduce the "
            "canvas size first.");

  // These masks are missing too, yet the duplicate ID is what gets reported.
  std::vector<SelectionChannel> dup{shaped(3, 1, 1), shaped(3, 1, 1)};
  EXPECT_EQ(validate_selection_channels(dup).error(), "Selection channels contain a duplicate ID.");
  std::vector<SelectionChannel> zero{shaped(1, 0, 5)};
  EXPECT_EQ(validate_selection_channels(zero).error(),
            "A selection channel has unsupported dimensions (maximum 256 MiB per channel).");

  DocumentLayers doc;
  // The list is exactly full with 1024 one-pixel channels, so asking for an id for one more is
  // refused.
  for (std::uint64_t i = 1; i <= 1024; ++i) doc.selection_channels.push_back(SelectionChannel{"c", {0}, i, 1, 1});
  EXPECT_EQ(allocate_selection_channel_id(doc, 1, 1).error(), "Selection channels exceed the 1024 channel limit.");
}

TEST(SelectionChannels, IdsWrapPastTheLargestValueAndSkipZero) {
  DocumentLayers doc;
  ASSERT_TRUE(insert_selection_channel_at(doc, 0, SelectionChannel{"a", {1}, UINT64_MAX, 1, 1}));
  EXPECT_EQ(doc.next_channel_id, UINT64_MAX);
  // The search starts at next_channel_id, finds UINT64_MAX in use, and steps over 0 to reach 1.
  auto id = add_selection_channel(doc, 1, 1, "b", {2});
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, 1u);  // UINT64_MAX was taken, its successor is 1
  EXPECT_EQ(doc.next_channel_id, 2u);
  // A 2 x 2 channel needs 4 mask bytes and gets 1.
  EXPECT_EQ(add_selection_channel(doc, 2, 2, "c", {1}).error(), "Selection channel mask dimensions do not match.");
}

TEST(SelectionChannels, NamesContinueTheLargestNumber) {
  // The highest number read here is 7, from "+7", so the next name is 8. "12x" does not count as a
  // number, or the result would be 13.
  std::vector<SelectionChannel> list{{"Channel 2", {}, 1, 1, 1}, {"Channel +7", {}, 2, 1, 1},
                                     {"Channel 12x", {}, 3, 1, 1}, {"Channel  3 ", {}, 4, 1, 1}};
  EXPECT_EQ(next_selection_channel_name(list), "Channel 8");
  EXPECT_EQ(next_selection_channel_name({}), "Channel 1");
}

TEST(SelectionChannels, SaveAndLoadInEachCombineMode) {
  DocumentLayers doc;
  SelectionSession s;
  s.mask = create_selection_mask(10, 10);
  UndoHistory h;
  // The outer result is a success and the inner optional is empty: having nothing to save is not
  // an error.
  EXPECT_EQ(*save_selection_as_channel(doc, s, h), std::nullopt);  // nothing selected: nothing saved
  set_selection_rectangle(s.mask, {0, 0}, {6, 10}, SelectionCombine::Replace, {});
  auto saved = save_selection_as_channel(doc, s, h);
  ASSERT_TRUE(saved && *saved);
  ASSERT_EQ(doc.selection_channels.size(), 1u);
  EXPECT_EQ(doc.selection_channels[0].name, "Channel 1");
  ASSERT_EQ(h.undo.size(), 1u);
  const auto& entry = std::get<SelectionChannelsEntry>(h.undo[0].kind);
  // The entry for a save carries the channel's id but no name; the entry for a delete has to keep
  // the name and the packed mask, since the channel itself is gone.
  EXPECT_FALSE(entry.name);
  EXPECT_EQ(entry.channel_id, **saved);

  // Live selection columns 4..9; the channel holds columns 0..5.
  struct Case {
    SelectionCombine mode;
    std::uint8_t col2, col5, col8;
  };
  // Column 2 is only in the channel, column 5 in both, and column 8 only in the live selection, so
  // the three values tell the modes apart. Subtract, for example, clears 2 and 5 and leaves 8.
  for (const Case& c : {Case{SelectionCombine::Replace, 255, 255, 0}, Case{SelectionCombine::Add, 255, 255, 255},
                        Case{SelectionCombine::Subtract, 0, 0, 255}, Case{SelectionCombine::Intersect, 0, 255, 0}}) {
    UndoHistory hl;
    set_selection_rectangle(s.mask, {4, 0}, {10, 10}, SelectionCombine::Replace, {});
    s.mask.feather = 5.0f;  // a loaded channel is never feathered
    const auto before = s.mask.selection_plane;
    load_selection_channel(doc, s, hl, **saved, c.mode);
    EXPECT_EQ(s.mask.feather, 5.0f);
    // Without this reset the next round's rectangle would be drawn with feather 5, and its hard
    // column values would no longer hold.
    s.mask.feather = 0.0f;
    EXPECT_EQ(s.mask.selection_plane[3 * 10 + 2], c.col2) << int(c.mode);
    EXPECT_EQ(s.mask.selection_plane[3 * 10 + 5], c.col5) << int(c.mode);
    EXPECT_EQ(s.mask.selection_plane[3 * 10 + 8], c.col8) << int(c.mode);
    ASSERT_EQ(hl.undo.size(), 1u);
    auto inverse = apply_selection_mask_change(s.mask, std::get<SelectionMaskChangeEntry>(std::move(hl.undo[0].kind)));
    ASSERT_TRUE(inverse);
    EXPECT_EQ(s.mask.selection_plane, before);
  }
}

TEST(SelectionChannels, ChannelOfAnotherSizeLendsItsTopLeft) {
  DocumentLayers doc;
  // The channel is 30 x 20 and the canvas 20 x 30, so they share only 20 x 20 pixels. Swapping
  // width and height or using the wrong row stride would give another box.
  ASSERT_TRUE(add_selection_channel(doc, 30, 20, "big", std::vector<std::uint8_t>(600, 255)));
  SelectionSession s;
  s.mask = create_selection_mask(20, 30);
  UndoHistory h;
  load_selection_channel(doc, s, h, 1, SelectionCombine::Replace);
  EXPECT_EQ(s.mask.selection_box, (PixelRect{0, 0, 19, 19}));
}

TEST(SelectionChannels, RenameAndDelete) {
  DocumentLayers doc;
  UndoHistory h;
  ASSERT_TRUE(add_selection_channel(doc, 2, 1, "Channel 1", {0, 255}));
  // A name of blanks is ignored, and the document does not count as changed.
  rename_selection_channel(doc, h, 1, "   ");
  EXPECT_EQ(doc.selection_channels[0].name, "Channel 1");
  EXPECT_FALSE(h.saved_state_lost);
  // An accepted name is stored with its outer spaces. As no undo entry stands for the change,
  // saved_state_lost marks that the saved state can't be reached by undoing.
  rename_selection_channel(doc, h, 1, " Edges ");
  EXPECT_EQ(doc.selection_channels[0].name, " Edges ");
  EXPECT_TRUE(h.undo.empty());
  EXPECT_TRUE(h.saved_state_lost);

  delete_selection_channel(doc, h, 1);
  EXPECT_TRUE(doc.selection_channels.empty());
  ASSERT_EQ(h.undo.size(), 1u);
  const auto& e = std::get<SelectionChannelsEntry>(h.undo[0].kind);
  EXPECT_EQ(e.name, " Edges ");
  EXPECT_EQ(unpack_mask_rle(e.packed_mask, 2), (std::vector<std::uint8_t>{0, 255}));
  // The id no longer exists, so a second delete records nothing.
  delete_selection_channel(doc, h, 1);
  EXPECT_EQ(h.undo.size(), 1u);
}

}  // namespace
}  // namespace quoril
