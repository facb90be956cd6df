// The brush header buttons, drawn with the toolkit.
#include "ui/brushes/brush_header_view.h"

#include "ui/commands/localisation.h"
#include "ui/dock/panel_tab.h"
#include "ui/gui/icons.h"

#include <imgui.h>

#include <string>

namespace quoril {

BrushHeaderButtons brush_header_buttons_shown(bool eraser, bool draft, std::size_t active_index,
                                              std::size_t first_user_index) {
  if (draft) return {};
  BrushHeaderButtons out;
  out.create = !eraser;
  out.remove = !eraser && active_index >= first_user_index;
  out.restore = true;
  return out;
}

void brush_header_buttons(const BrushHeaderInput& in, std::vector<AppAction>& actions) {
  const BrushHeaderButtons shown =
      brush_header_buttons_shown(in.eraser, in.draft, in.active_index, in.first_user_index);
  const bool compact = ImGui::GetContentRegionAvail().x < kBrushHeaderCompactWidth;
  const auto tip = [](std::string_view key) {
    const std::string_view text = tr(key);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
  };
  ImGui::PushID("brush_header");
  if (shown.create) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_CheckMark));
    const std::string label = compact ? icon_utf8(0xE6B6) : icon_label(0xE6B6, tr("brushes.new"));
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::PopStyleColor();
    tip("brushes.new.hover");
    if (clicked)
      actions.push_back(make_action<ActionTag::ShowPanel>(
          payload::U8x2{static_cast<std::uint8_t>(PanelTab::BrushCreate), 1}));
    ImGui::SameLine();
  }
  if (shown.remove) {
    if (ImGui::Button(icon_utf8(0xE4A6).c_str()))
      actions.push_back(make_action<ActionTag::DeleteBrush>(static_cast<std::uint64_t>(in.active_index)));
    tip("brushes.delete_from_library");
    ImGui::SameLine();
  }
  if (shown.restore) {
    if (ImGui::Button(icon_utf8(0xE038).c_str())) actions.push_back(make_action<ActionTag::ResetBrushSettings>());
    tip("brushes.restore.hover");
    ImGui::SameLine();
  }
  if (in.draft) {
    const std::string_view draft = tr("brushes.draft");
    ImGui::TextDisabled("%.*s", static_cast<int>(draft.size()), draft.data());
  } else {
    ImGui::TextUnformatted(in.name.data(), in.name.data() + in.name.size());
  }
  ImGui::PopID();
}

}  // namespace quoril
