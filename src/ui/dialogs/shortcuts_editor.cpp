/*
 * Draws the commands and their key chords for one frame and reports clicks as queued actions,
 * without changing a binding itself. Bindings are first flattened into rows of plain text, the
 * search text then narrows a copy of them, and the window draws what is left. The capture value
 * passed in marks the row waiting for a key. A click only asks for a capture, so the highlight
 * moves once the caller passes a new value. The search text is edited in place and belongs to the
 * caller.
 */
#include "ui/dialogs/shortcuts_editor.h"

#include <imgui/imgui.h>
#include <imgui/imgui_stdlib.h>

#include <algorithm>

#include "ui/commands/localisation.h"
#include "ui/gui/theme.h"
#include "ui/gui/text_measure.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

// Folds ASCII letters only. The bytes of multi-byte UTF-8 characters lie outside A to Z and pass
// through untouched, so translated names stay valid text.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

ImVec4 color(Rgba8 c) { return ImGui::ColorConvertU32ToFloat4(straight_color(c)); }

// A row's binding cell: a click starts its capture.
void binding_cell(const ShortcutRow& row, const std::optional<CommandId>& capture, float width, const UiPalette& palette,
                  std::vector<AppAction>& actions) {
  const bool capturing = capture && *capture == row.command;
  const std::string label = shortcut_cell_label(row, capture);
  if (capturing) {
    ImGui::PushStyleColor(ImGuiCol_Button, color(palette.accent_color));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, color(palette.accent_color));
    ImGui::PushStyleColor(ImGuiCol_Text, color(palette.on_accent_color));
  }
  if (ImGui::Button(label.c_str(), ImVec2(width, 0))) actions.push_back(make_action<ActionTag::StartShortcutCapture>(row.command));
  // The count matches the three pushes above. The flag is fixed before the button is drawn, so a
  // click cannot unbalance the style stack.
  if (capturing) ImGui::PopStyleColor(3);
  if (!capturing && !row.chord.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", row.chord.c_str());
}

// The name, shortened to the width with the full name as its hover text.
void name_cell(const UiContext& context, const ShortcutRow& row, std::string_view shown, float width) {
  const ElidedText fitted = elide_text_to_width(context, shown, {FontFamily::Proportional, kTextBody}, width);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(fitted.text.c_str());
  if (fitted.elided && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", row.name.c_str());
}

}  // namespace

std::vector<ShortcutRow> shortcut_rows(const BindingList& bindings) {
  std::vector<ShortcutRow> rows;
  rows.reserve(bindings.size());
  for (const Binding& b : bindings) {
    ShortcutRow row;
    row.command = b.command;
    row.name = std::string(command_display_name(b.command));
    // A binding without a chord leaves the text empty, which the cell label turns into "-" and the
    // tooltip test skips.
    if (b.chord.is_chord()) row.chord = format_key_chord(b.chord);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ShortcutRow> filter_shortcut_rows(const std::vector<ShortcutRow>& rows, std::string_view query) {
  if (query.empty()) return rows;
  const std::string q = lower(query);
  std::vector<ShortcutRow> out;
  for (const ShortcutRow& row : rows) {
    // The query is folded once for all three tests, so typing "CTRL" finds a chord text that
    // contains "Ctrl".
    if (lower(row.name).find(q) != std::string::npos || lower(row.chord).find(q) != std::string::npos ||
        command_id_str(row.command).find(q) != std::string_view::npos)
      out.push_back(row);
  }
  return out;
}

std::string shortcut_cell_label(const ShortcutRow& row, const std::optional<CommandId>& capture) {
  if (capture && *capture == row.command) return std::string(tr("dialog.shortcuts.press_key"));
  return row.chord.empty() ? std::string("-") : row.chord;
}

void shortcuts_editor_window(UiContext& context, const std::vector<ShortcutRow>& rows,
                             const std::optional<CommandId>& capture, std::string& search,
                             std::vector<AppAction>& actions) {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  // Keeps 32 points of the screen free: a screen 400 wide gives 368, one of 472 or more gives the
  // full 440. A tiny screen stops at 0 instead of going negative.
  const float width = std::min(440.0f, std::max(0.0f, screen.x - 32.0f));
  ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
  ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // The -1 pair preserves the current height, so only the width is bounded here.
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, -1), ImVec2(width, -1));
  bool open = true;
  const std::string title = std::string(tr("cmd.open_shortcuts.name")) + "###keyboard_shortcuts";
  if (!ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    // ImGui wants End even when Begin answers false. The close button must be reported here as
    // well, because this path returns before the check at the bottom.
    ImGui::End();
    if (!open) actions.push_back(make_action<ActionTag::CloseShortcuts>());
    return;
  }
  const UiPalette palette = ui_palette(context);
  ImGui::PushStyleColor(ImGuiCol_Text, color(palette.text_weak_color));
  ImGui::TextWrapped("%s", std::string(tr("dialog.shortcuts.how")).c_str());
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextWrapped("%s", std::string(tr("dialog.shortcuts.vector_note")).c_str());
  ImGui::SetNextItemWidth(-1);
  ImGui::InputTextWithHint("##shortcut_search", std::string(tr("dialog.shortcuts.search")).c_str(), &search);

  // Filtered after the input field, so a typed letter narrows the list in the same frame.
  const std::vector<ShortcutRow> shown = filter_shortcut_rows(rows, search);
  // A screen 700 high is cut to 440, one of 400 gives 240, and one of 200 is raised from 40 to 60.
  const float list_height = std::clamp(screen.y - 160.0f, 60.0f, 440.0f);
  if (ImGui::BeginChild("##shortcut_rows", ImVec2(0, list_height), false)) {
    const float t = std::max(0.0f, ImGui::GetContentRegionAvail().x);
    // At a list width of 400 the chord column takes 150; at 300 it takes 135, leaving 149 for the
    // name after the 16-point gap.
    const float b = std::min(150.0f, 0.45f * t);
    for (const ShortcutRow& row : shown) {
      // The index among the shown rows keeps equal button labels, such as several "-" cells, from
      // sharing one ImGui id.
      ImGui::PushID(static_cast<int>(&row - shown.data()));
      const std::string name =
          row.command.is_vector() ? tr_args("dialog.shortcuts.vector_name", {{"name", row.name}}) : row.name;
      // From 300 points up, name and chord share a line. Below that they are stacked at full
      // width, and the vector mark gets a line of its own instead of taking room from the name.
      if (t >= 300.0f) {
        name_cell(context, row, name, std::max(0.0f, t - b - 16.0f));
        ImGui::SameLine(t - b);
        binding_cell(row, capture, b, palette, actions);
        ImGui::Dummy(ImVec2(0, 2));
      } else {
        if (row.command.is_vector()) ImGui::TextDisabled("%s", std::string(tr("mode.vector.label")).c_str());
        name_cell(context, row, row.name, t);
        binding_cell(row, capture, t, palette, actions);
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 6));
      }
      ImGui::PopID();
    }
  }
  // Stands outside the if because EndChild is due whatever BeginChild answered.
  ImGui::EndChild();
  ImGui::Dummy(ImVec2(0, 8));
  DialogButtons buttons;
  buttons.primary = std::string(tr("dialog.watermark.close"));
  buttons.extras = {std::string(tr("dialog.shortcuts.reset"))};
  buttons.extras_enabled = {true};
  buttons.extras_hover = {std::nullopt};
  const DialogButtonResult clicked = dialog_button_row(context, buttons);
  // Escape closes the window as it closes every dialog, except while a chord is being
  // captured: then Escape is the key being bound (or the capture's own way out).
  const bool escape = !capture && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                      ImGui::IsKeyPressed(ImGuiKey_Escape, false);
  // All ways of closing share one branch, so a frame appends at most one close action, and a reset
  // leaves the window open.
  if (clicked.kind == DialogButtonResult::Kind::Primary || !open || escape) {
    actions.push_back(make_action<ActionTag::CloseShortcuts>());
  } else if (clicked.kind == DialogButtonResult::Kind::Extra) {
    actions.push_back(make_action<ActionTag::ResetShortcuts>());
  }
  ImGui::End();
}

}  // namespace quoril
