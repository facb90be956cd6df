// The Create Brush tab, drawn with the toolkit.
#include "ui/brushes/brush_create_view.h"

#include "brush/library/brush_library_state.h"
#include "ui/brushes/brush_editor_view.h"
#include "ui/gui/id_memory.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace quoril {

namespace {

constexpr std::uint64_t kNameKey = ui_id("brush_create.name");
constexpr std::uint64_t kFolderKey = ui_id("brush_create.folder");
using TextBuffer = std::array<char, 256>;


}  // namespace

const std::array<BrushTemplateCard, 8>& brush_template_cards() {
  static const std::array<BrushTemplateCard, 8> cards = {{
      {"Plain round", "A clean round tip with default dynamics, a blank slate"},
      {"Inking pen", "Crisp line art: pressure makes it thick and thin"},
      {"Pencil", "Grainy graphite that bites the paper"},
      {"Paint brush", "Solid color with a soft, painterly edge"},
      {"Airbrush", "Soft gradual build-up, no edges"},
      {"Spray / spatter", "Scattered dots and particle spatter"},
      {"Chalk & charcoal", "Rough, broken texture on a toothy surface"},
      {"Blender", "Deposits nothing: smears what's underneath"},
  }};
  return cards;
}

void brush_create_tab(IdMemory& memory, const BrushLibraryState& library, const std::vector<std::string>& folders,
                      std::vector<AppAction>& actions) {
  if (!library.brush_draft) {
    ImGui::TextWrapped("What kind of mark? Pick a starting point; it becomes the brush you paint with.");
    ImGui::Spacing();
    const auto& cards = brush_template_cards();
    for (std::size_t i = 0; i < cards.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      const float width = ImGui::GetContentRegionAvail().x;
      if (ImGui::Button("##card", ImVec2(width, ImGui::GetTextLineHeight() * 2.6f)))
        actions.push_back(make_action<ActionTag::ChooseBrushTemplate>(static_cast<std::uint8_t>(i)));
      const ImVec2 min = ImGui::GetItemRectMin();
      ImDrawList* draw = ImGui::GetWindowDrawList();
      draw->AddText(ImVec2(min.x + 8, min.y + 3), ImGui::GetColorU32(ImGuiCol_Text), std::string(cards[i].name).c_str());
      draw->AddText(ImVec2(min.x + 8, min.y + 3 + ImGui::GetTextLineHeight()), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                    std::string(cards[i].description).c_str());
      ImGui::PopID();
    }
    ImGui::Spacing();
    if (ImGui::Button("Current brush", ImVec2(-1, 0))) actions.push_back(make_action<ActionTag::StartFromCurrentBrush>());
    return;
  }
  const BrushPreset& draft = *library.brush_draft;
  ImGui::TextDisabled("New brush (draft): paint to try it, every change shapes the draft.");
  // An empty name becomes "My Brush" (or the next free "My Brush N") when the brush is added.
  TextBuffer name = memory.get_or(kNameKey, TextBuffer{});
  ImGui::SetNextItemWidth(-1);
  if (ImGui::InputTextWithHint("##name", "My Brush", name.data(), name.size())) memory.set(kNameKey, name);
  std::string folder = memory.get_or(kFolderKey, std::string("Created Brushes"));
  ImGui::SetNextItemWidth(-1);
  if (ImGui::BeginCombo("##folder", folder.c_str())) {
    std::vector<std::string> choices = folders;
    if (std::find(choices.begin(), choices.end(), "Created Brushes") == choices.end()) choices.insert(choices.begin(), "Created Brushes");
    for (const std::string& f : choices)
      if (ImGui::Selectable(f.c_str(), f == folder)) memory.set(kFolderKey, f);
    ImGui::EndCombo();
  }
  const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2.0f;
  if (ImGui::Button("Create Brush", ImVec2(half, 0))) {
    actions.push_back(make_action<ActionTag::CreateBrush>(payload::TextList{name.data(), folder}));
    memory.remove(kNameKey);
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(half, 0))) actions.push_back(make_action<ActionTag::DropBrushDraft>());
  ImGui::Separator();
  (void)draft;
  brush_editor(memory, draft, ui_id("brush_create.editor"), actions);
}

}  // namespace quoril
