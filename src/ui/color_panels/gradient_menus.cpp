#include "ui/color_panels/gradient_menus.h"

#include <imgui.h>

namespace quoril {

void shared_gradient_menu(const SharedGradientView& gradient, std::vector<AppAction>& actions) {
  ImGui::TextUnformatted(gradient.name.data(), gradient.name.data() + gradient.name.size());
  if (ImGui::Button("Delete Shared Gradient")) {
    actions.push_back(make_action<ActionTag::DeleteSharedGradient>(gradient.id));
    ImGui::CloseCurrentPopup();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Every object using it keeps its look, unlinked");
}

void gradient_preset_menu(std::vector<AppAction>& actions, std::uint64_t preset_index) {
  if (ImGui::Button("Remove Preset")) {
    actions.push_back(make_action<ActionTag::RemoveGradientPreset>(preset_index));
    ImGui::CloseCurrentPopup();
  }
}

}  // namespace quoril
