/*
 * Fills a popup that the caller has already begun, where pressing the button queues one action
 * carrying the gradient's id or preset index and closes the popup, while the gradient lists
 * themselves are left untouched.
 */
#include "ui/color_panels/gradient_menus.h"

#include <imgui.h>

#include <string>

#include "ui/commands/localisation.h"

namespace quoril {

void shared_gradient_menu(const SharedGradientView& gradient, std::vector<AppAction>& actions) {
  // A string_view need not end in a null, so both ends are passed.
  ImGui::TextUnformatted(gradient.name.data(), gradient.name.data() + gradient.name.size());
  if (ImGui::Button((std::string(tr("gradient_menu.delete_shared")) + "###delete_shared").c_str())) {
    actions.push_back(make_action<ActionTag::DeleteSharedGradient>(gradient.id));
    ImGui::CloseCurrentPopup();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("gradient.delete_shared.hover")).c_str());
}

void gradient_preset_menu(std::vector<AppAction>& actions, std::uint64_t preset_index) {
  if (ImGui::Button((std::string(tr("gradient_menu.remove_preset")) + "###remove_preset").c_str())) {
    actions.push_back(make_action<ActionTag::RemoveGradientPreset>(preset_index));
    ImGui::CloseCurrentPopup();
  }
}

}  // namespace quoril
