/*
 * Checks the shortcut list from data to text. The default bindings become rows, a query narrows
 * those rows, and a label function chooses what the chord cell shows, depending on which command
 * is waiting for a key.
 */
#include <gtest/gtest.h>

#include "ui/dialogs/shortcuts_editor.h"

namespace quoril {
namespace {

TEST(ShortcutsEditor, RowsFollowTheBindingsAndTheFilterKeepsTheirOrder) {
  const BindingList bindings = default_shortcuts();
  const std::vector<ShortcutRow> rows = shortcut_rows(bindings);
  ASSERT_EQ(rows.size(), bindings.size());
  const auto undo = std::find_if(rows.begin(), rows.end(), [](const ShortcutRow& r) { return r.command.tag == CommandTag::undo; });
  // Must stop the test on failure, because the next check dereferences the iterator.
  ASSERT_NE(undo, rows.end());
  EXPECT_EQ(undo->chord, "Ctrl+Z");

  EXPECT_EQ(filter_shortcut_rows(rows, "").size(), rows.size());
  // By name (any case), by chord text, by identifier as typed.
  for (const char* query : {"UNDO", "ctrl+z", "undo"}) {
    const auto found = filter_shortcut_rows(rows, query);
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [](const ShortcutRow& r) { return r.command.tag == CommandTag::undo; }))
        << query;
    // Each neighbouring pair of results is looked up in the full list. The strict comparison
    // rejects a swapped pair and also a command listed twice.
    for (std::size_t i = 1; i < found.size(); ++i) {
      const auto a = std::find_if(rows.begin(), rows.end(), [&](const ShortcutRow& r) { return r.command == found[i - 1].command; });
      const auto b = std::find_if(rows.begin(), rows.end(), [&](const ShortcutRow& r) { return r.command == found[i].command; });
      EXPECT_LT(a, b) << query;
    }
  }
  EXPECT_TRUE(filter_shortcut_rows(rows, "no command has this text").empty());
}

TEST(ShortcutsEditor, CellLabels) {
  ShortcutRow row;
  row.command = CommandId{CommandTag::undo};
  row.chord = "Ctrl+Z";
  EXPECT_EQ(shortcut_cell_label(row, std::nullopt), "Ctrl+Z");
  EXPECT_EQ(shortcut_cell_label(row, CommandId{CommandTag::undo}), "Press a key\u2026");
  // Another command is being recorded, so this row keeps its chord.
  EXPECT_EQ(shortcut_cell_label(row, CommandId{CommandTag::redo}), "Ctrl+Z");
  row.chord.clear();
  EXPECT_EQ(shortcut_cell_label(row, std::nullopt), "-");
}

}  // namespace
}  // namespace quoril
