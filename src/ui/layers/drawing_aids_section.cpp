// The "Guides & Rulers" section of the layers list: its heading with Clear Guides, and one row
// per ruler or guide with an eye, the label and a delete button.
#include <imgui.h>

#include <algorithm>

#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/gui/ui_context.h"
#include "ui/layers/layers_panel.h"

namespace quoril {

namespace {

constexpr char32_t kEyeOpen = 0xE220, kEyeClosed = 0xE224, kTrash = 0xE4A6;

void hover_key(std::string_view key) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr(key)).c_str());
}

}  // namespace

void drawing_aids_section(UiContext& context, const DrawingAidsView& aids, std::vector<AppAction>& actions) {
  if (!drawing_aids_shown(aids)) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::PushID("drawing_aids");
  ImGui::Separator();

  // Heading, with Clear Guides at its right end while there are guides.
  ImGui::PushFont(context.font(FontFamily::Proportional, kTextSmall));
  ImGui::AlignTextToFramePadding();
  ImGui::TextDisabled("%s", std::string(tr("layers.guides_rulers")).c_str());
  ImGui::PopFont();
  if (has_guides(aids)) {
    const std::string label = icon_label(kTrash, tr("layers.clear_guides"));
    const float w = ImGui::CalcTextSize(label.c_str()).x + 2.0f * style.FramePadding.x;
    ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - w, ImGui::GetCursorPosX()));
    if (ImGui::Button((label + "##clear_guides").c_str())) actions.push_back(make_action<ActionTag::ClearGuides>());
    hover_key("layers.remove_every_guide");
  } else {
    ImGui::NewLine();
  }

  // The rows: a click on the eye and on the delete button in one frame queues both, the
  // eye's first.
  const float trash_w = ImGui::CalcTextSize(icon_utf8(kTrash).c_str()).x;
  int n = 0;
  for (DrawingAidRow& row : drawing_aid_rows(aids)) {
    ImGui::PushID(n++);
    const bool eye = ImGui::Button((icon_utf8(row.visible ? kEyeOpen : kEyeClosed) + "##eye").c_str());
    hover_key("layers.show_hide");
    ImGui::SameLine(0, 2.0f);
    const float room =
        drawing_aid_label_width(ImGui::GetContentRegionAvail().x, trash_w, style.FramePadding.x, style.ItemSpacing.x);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(room, ImGui::GetFrameHeight()));
    if (room > 0) {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      dl->PushClipRect(at, ImVec2(at.x + room, at.y + ImGui::GetFrameHeight()), true);
      dl->AddText(ImVec2(at.x, at.y + style.FramePadding.y),
                  ImGui::GetColorU32(row.visible ? ImGuiCol_Text : ImGuiCol_TextDisabled), row.label.c_str());
      dl->PopClipRect();
    }
    ImGui::SameLine();
    const bool remove = ImGui::Button((icon_utf8(kTrash) + "##delete").c_str());
    hover_key("layers.delete");
    if (eye) actions.push_back(std::move(row.toggle));
    if (remove) actions.push_back(std::move(row.remove));
    ImGui::PopID();
  }
  ImGui::PopID();
}

}  // namespace quoril
