// The header line of one appearance row (visible check box, paint summary, "Edit Paint" and
// "Row" menus) and the "Row" menu: reset to a solid colour, duplicate, move up or down, and
// remove. Structural edits build the complete new row list and queue it as one appearance
// change; the row editor queues the working copy's edits the same way, non-structural.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/color_panels/paint_row_editor.h"
#include "ui/commands/app_action.h"
#include "vector/vector_paint.h"

namespace quoril {

class UiContext;

// The record of an appearance change (queued as EditAppearanceRow).
struct AppearanceRowsChange {
  bool structural = false;
  std::uint64_t row_index = 0;  // the row the edit was made on
  std::vector<AppearanceItem> old_rows;
  std::vector<AppearanceItem> new_rows;
};
AppAction appearance_rows_action(AppearanceRowsChange change);

enum class PaintRowEntry : std::uint8_t { SetSolidColor, Duplicate, MoveUp, MoveDown, Remove };
// Up is towards the end of the list. Duplicate stops at 128 rows.
bool paint_row_entry_enabled(PaintRowEntry entry, std::size_t row_count, std::size_t row_index);
// The new row list of a structural entry (Duplicate copies the unedited row); none for Set
// Solid Color, which only changes the working copy, and for a disabled entry.
std::optional<std::vector<AppearanceItem>> paint_row_entry_rows(PaintRowEntry entry,
                                                                 const std::vector<AppearanceItem>& rows,
                                                                 std::size_t row_index, const AppearanceItem& unedited);
// The row editor's comparison: a non-structural change with the working copy in place of
// the row when it differs from the unedited row.
std::optional<AppearanceRowsChange> edited_row_change(const std::vector<AppearanceItem>& rows, std::size_t row_index,
                                                      const AppearanceItem& working,
                                                      const std::vector<AppearanceItem>& old_rows);

struct PaintRowMenuInput {
  VectorPaint* paint = nullptr;  // the working copy's paint
  const std::vector<AppearanceItem>* rows = nullptr;
  std::size_t row_index = 0;
  const AppearanceItem* unedited = nullptr;
  std::vector<AppAction>* actions = nullptr;
  const std::vector<AppearanceItem>* old_rows = nullptr;
};
void paint_row_menu(const PaintRowMenuInput& in);

struct PaintRowHeaderInput {
  bool* visible = nullptr;
  std::string_view label;  // "Fill" or "Stroke"
  PaintPanelContext panel;
  PaintRowMenuInput menu;
};
void paint_row_header(UiContext& context, const PaintRowHeaderInput& in);

}  // namespace quoril
