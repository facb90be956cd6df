#include "ui/selection/modify_selection_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/commands/app_action.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/prompts.h"

namespace quoril {

ModifySelectionTexts modify_selection_texts(std::uint8_t kind) {
  switch (kind) {
    case 1: return {tr("modify_selection.contract"), tr("modify_selection.contract_by")};
    case 2: return {tr("modify_selection.border"), tr("modify_selection.border_width")};
    case 3: return {tr("modify_selection.feather"), tr("modify_selection.feather_radius")};
    default: return {tr("modify_selection.expand"), tr("modify_selection.expand_by")};
  }
}

float clamp_modify_selection_amount(float amount) {
  if (std::isnan(amount)) return kModifySelectionMinAmount;
  return std::clamp(amount, kModifySelectionMinAmount, kModifySelectionMaxAmount);
}

AppAction modify_selection_apply_action(const ModifySelectionDialog& dialog) {
  return make_action<ActionTag::ApplyModifySelection>(
      payload::U8F32{std::min<std::uint8_t>(dialog.kind, 3), clamp_modify_selection_amount(dialog.amount)});
}

bool modify_selection_dialog(const UiContext& ui, ModifySelectionDialog& dialog, std::vector<AppAction>& actions) {
  const ModifySelectionTexts texts = modify_selection_texts(dialog.kind);
  dialog_heading(ui, texts.heading);
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(texts.label.data(), texts.label.data() + texts.label.size());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-1.0f);
  ImGui::DragFloat("##amount", &dialog.amount, 0.5f, kModifySelectionMinAmount, kModifySelectionMaxAmount, "%.1f px",
                   ImGuiSliderFlags_AlwaysClamp);
  dialog.amount = clamp_modify_selection_amount(dialog.amount);
  ImGui::Dummy(ImVec2(0, 12));
  return action_or_cancel_row(
             ui, "Apply", true, [&] { return modify_selection_apply_action(dialog); }, actions) != BodyAnswer::None;
}

}  // namespace quoril
