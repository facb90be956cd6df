#include "ui/dialogs/proof_setup_window.h"

#include <imgui.h>

#include <algorithm>

#include "ui/commands/localisation.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

// Looked-up texts are slices of the language table, not null-terminated.
std::string text(std::string_view key) { return std::string(tr(key)); }

void wrapped(const std::string& line, float width) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(line.c_str(), line.c_str() + line.size());
  ImGui::PopTextWrapPos();
}

void scan_spinner(const std::string& label) {
  busy_spinner(12.0f);
  ImGui::TextDisabled("%s", label.c_str());
}

void profile_list(const ProofSetupDialogState& state, std::vector<AppAction>& actions) {
  if (state.profiles.empty()) {
    ImGui::TextDisabled("%s", text(state.scanning ? "menu.scanning_installed_profiles" : "menu.no_press_profiles_found").c_str());
    return;
  }
  const bool grouped = state.profiles.front().from_resources;
  bool separated = false;
  for (std::size_t i = 0; i < state.profiles.size(); ++i) {
    const ProofSetupEntry& entry = state.profiles[i];
    if (grouped && !separated && !entry.from_resources) {
      ImGui::Separator();
      separated = true;
    }
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(entry.name.c_str(), state.chosen == i))
      actions.push_back(make_action<ActionTag::ChoosePressProfile>(entry.path.string()));
    ImGui::PopID();
  }
}

}  // namespace

std::string proof_setup_combo_text(const ProofSetupDialogState& state) {
  if (state.chosen && *state.chosen < state.profiles.size()) return state.profiles[*state.chosen].name;
  if (!state.current_path) return text("proofsetup.choose_profile");
  return state.current_path->string();
}

AppAction proof_setup_restore_action(const ProofSetupDialogState& state) {
  return make_action<ActionTag::ApplyProofSetup>(
      RecordPayload::of(ProofSetupRestore{state.path_on_entry, state.soft_proof_on_entry}));
}

ProofSetupVerdict proof_setup_verdict(bool window_open, bool body_closed, bool interaction_in_progress,
                                      bool escape_pressed) {
  if (!window_open) return ProofSetupVerdict::Restore;
  if (body_closed) return ProofSetupVerdict::Keep;
  if (!interaction_in_progress && escape_pressed) return ProofSetupVerdict::Restore;
  return ProofSetupVerdict::Open;
}

bool proof_setup_window(UiContext& context, ProofSetupDialogState& state, bool interaction_in_progress,
                        std::vector<AppAction>& actions) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x / 2, viewport->WorkPos.y + 48),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.0f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  bool open = true;
  bool body_closed = false;
  const std::string title = text("menu.proof_setup") + "##proof_setup";
  if (ImGui::Begin(title.c_str(), &open, kFlags)) {
    const float width = std::clamp(viewport->Size.x - 32.0f, 0.0f, 320.0f);
    wrapped(text("proofsetup.intro"), width);
    ImGui::Dummy(ImVec2(width, 8));

    const std::string label = text("proofsetup.profile");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label.c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x - 8.0f, 120.0f, 260.0f));
    const std::string closed = proof_setup_combo_text(state);
    if (begin_click_combo("##press_profile", closed.c_str())) {
      profile_list(state, actions);
      ImGui::EndCombo();
    }
    if (state.scanning) {
      ImGui::Dummy(ImVec2(0, 4));
      scan_spinner(text("menu.scanning_installed_profiles"));
    }
    ImGui::Dummy(ImVec2(0, 6));
    if (ImGui::Button(text("proofsetup.load_profile").c_str()))
      actions.push_back(make_action<ActionTag::LoadProofProfile>());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text("proofsetup.load_profile.hover").c_str());
    if (state.status) {
      ImGui::Dummy(ImVec2(0, 4));
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
      wrapped(*state.status, width);
      ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 6));
    bool soft = state.soft_proof;
    if (ImGui::Checkbox(text("proofsetup.soft_proof").c_str(), &soft))
      actions.push_back(make_action<ActionTag::SetSoftProof>(static_cast<std::uint8_t>(soft ? 1 : 0)));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text("proofsetup.soft_proof.hover").c_str());
    ImGui::Dummy(ImVec2(0, 8));
    DialogButtons buttons;
    buttons.primary = text("proofsetup.ok");
    buttons.secondary = text("proofsetup.cancel");
    switch (dialog_button_row(context, buttons).kind) {
      case DialogButtonResult::Kind::Primary: body_closed = true; break;
      case DialogButtonResult::Kind::Secondary:
        actions.push_back(proof_setup_restore_action(state));
        body_closed = true;
        break;
      default: break;
    }
  }
  ImGui::End();
  const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  switch (proof_setup_verdict(open, body_closed, interaction_in_progress, escape)) {
    case ProofSetupVerdict::Open: return false;
    case ProofSetupVerdict::Keep: return true;
    case ProofSetupVerdict::Restore: actions.push_back(proof_setup_restore_action(state)); return true;
  }
  return false;
}

}  // namespace quoril
