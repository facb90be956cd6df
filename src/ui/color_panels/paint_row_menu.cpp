/*
 * Draws the header of an appearance row, with its visibility box, paint summary and two menus, and
 * turns row commands into queued changes. Edits to visibility and paint go straight into the
 * caller's working copy, while duplicating, moving and removing build a complete new row list and
 * queue it as one action. paint_row_entry_enabled serves both the menu and paint_row_entry_rows,
 * so the greyed entries and the list logic agree. edited_row_change is for the caller, to turn an
 * edited working row into the same kind of change.
 */
#include "ui/color_panels/paint_row_menu.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <utility>

#include "ui/color_panels/color_widgets.h"
#include "ui/commands/localisation.h"

#include "ui/gui/click_popups.h"
namespace quoril {

AppAction appearance_rows_action(AppearanceRowsChange change) {
  return make_action<ActionTag::EditAppearanceRow>(RecordPayload::of(std::move(change)));
}

// Up means towards a higher index. With three rows, index 2 cannot move up and index 0 cannot move
// down. Remove is enabled for every index, so its range is checked where the row is erased.
bool paint_row_entry_enabled(PaintRowEntry entry, std::size_t row_count, std::size_t row_index) {
  switch (entry) {
    case PaintRowEntry::Duplicate: return row_count < kAppearanceRowsMax;
    case PaintRowEntry::MoveUp: return row_index + 1 < row_count;
    case PaintRowEntry::MoveDown: return row_index != 0 && row_index < row_count;
    default: return true;
  }
}

std::optional<std::vector<AppearanceItem>> paint_row_entry_rows(PaintRowEntry entry,
                                                                 const std::vector<AppearanceItem>& rows,
                                                                 std::size_t row_index, const AppearanceItem& unedited) {
  // The enabled test also protects the swaps below: once it has passed, the row and the neighbour
  // it trades places with both exist.
  if (entry == PaintRowEntry::SetSolidColor || !paint_row_entry_enabled(entry, rows.size(), row_index)) return std::nullopt;
  std::vector<AppearanceItem> out = rows;
  const auto at = [&out](std::size_t i) { return out.begin() + static_cast<std::ptrdiff_t>(i); };
  switch (entry) {
    // The copy comes from unedited, not from the list, and lands just above its source: rows A, B
    // with index 0 become A, copy, B. An index past the end is clamped, so the copy is appended.
    case PaintRowEntry::Duplicate: out.insert(at(std::min(row_index + 1, out.size())), unedited); break;
    case PaintRowEntry::MoveUp: std::swap(out[row_index], out[row_index + 1]); break;
    case PaintRowEntry::MoveDown: std::swap(out[row_index], out[row_index - 1]); break;
    case PaintRowEntry::Remove:
      if (row_index >= out.size()) return std::nullopt;
      out.erase(at(row_index));
      break;
    default: break;
  }
  return out;
}

std::optional<AppearanceRowsChange> edited_row_change(const std::vector<AppearanceItem>& rows, std::size_t row_index,
                                                      const AppearanceItem& working,
                                                      const std::vector<AppearanceItem>& old_rows) {
  // An unchanged row yields nothing, so calling this after every frame of editing queues no empty
  // change.
  if (row_index >= rows.size() || appearance_item_eq(rows[row_index], working)) return std::nullopt;
  AppearanceRowsChange change;
  change.row_index = row_index;
  change.old_rows = old_rows;
  change.new_rows = rows;
  // Only this row is taken from the working copy; the others come from rows, while old_rows is
  // recorded as given.
  change.new_rows[row_index] = working;
  return change;
}

void paint_row_menu(const PaintRowMenuInput& in) {
  // The pointers are all required, and if one is null no entry is drawn.
  if (!in.paint || !in.rows || !in.unedited || !in.actions || !in.old_rows) return;
  struct Entry {
    PaintRowEntry entry;
    const char* key;
  };
  static constexpr Entry kEntries[] = {{PaintRowEntry::SetSolidColor, "paint_row.set_solid"},
                                       {PaintRowEntry::Duplicate, "paint_row.duplicate"},
                                       {PaintRowEntry::MoveUp, "paint_row.move_up"},
                                       {PaintRowEntry::MoveDown, "paint_row.move_down"},
                                       {PaintRowEntry::Remove, "paint_row.remove"}};
  for (const Entry& e : kEntries) {
    ImGui::BeginDisabled(!paint_row_entry_enabled(e.entry, in.rows->size(), in.row_index));
    const bool clicked = ImGui::Button((std::string(tr(e.key)) + "##" + e.key).c_str());
    ImGui::EndDisabled();
    if (!clicked) continue;
    // The solid goes into the working paint and queues nothing here, unlike the other entries,
    // which push an action with the old and new lists.
    if (e.entry == PaintRowEntry::SetSolidColor) {
      *in.paint = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
    } else if (auto rows = paint_row_entry_rows(e.entry, *in.rows, in.row_index, *in.unedited)) {
      in.actions->push_back(appearance_rows_action({true, in.row_index, *in.old_rows, std::move(*rows)}));
    }
    // Reached for any clicked entry, even when no new rows came back.
    ImGui::CloseCurrentPopup();
  }
}

namespace {

// A menu button, or a submenu button when the header sits inside another menu. The popup is
// named by its key, so it stays the same one when the language changes.
bool begin_row_menu(const char* key, bool in_menu) {
  const std::string label = std::string(tr(key)) + "###" + key;
  if (in_menu) return ImGui::BeginMenu(label.c_str());
  // The popup is opened and begun under the same key, which must match for BeginPopup to find it.
  // A true result obliges the caller to call end_row_menu with the same in_menu; after false it
  // must not be called.
  open_popup_on_click(ImGui::Button(label.c_str()), key);
  return ImGui::BeginPopup(key);
}

void end_row_menu(bool in_menu) {
  if (in_menu) ImGui::EndMenu();
  else ImGui::EndPopup();
}

}  // namespace

void paint_row_header(UiContext& context, const PaintRowHeaderInput& in) {
  if (!in.visible || !in.menu.paint) return;
  VectorPaint& paint = *in.menu.paint;
  // Read once, before either menu begins, because inside an open menu the current window is itself
  // a popup and the answer would differ.
  const bool in_menu = (ImGui::GetCurrentWindowRead()->Flags & ImGuiWindowFlags_Popup) != 0;
  const std::string label(in.label);
  // Both menus use fixed keys, so the label is what separates one row's widgets from another's.
  // Headers drawn in the same ID scope need different labels.
  ImGui::PushID(label.c_str());
  ImGui::Checkbox(label.c_str(), in.visible);
  ImGui::SameLine();
  if (auto* solid = std::get_if<SolidPaint>(&paint)) {
    if (color_alpha_button("##summary", solid->rgba).changed) {
      solid->swatch.reset();
      solid->tint = 1.0f;
    }
  } else {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(std::string(tr(std::holds_alternative<GradientPaint>(paint)  ? "paint_row.gradient"
                                          : std::holds_alternative<PatternPaint>(paint) ? "paint_row.pattern"
                                                                                        : "paint_row.no_paint"))
                               .c_str());
  }
  ImGui::SameLine();
  if (begin_row_menu("paint_row.edit_paint", in_menu)) {
    // The editor may replace the paint with another kind, so the solid pointer from above must not
    // be used after this call.
    paint_row_editor(context, paint, in.panel);
    end_row_menu(in_menu);
  }
  ImGui::SameLine();
  if (begin_row_menu("paint_row.row", in_menu)) {
    paint_row_menu(in.menu);
    end_row_menu(in_menu);
  }
  ImGui::PopID();
}

}  // namespace quoril
