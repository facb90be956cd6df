// The brush editor's sections and slider rows, drawn with the toolkit.
#include "ui/brushes/brush_editor_view.h"

#include "brush/brush_preset.h"
#include "ui/gui/id_memory.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cmath>
#include <numbers>
#include <string>

namespace quoril {

namespace {

constexpr float kDeg = 180.0f / std::numbers::pi_v<float>;

constexpr std::array<std::string_view, kBrushEditorSectionCount> kSectionNames = {
    "Basic", "Tip shape", "Ink", "Color", "Stroke", "Texture", "Dual brush", "Taper", "Correction"};

using P = BrushParam;
constexpr ParamSliderSpec kBasic[] = {
    {P::Size, "Size", " px", 1, true, 0},
    {P::Opacity, "Opacity", "%", 100},
    {P::Flow, "Flow", "%", 100},
    {P::Hardness, "Hardness", "%", 100},
    {P::Spacing, "Spacing", "%", 100, true},
};
constexpr ParamSliderSpec kTip[] = {
    {P::Roundness, "Roundness", "%", 100},
    {P::Angle, "Angle", "°", kDeg},
    {P::AngleJitter, "Angle jitter", "%", 100},
    {P::EdgeSoftness, "Edge softness", "%", 100},
};
constexpr ParamSliderSpec kInk[] = {
    {P::SizePressureMin, "Size at no pressure", "%", 100},
    {P::SizePressureGamma, "Size pressure response", "", 1, false, 2},
    {P::FlowPressureMin, "Flow at no pressure", "%", 100},
    {P::FlowPressureGamma, "Flow pressure response", "", 1, false, 2},
};
constexpr ParamSliderSpec kColor[] = {
    {P::HueJitter, "Hue per stamp", "%", 100},
    {P::SaturationJitter, "Saturation per stamp", "%", 100},
    {P::ValueJitter, "Brightness per stamp", "%", 100},
    {P::StrokeHueJitter, "Hue per stroke", "%", 100},
};
constexpr ParamSliderSpec kStroke[] = {
    {P::Scatter, "Scatter", "%", 100},
    {P::ScatterCount, "Count", ""},
    {P::ScatterSize, "Scatter size", "%", 100},
};
constexpr ParamSliderSpec kTexture[] = {
    {P::GrainScale, "Texture scale", "%", 100, true},
    {P::GrainStrength, "Texture depth", "%", 100},
};
constexpr ParamSliderSpec kDual[] = {
    {P::DualScale, "Second tip scale", "%", 100, true},
    {P::DualStrength, "Second tip depth", "%", 100},
};
constexpr ParamSliderSpec kTaper[] = {
    {P::TaperIn, "Taper start", " px"},
    {P::TaperOut, "Taper end", " px"},
};
constexpr ParamSliderSpec kCorrection[] = {
    {P::Stabilization, "Stabilizer", "%", 100},
    {P::EndSmoothing, "End smoothing", "%", 100},
    {P::StabilizerDelay, "Delay", " px"},
};

bool slider_row(const ParamSliderSpec& spec, float value, float& out) {
  const BrushParamRange range = brush_param_range(spec.param);
  float shown = value * spec.display_factor;
  const std::string format = "%." + std::to_string(spec.decimals) + "f" + (std::string_view(spec.unit) == "%" ? "%%" : spec.unit);
  ImGui::TextUnformatted(spec.label);
  ImGui::SetNextItemWidth(-1);
  ImGui::PushID(static_cast<int>(spec.param));
  const ImGuiSliderFlags flags = (spec.logarithmic && range.min > 0 ? ImGuiSliderFlags_Logarithmic : 0) |
                                 ImGuiSliderFlags_AlwaysClamp;
  const bool changed = ImGui::SliderFloat("##v", &shown, range.min * spec.display_factor,
                                          range.max * spec.display_factor, format.c_str(), flags);
  ImGui::PopID();
  if (changed) out = shown / spec.display_factor;
  return changed;
}

}  // namespace

std::string_view brush_editor_section_name(std::uint8_t section) {
  return kSectionNames[std::min<std::uint8_t>(section, kBrushEditorSectionCount - 1)];
}

std::span<const ParamSliderSpec> brush_editor_rows(std::uint8_t section) {
  switch (std::min<std::uint8_t>(section, kBrushEditorSectionCount - 1)) {
    case 0: return kBasic;
    case 1: return kTip;
    case 2: return kInk;
    case 3: return kColor;
    case 4: return kStroke;
    case 5: return kTexture;
    case 6: return kDual;
    case 7: return kTaper;
    default: return kCorrection;
  }
}

AppAction brush_param_action(BrushParam param, float value) {
  return make_action<ActionTag::SetBrushOption>(payload::U8F32{static_cast<std::uint8_t>(param), value});
}

void brush_editor(IdMemory& memory, const BrushPreset& brush, std::uint64_t panel_id, std::vector<AppAction>& actions) {
  const std::uint64_t key = panel_id ^ ui_id("brush_editor.section");
  std::uint8_t section = std::min<std::uint8_t>(memory.get_or<std::uint8_t>(key, 0), kBrushEditorSectionCount - 1);
  ImGui::PushID(static_cast<int>(panel_id & 0x7FFFFFFF));
  const float rail = std::min(120.0f, ImGui::GetContentRegionAvail().x * 0.35f);
  ImGui::BeginChild("sections", ImVec2(rail, 0), true);
  for (std::uint8_t s = 0; s < kBrushEditorSectionCount; ++s) {
    if (ImGui::Selectable(std::string(kSectionNames[s]).c_str(), s == section)) {
      section = s;
      memory.set(key, s);
    }
  }
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("rows");
  ImGui::TextUnformatted(brush.name.c_str());
  ImGui::Separator();
  bool any = false;
  for (const ParamSliderSpec& spec : brush_editor_rows(section)) {
    const std::optional<float> value = brush_param(brush, spec.param);
    if (!value) continue;
    any = true;
    float out = *value;
    if (slider_row(spec, *value, out)) actions.push_back(brush_param_action(spec.param, out));
  }
  if (!any) ImGui::TextDisabled(section == 5 ? "This brush has no paper texture." : "This brush has no second tip.");
  ImGui::EndChild();
  ImGui::PopID();
}

}  // namespace quoril
