#include "ui/text/text_style_controls.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/color_panels/paint_chips.h"
#include "ui/commands/app_action.h"
#include "ui/commands/localisation.h"
#include "ui/text/text_object_edit.h"

namespace quoril {

namespace {

// Over selected characters the tip names them; over a whole text it also says how to style
// just part of it.
std::string style_tip(const TextStyleControlsState& s, std::string_view characters_key, std::string_view whole_key) {
  if (s.characters_selected) return std::string(tr(characters_key));
  return std::string(tr(whole_key)) + "\n" + std::string(tr("tooloptions.text_select_hint"));
}

void tip(const std::string& text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
}

bool toggle(const char* label, bool shown, bool mixed) {
  ImGui::PushItemFlag(ImGuiItemFlags_MixedValue, mixed);
  const bool clicked = ImGui::Selectable(label, shown && !mixed, 0, ImVec2(18.0f, 0.0f));
  ImGui::PopItemFlag();
  return clicked;
}

}  // namespace

void text_style_controls(const TextStyleControlsState& s, std::vector<AppAction>& actions) {
  TextObjectEdits edits;
  if (toggle("B##type_bold", s.bold, s.bold_mixed)) edits.push_back(text_edit::Bold{!s.bold});
  tip(style_tip(s, "tooloptions.text_bold_hover", "typo.bold"));
  ImGui::SameLine();
  if (toggle("I##type_italic", s.italic, s.italic_mixed)) edits.push_back(text_edit::Italic{!s.italic});
  tip(style_tip(s, "tooloptions.text_italic_hover", "typo.italic"));
  ImGui::SameLine();
  float rgb[3] = {s.color[0] / 255.0f, s.color[1] / 255.0f, s.color[2] / 255.0f};
  if (ImGui::ColorEdit3("##type_text_color", rgb, ImGuiColorEditFlags_NoInputs)) {
    Rgb8 c{};
    for (int i = 0; i < 3; ++i) c[i] = static_cast<std::uint8_t>(std::lround(std::clamp(rgb[i], 0.0f, 1.0f) * 255.0f));
    actions.push_back(solid_target_action(false, c));
  }
  tip(std::string(tr("tooloptions.text_object_color_hover")));
  if (!edits.empty()) actions.push_back(make_action<ActionTag::EditTextObject>(RecordPayload::of(std::move(edits))));
}

}  // namespace quoril
