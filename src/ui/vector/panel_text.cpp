/*
 * Draws translated texts by key, passing them through "%s" so that a percent sign in a translation
 * is printed and not read as a format.
 */
#include "ui/vector/panel_text.h"

#include <imgui.h>

#include "ui/commands/localisation.h"

namespace quoril::vpanel {

std::string text_of(std::string_view key) { return std::string(tr(key)); }

void weak_note(std::string_view key) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", text_of(key).c_str());
  ImGui::PopStyleColor();
}

void hover_text(std::string_view key) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text_of(key).c_str());
}

}  // namespace quoril::vpanel
