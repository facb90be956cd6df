#include "ui/panel_menus.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "ui/gui/icons.h"
#include "ui/gui/text_measure.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"
#include "ui/main_ui.h"
#include "ui/ui_text.h"
#include "ui/workspaces.h"

namespace quoril {

namespace {

void dimmed_caption(const UiContext& context, const std::string& text, const std::string& hover) {
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(straight_color(ui_palette(context).text_weak_color)), "%s",
                     text.c_str());
  if (!hover.empty() && ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 24.0f);
    ImGui::TextUnformatted(hover.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
}

}  // namespace

void panels_menu_entries(PanelTab owner, std::vector<AppAction>& actions) {
  for (PanelTab t : kPanelsMenuList) {
    const std::string title(panel_title(t));
    if (ImGui::Selectable(title.c_str(), t == owner)) {
      actions.push_back(make_action<ActionTag::ShowPanel>(payload::U8x2{static_cast<std::uint8_t>(t), 1}));
      ImGui::CloseCurrentPopup();
    }
  }
}

void panel_header_row(const UiContext& context, PanelTab panel, std::vector<AppAction>& actions) {
  if (ImFont* sb = context.font(FontFamily::Semibold, kTextBody)) ImGui::PushFont(sb);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(panel_title(panel)).c_str());
  if (context.font(FontFamily::Semibold, kTextBody)) ImGui::PopFont();
  ImGui::SameLine();
  if (ImGui::BeginMenu(ui_text("menu.panels").c_str())) {  // inside a menu the row's button is a submenu entry
    panels_menu_entries(panel, actions);
    ImGui::EndMenu();
  }
}

void move_panel_menu(const UiContext& context, PanelTab tab, DockSide dock, std::vector<AppAction>& actions) {
  const std::uint8_t dock_byte = dock == DockSide::Left ? 1 : 0;
  dimmed_caption(context, ui_text("panel.move_panel"), "");
  auto entry = [&](char32_t icon, std::string_view key, std::uint8_t direction) {
    if (ImGui::MenuItem(icon_label(icon, tr(key)).c_str())) actions.push_back(make_action<ActionTag::SplitDock>(payload::U8x3{static_cast<std::uint8_t>(tab), direction, dock_byte}));
  };
  entry(icon::kArrowLeft, "panel.new_column_left", 0);
  entry(icon::kArrowRight, "panel.new_column_right", 1);
  menu_separator(context);
  entry(icon::kArrowUp, "panel.stack_above", 2);
  entry(icon::kArrowDown, "panel.stack_below", 3);
  menu_separator(context);
  if (ImGui::MenuItem(icon_label(icon::kX, tr("panel.close_panel")).c_str())) actions.push_back(make_action<ActionTag::ShowPanel>(payload::U8x2{static_cast<std::uint8_t>(tab), 0}));
}

void workspace_name_dialog_host(UiContext& context, std::optional<WorkspaceNameDialog>& dialog, UiPoint screen,
                                std::vector<AppAction>& actions) {
  if (!dialog) return;
  constexpr const char* kId = "##workspace_name_dialog";
  context.modals().push(ui_id(kId));
  if (!ImGui::IsPopupOpen(kId)) ImGui::OpenPopup(kId);
  ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.4f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  const float width = std::clamp(screen.x - 32.0f, 0.0f, 320.0f);
  ImGui::SetNextWindowSize(ImVec2(width + 20.0f, 0));
  bool confirmed = false, cancelled = false;
  if (ImGui::BeginPopupModal(kId, nullptr,
                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings)) {
    const bool renaming = dialog->renaming.has_value();
    if (ImFont* heading = context.font(FontFamily::Proportional, kTextHeading)) ImGui::PushFont(heading);
    ImGui::TextUnformatted(renaming ? ui_text("dialog.rename_workspace").c_str()
                                    : ui_text("menu.save_workspace_as").c_str());
    if (context.font(FontFamily::Proportional, kTextHeading)) ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
    ImGui::TextUnformatted(renaming ? ui_text("dialog.new_name").c_str()
                                    : ui_text("dialog.workspace_name").c_str());
    if (dialog->focus_pending) {
      ImGui::SetKeyboardFocusHere();
      dialog->focus_pending = false;
    }
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##name", ui_text("dialog.workspace_name_hint").c_str(), &dialog->edit_text);
    const bool submitted = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                                                          ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)));
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) cancelled = true;
    const std::string trimmed = trim_name(dialog->edit_text);
    ImGui::Dummy(ImVec2(0, 12 - ImGui::GetStyle().ItemSpacing.y));
    DialogButtons buttons;
    buttons.primary = ui_text("dialog.save");
    buttons.primary_enabled = !trimmed.empty();
    buttons.secondary = ui_text("dialog.cancel");
    const DialogButtonResult clicked = dialog_button_row(context, buttons);
    if (clicked.kind == DialogButtonResult::Kind::Primary) confirmed = true;
    if (clicked.kind == DialogButtonResult::Kind::Secondary) cancelled = true;
    if (clicked.kind == DialogButtonResult::Kind::None && submitted && !trimmed.empty()) confirmed = true;
    // A click on the backdrop dismisses the dialog.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
        !ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
      cancelled = true;
    if (confirmed || cancelled) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  if (confirmed) {
    const std::string name = trim_name(dialog->edit_text);
    if (dialog->renaming) {
      actions.push_back(make_action<ActionTag::CommitWorkspaceRename>(payload::TextList{*dialog->renaming, name}));
    } else {
      actions.push_back(make_action<ActionTag::SaveWorkspaceAs>(name));
    }
    dialog.reset();
  } else if (cancelled) {
    dialog.reset();
  }
}

}  // namespace quoril
