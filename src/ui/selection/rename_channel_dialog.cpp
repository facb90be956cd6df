#include "ui/selection/rename_channel_dialog.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "common/unicode_text.h"
#include "ui/commands/app_action.h"
#include "ui/commands/localisation.h"
#include "ui/layers/layer_actions.h"

namespace quoril {

bool rename_channel_dialog_step(const RenameChannelDialogState& dialog, const NameDialogInput& in,
                                std::vector<AppAction>& actions) {
  const std::string name(trim_white_space(dialog.name));
  const bool confirm = in.clicked.kind == DialogButtonResult::Kind::Primary ||
                       (in.clicked.kind == DialogButtonResult::Kind::None && in.submitted);
  if (confirm && !name.empty()) {
    actions.push_back(make_action<ActionTag::RenameSelectionChannel>(RecordPayload::of(RenameRequest{dialog.channel, name})));
    return true;
  }
  return in.clicked.kind == DialogButtonResult::Kind::Secondary || in.escape;
}

bool rename_channel_dialog(const UiContext& ui, RenameChannelDialogState& dialog, std::vector<AppAction>& actions) {
  dialog_heading(ui, tr("rename_channel.title"));
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::TextUnformatted(tr_text("rename_channel.new_name").c_str());
  if (dialog.select_all_pending) {
    ImGui::SetKeyboardFocusHere();
    dialog.select_all_pending = false;
  }
  ImGui::SetNextItemWidth(-1);
  const std::string hint = tr_text("rename_channel.hint");
  ImGui::InputTextWithHint("##channel_name", hint.c_str(), &dialog.name, ImGuiInputTextFlags_AutoSelectAll);
  NameDialogInput in;
  in.submitted = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                                                ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)));
  in.escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  ImGui::Dummy(ImVec2(0, 12));
  DialogButtons buttons;
  buttons.primary = tr_text("rename_channel.rename");
  buttons.primary_enabled = !trim_white_space(dialog.name).empty();
  buttons.secondary = tr_text("prompt.cancel");
  in.clicked = dialog_button_row(ui, buttons);
  return rename_channel_dialog_step(dialog, in, actions);
}

}  // namespace quoril
