/*
 * Tests the commands that change a whole selection at once: select all, invert, deselect,
 * reselect, the modify kinds and selecting from a layer's alpha. Each command takes the session
 * and a history, changes the mask and records one mask change entry, or none when nothing changed.
 * Applying an entry returns its inverse, and the shared round-trip helper uses that to go back and
 * forward again; the last test feeds the same function entries that do not fit the mask.
 */
#include <gtest/gtest.h>

#include <vector>

#include "edit/selection_commands.h"
#include "edit/selection_shapes.h"
#include "edit/undo_history.h"

namespace quoril {
namespace {

SelectionSession session(std::uint64_t w, std::uint64_t h) {
  SelectionSession s;
  s.mask = create_selection_mask(w, h);
  return s;
}

void select_rect(SelectionSession& s, float x0, float y0, float x1, float y1) {
  // The second corner is exclusive: corners 10 and 20 select pixels 10..19. The edges are hard
  // only while the mask's feather is 0.
  set_selection_rectangle(s.mask, {x0, y0}, {x1, y1}, SelectionCombine::Replace, {});
}

// Undoes the newest entry against the mask and checks that redo brings back `after`.
void expect_undo_round_trip(SelectionSession& s, UndoHistory& h, const SelectionPlane& before) {
  // Exactly one entry must be waiting. A failed ASSERT leaves only this helper, and the calling
  // test runs on.
  ASSERT_EQ(h.undo.size(), 1u);
  const auto after = s.mask.selection_plane;
  auto entry = std::get<SelectionMaskChangeEntry>(std::move(h.undo.back().kind));
  // The entry was moved out, so its slot goes too. The caller gets back an empty history and a
  // mask in the redone state, and later steps build on both.
  h.undo.pop_back();
  auto inverse = apply_selection_mask_change(s.mask, std::move(entry));
  ASSERT_TRUE(inverse);
  EXPECT_EQ(s.mask.selection_plane, before);
  auto redo = apply_selection_mask_change(s.mask, std::move(*inverse));
  ASSERT_TRUE(redo);
  EXPECT_EQ(s.mask.selection_plane, after);
}

TEST(SelectionCommands, SelectAllAndInvertAreOnePackedUndoEach) {
  auto s = session(30, 20);
  UndoHistory h;
  const auto before = s.mask.selection_plane;
  select_all(s, h);
  for (auto b : s.mask.selection_plane) EXPECT_EQ(b, 255);
  ASSERT_TRUE(s.anchor);
  // The anchor is the middle of the box across and its last row down: columns 0..29 give 14.5,
  // rows 0..19 give 19.
  EXPECT_EQ(*s.anchor, (std::pair{14.5f, 19.0f}));
  EXPECT_TRUE(std::holds_alternative<SelectionDeltaPacked>(std::get<SelectionMaskChangeEntry>(h.undo.back().kind).delta));
  expect_undo_round_trip(s, h, before);

  UndoHistory h2;
  auto inv = session(3, 1);
  inv.mask.selection_plane = {0, 128, 255};
  // The plane was written directly, so non_empty and the selection box must be brought in line
  // with it before a command relies on them.
  refresh_selection_mask(inv.mask);
  const auto inv_before = inv.mask.selection_plane;
  invert_selection(inv, h2);
  // Each byte becomes 255 minus itself, so the soft value 128 turns into 127 and partial coverage
  // survives.
  EXPECT_EQ(inv.mask.selection_plane, (std::vector<std::uint8_t>{255, 127, 0}));
  expect_undo_round_trip(inv, h2, inv_before);

  UndoHistory h3;
  auto empty = session(4, 4);
  // Inverting an empty selection does nothing; it does not select the whole canvas.
  invert_selection(empty, h3);
  EXPECT_FALSE(empty.mask.non_empty);
  EXPECT_TRUE(h3.undo.empty());
}

TEST(SelectionCommands, DeselectAndReselect) {
  auto s = session(20, 20);
  UndoHistory h;
  select_rect(s, 2, 2, 6, 6);
  const auto first = s.mask.selection_plane;
  deselect(s, h);
  EXPECT_FALSE(s.mask.non_empty);
  EXPECT_FALSE(s.anchor);
  expect_undo_round_trip(s, h, first);
  h.undo.clear();

  // The helper left the mask deselected, so both calls meet an empty selection.
  deselect(s, h);
  deselect(s, h);  // an empty selection keeps the older copy and records nothing
  EXPECT_TRUE(h.undo.empty());
  EXPECT_EQ(s.last_deselected, first);
  EXPECT_FALSE(reselect(s, h));
  EXPECT_EQ(s.mask.selection_plane, first);
  expect_undo_round_trip(s, h, SelectionPlane(400, 0));

  // A copy saved at another canvas size: a status message, then nothing at all.
  s.last_deselected = std::vector<std::uint8_t>(10, 255);
  // The copy holds 10 bytes and the plane needs 400. The misfit is reported once and the copy
  // dropped, which is why the second call is silent.
  auto status = reselect(s, h);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->title, "Nothing to reselect");
  EXPECT_EQ(status->detail, "The canvas changed size since that selection, so it no longer fits this document.");
  EXPECT_FALSE(s.last_deselected);
  EXPECT_FALSE(reselect(s, h));
}

TEST(SelectionCommands, ModifyExpandContractBorderFeather) {
  struct Case {
    ModifyKind kind;
    float amount;
    PixelRect box;  // expected selection box after; the rectangle was 10..19
    bool changes;
  };
  // Amounts are rounded to whole pixels for Expand and Contract: 2.5 grows the box by 3, from
  // 10..19 to 7..22, and 0.4 becomes 0 and changes nothing. A feather of 0.4 has no effect either.
  const Case cases[] = {
      {ModifyKind::Expand, 2.5f, {7, 7, 22, 22}, true},
      {ModifyKind::Contract, 0.4f, {10, 10, 19, 19}, false},
      {ModifyKind::Contract, 2.0f, {12, 12, 17, 17}, true},
      {ModifyKind::Border, 5.0f, {8, 8, 21, 21}, true},
      {ModifyKind::Feather, 0.4f, {10, 10, 19, 19}, false},
  };
  for (const auto& c : cases) {
    auto s = session(40, 40);
    UndoHistory h;
    select_rect(s, 10, 10, 20, 20);
    const auto before = s.mask.selection_plane;
    modify_selection(s, h, c.kind, c.amount);
    EXPECT_EQ(s.mask.selection_box, c.box) << int(c.kind) << " " << c.amount;
    // An unchanged mask must leave no entry, and the round trip below needs one, so these cases
    // stop here.
    if (!c.changes) {
      EXPECT_TRUE(h.undo.empty());
      continue;
    }
    expect_undo_round_trip(s, h, before);
  }

  // Border 5 keeps up to 2 pixels outside the edge and 3 inside; the middle is cleared.
  auto b = session(40, 40);
  UndoHistory hb;
  select_rect(b, 10, 10, 30, 30);
  modify_selection(b, hb, ModifyKind::Border, 5.0f);
  const auto at = [&](int x, int y) { return b.mask.selection_plane[std::size_t(y) * 40 + std::size_t(x)]; };
  // Row 20 is far from the top and bottom edges, so only the left edge at column 10 counts.
  // Columns 8 and 9 lie outside it and 10..12 inside, which makes the 5 pixels.
  EXPECT_EQ(at(8, 20), 255);
  EXPECT_EQ(at(7, 20), 0);
  EXPECT_EQ(at(12, 20), 255);
  EXPECT_EQ(at(13, 20), 0);
  EXPECT_EQ(at(20, 20), 0);

  // Feather 10 spreads up to 15 pixels beyond the box (grown by 16 before the pass).
  auto f = session(80, 80);
  UndoHistory hf;
  select_rect(f, 30, 30, 50, 50);
  modify_selection(f, hf, ModifyKind::Feather, 10.0f);
  ASSERT_TRUE(f.mask.selection_box);
  EXPECT_GE(f.mask.selection_box->x0, 30u - 16u);
  EXPECT_LT(f.mask.selection_box->x0, 30u);
  EXPECT_LT(f.mask.selection_plane[40 * 80 + 30], 255);
  // The earlier plane is rebuilt by hand: corners 30 and 50 stand for pixels 30..49 each way.
  expect_undo_round_trip(f, hf, [&] {
    auto p = SelectionPlane(80 * 80, 0);
    for (int y = 30; y < 50; ++y)
      for (int x = 30; x < 50; ++x) p[std::size_t(y) * 80 + std::size_t(x)] = 255;
    return p;
  }());
}

TEST(SelectionCommands, SelectionFromLayerUsesAlphaUnfeathered) {
  auto s = session(4, 1);
  UndoHistory h;
  // Drawn before the feather is set, so pixel 0 is exactly 255 and its neighbours 0.
  select_rect(s, 0, 0, 1, 1);
  s.mask.feather = 8.0f;
  const std::vector<std::uint8_t> rgba{9, 9, 9, 0, 9, 9, 9, 0, 9, 9, 9, 200, 9, 9, 9, 255};
  // A 4 x 1 canvas needs 16 RGBA bytes. With 8 the call returns no status, so only the empty
  // history shows that it was ignored.
  EXPECT_FALSE(selection_from_layer(s, h, std::span(rgba).first(8), SelectionCombine::Add));
  EXPECT_TRUE(h.undo.empty());
  EXPECT_FALSE(selection_from_layer(s, h, rgba, SelectionCombine::Add));
  // Pixel 0 comes from the old selection, the rest from the layer's alpha. A feather of 8 would
  // have blurred these values, so it was not applied, and it is still set afterwards.
  EXPECT_EQ(s.mask.selection_plane, (std::vector<std::uint8_t>{255, 0, 200, 255}));
  EXPECT_EQ(s.mask.feather, 8.0f);
  EXPECT_EQ(h.undo.size(), 1u);

  // An empty layer under Replace empties the selection, says so, and is still undoable.
  const std::vector<std::uint8_t> empty(16, 0);
  auto status = selection_from_layer(s, h, empty, SelectionCombine::Replace);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->title, "Nothing on this layer to select");
  EXPECT_EQ(status->detail, "The layer is empty, so its shape is empty too.");
  EXPECT_EQ(h.undo.size(), 2u);
}

TEST(SelectionCommands, ApplyRefusesEntriesThatDoNotFit) {
  auto m = create_selection_mask(10, 10);
  const auto before = m.selection_plane;
  // The rectangle reaches column 10 where the last is 9. The next has 3 bytes for 2 x 2 pixels,
  // and the third is packed from 99 bytes for a plane of 100.
  EXPECT_FALSE(apply_selection_mask_change(m, {SelectionDeltaRect{std::vector<std::uint8_t>(4, 1), 9, 0, 10, 1}}));
  EXPECT_FALSE(apply_selection_mask_change(m, {SelectionDeltaRect{std::vector<std::uint8_t>(3, 1), 0, 0, 1, 1}}));
  EXPECT_FALSE(apply_selection_mask_change(m, {SelectionDeltaPacked{pack_mask_rle(std::vector<std::uint8_t>(99, 1)), 99}}));
  // The stated length of 100 fits the plane, so here the packed bytes themselves cause the
  // refusal.
  EXPECT_FALSE(apply_selection_mask_change(m, {SelectionDeltaPacked{{0x05, 1}, 100}}));
  EXPECT_EQ(m.selection_plane, before);

  auto applied = apply_selection_mask_change(m, {SelectionDeltaRect{{9}, 4, 5, 4, 5}});
  ASSERT_TRUE(applied);
  EXPECT_TRUE(m.non_empty);
  EXPECT_EQ(m.selection_box, (PixelRect{4, 5, 4, 5}));
  // The inverse covers the same single pixel and holds the 0 that the 9 replaced.
  EXPECT_EQ(std::get<SelectionDeltaRect>(applied->delta).bytes, std::vector<std::uint8_t>{0});
}

}  // namespace
}  // namespace quoril
