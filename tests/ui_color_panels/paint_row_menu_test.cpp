/*
 * Checks the decisions behind three pieces of panel UI without drawing anything: the menu of a
 * paint row, the paint chips, and the workspace switcher with its quick access bar. The row menu
 * functions take a row list and an index and give back a whole new list or nothing, while an
 * edited working copy becomes a change record that is then wrapped in an AppAction. The chips go
 * from a summary of the current paint to an optional action. The texts depend on a language shared
 * between tests, so a test that switches to German goes back to en-US before it ends.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ui/color_panels/paint_chips.h"
#include "ui/color_panels/paint_row_menu.h"
#include "ui/color_panels/workspace_switcher.h"
#include "ui/commands/localisation.h"

namespace quoril {
namespace {

// The width of a row is its starting index, so rows_of(3) has widths 0, 1, 2 and a width found
// later names the row's old place.
std::vector<AppearanceItem> rows_of(std::size_t n) {
  std::vector<AppearanceItem> rows(n);
  for (std::size_t i = 0; i < n; ++i) rows[i].width = static_cast<float>(i);  // tells them apart
  return rows;
}

TEST(PaintRowMenu, EntriesAreEnabledByPositionAndCount) {
  using E = PaintRowEntry;
  struct Case {
    E entry;
    std::size_t count, index;
    bool enabled;
  };
  // Up means towards the end of the list: of 3 rows, index 2 cannot move up and index 0 cannot
  // move down, and a single row can do neither. Duplicate stops at 128 rows, so 127 is the last
  // count that allows it.
  const Case cases[] = {
      {E::MoveDown, 3, 0, false}, {E::MoveUp, 3, 2, false}, {E::MoveUp, 1, 0, false}, {E::MoveDown, 1, 0, false},
      {E::MoveUp, 3, 0, true},    {E::MoveDown, 3, 2, true}, {E::Duplicate, 128, 0, false},
      {E::Duplicate, 127, 0, true}, {E::Remove, 1, 0, true}, {E::SetSolidColor, 1, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(paint_row_entry_enabled(c.entry, c.count, c.index), c.enabled)
        << int(c.entry) << " " << c.count << " " << c.index;
}

TEST(PaintRowMenu, StructuralEntriesBuildTheWholeNewList) {
  const auto rows = rows_of(3);
  AppearanceItem unedited = rows[1];
  // Row 1 changes places with row 2, so the widths 0, 1, 2 become 0, 2, 1.
  auto up = paint_row_entry_rows(PaintRowEntry::MoveUp, rows, 1, unedited);
  ASSERT_TRUE(up);
  EXPECT_EQ((*up)[1].width, 2);
  EXPECT_EQ((*up)[2].width, 1);
  // The source list is not altered by the move above, so this starts from 0, 1, 2 again and gives
  // 1, 0, 2.
  auto down = paint_row_entry_rows(PaintRowEntry::MoveDown, rows, 1, unedited);
  ASSERT_TRUE(down);
  EXPECT_EQ((*down)[0].width, 1);
  // Duplicate copies the unedited row right after it, not the working copy.
  unedited.paint = SolidPaint{{5, 5, 5, 255}, std::nullopt, 1.0f};
  // The copy lands at index 2 and pushes the old row 2, width 2, on to index 3.
  auto dup = paint_row_entry_rows(PaintRowEntry::Duplicate, rows, 1, unedited);
  ASSERT_TRUE(dup);
  ASSERT_EQ(dup->size(), 4u);
  EXPECT_TRUE(appearance_item_eq((*dup)[2], unedited));
  EXPECT_EQ((*dup)[3].width, 2);
  auto removed = paint_row_entry_rows(PaintRowEntry::Remove, rows_of(1), 0, unedited);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->empty()) << "removing the only row leaves an empty stack";
  // A full list gives no result instead of one with 129 rows; 127 rows may still grow to the
  // limit.
  EXPECT_FALSE(paint_row_entry_rows(PaintRowEntry::Duplicate, rows_of(128), 0, unedited));
  EXPECT_EQ(paint_row_entry_rows(PaintRowEntry::Duplicate, rows_of(127), 0, unedited)->size(), 128u);
  // SetSolidColor is enabled in the menu but neither moves, adds nor removes a row, so there is no
  // new list to return.
  EXPECT_FALSE(paint_row_entry_rows(PaintRowEntry::SetSolidColor, rows, 0, unedited));
}

TEST(PaintRowMenu, AnEditedWorkingCopyBecomesOneNonStructuralChange) {
  const auto rows = rows_of(2);
  AppearanceItem working = rows[1];
  EXPECT_FALSE(edited_row_change(rows, 1, working, rows)) << "nothing changed";
  working.visible = false;
  const auto change = edited_row_change(rows, 1, working, rows);
  ASSERT_TRUE(change);
  EXPECT_FALSE(change->structural);
  EXPECT_EQ(change->row_index, 1u);
  EXPECT_FALSE(change->new_rows[1].visible);
  EXPECT_TRUE(change->old_rows[1].visible);
  // The change sits two levels deep, an AppearanceRowsChange inside a RecordPayload inside the
  // action, so the outer pointer is asserted before the inner one is read.
  const AppAction action = appearance_rows_action(*change);
  const auto* record = action.get<RecordPayload>();
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record->get<AppearanceRowsChange>(), nullptr);
}

TEST(PaintChips, AClickQueuesOnlyAChangeOfKindForTheTarget) {
  // As these four summaries use them, the flags mean in order: there is a paint, it is a gradient,
  // it is a pattern.
  const PaintSummary solid{true, false, false, {1, 2, 3, 90}};
  const PaintSummary pattern{true, false, true, {1, 2, 3, 90}};
  const PaintSummary gradient{true, true, false, {}};
  const PaintSummary none{false, false, false, {}};
  EXPECT_FALSE(paint_chip_action(PaintChip::Solid, solid, false)) << "already that solid colour";
  // The last argument chooses the stroke (true) or the fill (false). The pattern's colour 1, 2, 3
  // is kept, but its alpha of 90 becomes 255.
  const auto from_pattern = paint_chip_action(PaintChip::Solid, pattern, true);
  ASSERT_TRUE(from_pattern);
  EXPECT_EQ(from_pattern->tag, ActionTag::SetStrokeColor);
  const auto* rgba = from_pattern->get<RecordPayload>()->get<std::array<std::uint8_t, 4>>();
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(*rgba, (std::array<std::uint8_t, 4>{1, 2, 3, 255}));
  EXPECT_EQ(paint_chip_action(PaintChip::Solid, none, false)->tag, ActionTag::SetFillColor);
  EXPECT_FALSE(paint_chip_action(PaintChip::Gradient, gradient, false));
  EXPECT_EQ(paint_chip_action(PaintChip::Gradient, solid, false)->tag, ActionTag::ApplyGradient);
  EXPECT_FALSE(paint_chip_action(PaintChip::None, none, false));
  EXPECT_EQ(paint_chip_action(PaintChip::None, gradient, false)->tag, ActionTag::VectorNonePaint);
  EXPECT_EQ(no_paint_hover("stroke", std::nullopt), "No stroke");
  EXPECT_EQ(no_paint_hover("fill", std::string("Shift+/")), "No fill (Shift+/)");
  set_ui_language("de");
  // The German text is kept in a string so that the language is back to en-US before anything is
  // compared.
  const std::string german_none = no_paint_hover("fill", std::string("Shift+/"));
  set_ui_language("en-US");
  EXPECT_EQ(german_none, "Keine Füllung (Shift+/)");
}

TEST(WorkspaceSwitcher, BookAndAnimationStatesAndTheQuickAccessFit) {
  WorkspaceSwitcherInput in;
  in.book_unsaved = true;
  EXPECT_EQ(book_button_label(in), "Book") << "no suffix without an open Book";
  in.book_open = true;
  EXPECT_EQ(book_button_label(in), "Book *");
  EXPECT_EQ(animation_disabled_reason(in), std::optional<std::string>("Animation is not available in a Book"));
  in.book_open = false;
  // An open Book and the Book screen each block Animation on their own, so book_open is cleared
  // first to test the screen alone.
  in.book_screen = true;
  EXPECT_TRUE(animation_disabled_reason(in));
  in.book_screen = false;
  EXPECT_FALSE(animation_disabled_reason(in));
  in.mode = 2;
  EXPECT_FALSE(book_button_disabled_reason(in)) << "no document open";
  in.document_open = true;
  EXPECT_EQ(book_button_disabled_reason(in), std::optional<std::string>("Books are not available in Animation mode"));

  // Three buttons of 40, each with a gap of 4, need 3 * 44 = 132. At 131 they no longer fit, so 20
  // is set aside for the overflow button and two remain: 88 + 20 = 108.
  const float widths[] = {40, 40, 40};
  EXPECT_EQ(quick_access_fit(widths, 4, 132, 20), 3u) << "all fit: no room kept for the overflow button";
  EXPECT_EQ(quick_access_fit(widths, 4, 131, 20), 2u);
  EXPECT_EQ(quick_access_fit(widths, 4, 10, 20), 0u);
  EXPECT_EQ(quick_access_overflow_hover(1), "1 more starred command");
  EXPECT_EQ(quick_access_overflow_hover(3), "3 more starred commands");
}

TEST(WorkspaceSwitcher, TextsFollowTheLanguage) {
  set_ui_language("de");
  WorkspaceSwitcherInput in;
  in.book_open = in.book_unsaved = true;
  EXPECT_EQ(book_button_label(in), "Buch *");
  EXPECT_EQ(animation_disabled_reason(in), std::optional<std::string>("Animation ist in einem Buch nicht verfügbar"));
  EXPECT_EQ(quick_access_overflow_hover(3), "3 weitere markierte Befehle");
  set_ui_language("en-US");
}

}  // namespace
}  // namespace quoril
