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

void panels_menu_entries(PanelTab owner, UiActions& actions) {
  for (PanelTab t : kPanelsMenuList) {
    const std::string title(panel_title(t));
    if (ImGui::Selectable(title.c_str(), t == owner)) {
      actions.push_back(ui_action::SetPanelOpen{t, true});
      ImGui::CloseCurrentPopup();
    }
  }
}

void panel_header_row(const UiContext& context, PanelTab panel, UiActions& actions) {
  if (ImFont* sb = context.font(FontFamily::Semibold, kTextBody)) ImGui::PushFont(sb);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(panel_title(panel)).c_str());
  if (context.font(FontFamily::Semibold, kTextBody)) ImGui::PopFont();
  ImGui::SameLine();
  if (ImGui::BeginMenu("Panels")) {  // inside a menu the row's button is a submenu entry
    panels_menu_entries(panel, actions);
    ImGui::EndMenu();
  }
}

void window_menu_panels(const UiContext& context, const std::vector<std::pair<PanelTab, bool>>& panels, DockMode mode,
                        UiActions& actions) {
  dimmed_caption(context, ui_text("menu.panels"),
                 ui_text("menu.checked_open_docked_or_floating_drag_4308"));
  for (const auto& [tab, open] : panels) {
    const bool raster_brush = mode == DockMode::Vector && (tab == PanelTab::Brush || tab == PanelTab::BrushCreate);
    const std::string label = panel_full_label(tab);
    ImGui::BeginDisabled(raster_brush);
    if (ImGui::MenuItem(label.c_str(), nullptr, open)) actions.push_back(ui_action::SetPanelOpen{tab, !open});
    ImGui::EndDisabled();
    if (raster_brush && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", ui_text("cmd.reason.raster_brush_panel")
                                  .c_str());
  }
}

void saved_workspace_row(const UiContext& context, const std::string& name, UiActions& actions) {
  ImGui::PushID(name.c_str());
  const std::string rename_icon = icon_utf8(icon::kPencil);
  const std::string delete_icon = icon_utf8(icon::kTrash);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float icon_w = ImGui::CalcTextSize(rename_icon.c_str()).x + style.FramePadding.x * 2;
  const float avail = ImGui::GetContentRegionAvail().x;
  const float width = std::clamp(avail - 2 * icon_w - 2 * style.ItemSpacing.x, 0.0f, 300.0f);
  const ElidedText shown = elide_text_to_width(context, name, {FontFamily::Proportional, kTextBody}, width);
  if (ImGui::Selectable(shown.text.c_str(), false, ImGuiSelectableFlags_DontClosePopups, ImVec2(width, 0))) {
    actions.push_back(ui_action::ApplyWorkspace{name});
    ImGui::CloseCurrentPopup();
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", tr_args("menu.apply_this_saved_workspace",
                                         {{"name", name}})
                                .c_str());
  ImGui::SameLine();
  if (ImGui::SmallButton(rename_icon.c_str())) {
    actions.push_back(ui_action::ShowRenameWorkspaceDialog{name});
    ImGui::CloseCurrentPopup();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui_text("menu.rename").c_str());
  ImGui::SameLine();
  if (ImGui::SmallButton(delete_icon.c_str())) actions.push_back(ui_action::DeleteWorkspace{name});
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui_text("menu.delete").c_str());
  ImGui::PopID();
}

void workspaces_menu_section(const UiContext& context, const std::vector<WorkspaceSnapshot>& workspaces,
                             UiActions& actions) {
  if (ImGui::MenuItem(ui_text("menu.reset_workspace_layout").c_str()))
    actions.push_back(ui_action::ResetWorkspaceLayout{});
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", ui_text("menu.restore_the_default_panel_arrangement_reopens_f3c4")
                                .c_str());
  menu_separator(context);
  dimmed_caption(context, ui_text("menu.workspaces"),
                 ui_text("menu.save_the_current_panel_tool_strip_7ec6"));
  const std::string save = icon_label(icon::kPlus, ui_text("menu.save_workspace_as"));
  if (ImGui::MenuItem(save.c_str())) actions.push_back(ui_action::ShowSaveWorkspaceDialog{});
  for (const WorkspaceSnapshot& w : workspaces) saved_workspace_row(context, w.name, actions);
}

void move_panel_menu(const UiContext& context, PanelTab tab, DockSide dock, UiActions& actions) {
  const std::uint8_t dock_byte = dock == DockSide::Left ? 1 : 0;
  dimmed_caption(context, ui_text("panel.move_panel"), "");
  auto entry = [&](char32_t icon, std::string_view key, std::uint8_t direction) {
    if (ImGui::MenuItem(icon_label(icon, tr(key)).c_str())) actions.push_back(ui_action::MovePanel{tab, direction, dock_byte});
  };
  entry(icon::kArrowLeft, "panel.new_column_left", 0);
  entry(icon::kArrowRight, "panel.new_column_right", 1);
  menu_separator(context);
  entry(icon::kArrowUp, "panel.stack_above", 2);
  entry(icon::kArrowDown, "panel.stack_below", 3);
  menu_separator(context);
  if (ImGui::MenuItem(icon_label(icon::kX, tr("panel.close_panel")).c_str())) actions.push_back(ui_action::SetPanelOpen{tab, false});
}

void workspace_name_dialog_host(UiContext& context, std::optional<WorkspaceNameDialog>& dialog, UiPoint screen,
                                UiActions& actions) {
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
      actions.push_back(ui_action::RenameWorkspace{*dialog->renaming, name});
    } else {
      actions.push_back(ui_action::SaveWorkspace{name});
    }
    dialog.reset();
  } else if (cancelled) {
    dialog.reset();
  }
}

}  // namespace quoril
