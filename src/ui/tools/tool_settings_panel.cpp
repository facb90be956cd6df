/*
 * Draws the active tool's settings as a vertical column of ImGui widgets. tool_settings_panel maps
 * the tool to a section, then either runs a body handed in by the caller or draws the rows itself.
 * The rows drawn here read the settings as const and report edits by appending AppActions to the
 * caller's vector, so each frame starts again from the settings it is given. The choices of
 * section, rows, slider width and preview height are plain functions of their arguments and make
 * no ImGui calls.
 */
#include "ui/tools/tool_settings_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/color_panels/unit_slider.h"
#include "ui/commands/app_action.h"
#include "ui/commands/localisation.h"
#include "ui/gui/click_popups.h"
#include "ui/tools/option_rows.h"
#include "ui/tools/tool_catalog.h"
#include "ui/tools/tool_options_view.h"
#include "ui/tools/tool_settings.h"

namespace quoril {

namespace {

// Line and Curve share the Shape section but don't count as figures here, which is why
// shape_panel_rows treats them as brushed whatever the outline flag says.
bool is_figure(ToolId tool) { return tool == tool::kRectangle || tool == tool::kEllipse; }

void heading(ToolId tool) {
  ImGui::TextUnformatted(tool_label(tool).c_str());
  ImGui::Dummy(ImVec2(0, 6.0f));
}

// Lays out the rows that shape_panel_rows allows. Opacity is drawn for each shape tool, and the
// brush hint and brush body follow only for a brushed outline. It reads in.bar and its settings
// without a check, since tool_settings_panel has already tested both.
void shape_rows(UiContext& ui, const ToolSettingsPanelInput& in, float slider, std::vector<AppAction>& actions) {
  const ToolOptionsBarInput& bar = *in.bar;
  const ToolId tool = bar.settings->active;
  const ShapePanelRows rows = shape_panel_rows(tool, bar.settings->shape_filled, in.outline_with_brush);
  heading(tool);
  if (rows.filled_box) {
    tool_option_row(ui, bar, OptionRow::ShapeFilled, slider, actions);
    ImGui::Dummy(ImVec2(0, 6.0f));
  }
  if (rows.line_width) {
    tool_option_row(ui, bar, OptionRow::ShapeLineWidth, slider, actions);
    ImGui::Dummy(ImVec2(0, 6.0f));
  }
  tool_option_row(ui, bar, OptionRow::BrushOpacity, slider, actions);
  if (!rows.brush_section) return;
  ImGui::Dummy(ImVec2(0, 4.0f));
  ImGui::TextWrapped("%s", std::string(tr("tooloptions.shape_brush_hint")).c_str());
  ImGui::Separator();
  // The body may be empty, and calling an empty std::function throws, so it is tested first.
  if (in.brush_section) in.brush_section();
}

// Liquefy as a vertical group: the mode list, the size and strength sliders sharing one label
// column, Reverse and the hint. While a contact is in progress every control is disabled.
void liquefy_panel_options(UiContext& ui, const ToolSettings& s, std::vector<AppAction>& actions) {
  static constexpr const char* kModes[] = {"tool.push", "tool.pinch", "tool.expand", "tool.twirl"};
  ImGui::BeginDisabled(s.liquefy_session_open);
  ImGui::TextUnformatted(std::string(tr("tooloptions.mode")).c_str());
  // The clamp keeps the stored byte inside the four entries of kModes, so a value of 9 reads entry
  // 3 rather than past the end.
  const std::uint8_t current = std::min<std::uint8_t>(s.liquefy_mode, 3);
  const std::string shown(tr(kModes[current]));
  ImGui::SetNextItemWidth(-1.0f);
  if (begin_click_combo("##liquefy_mode", shown.c_str())) {
    for (std::uint8_t m = 0; m < 4; ++m) {
      const std::string name(tr(kModes[m]));
      // Picking the mode that is already current pushes no action.
      if (ImGui::Selectable(name.c_str(), m == current) && m != current)
        actions.push_back(make_action<ActionTag::SetLiquefyMode>(m));
    }
    ImGui::EndCombo();
  }
  ImGui::Dummy(ImVec2(0, 8.0f));
  using namespace param_rows;
  const ParamId size_id = param_by_name("LiquefySize"), strength_id = param_by_name("LiquefyStrength");
  // The wider of the two words sets the label column, so both sliders start at the same x in any
  // language.
  const float label = std::max(ImGui::CalcTextSize(std::string(param_labels(size_id).word).c_str()).x,
                               ImGui::CalcTextSize(std::string(param_labels(strength_id).word).c_str()).x);
  // The sliders edit local copies, and a changed value leaves through an action.
  float size = s.liquefy_size, strength = s.liquefy_strength;
  ParamSliderSpec spec;
  spec.label_width = label;
  spec.param = size_id;
  spec.min = 12.0;
  spec.max = 1024.0;
  spec.logarithmic = true;
  spec.value = &size;
  if (fitted_param_slider_row(ui, spec).changed) actions.push_back(make_action<ActionTag::SetLiquefySize>(size));
  ImGui::Dummy(ImVec2(0, 8.0f));
  // The same spec serves both rows, so whatever differs has to be set again here. The logarithmic
  // flag would otherwise carry over to a range that starts at 0.
  spec.param = strength_id;
  spec.min = 0.0;
  spec.max = 1.0;
  spec.logarithmic = false;
  spec.value = &strength;
  if (fitted_param_slider_row(ui, spec).changed)
    actions.push_back(make_action<ActionTag::SetLiquefyStrength>(strength));
  ImGui::Dummy(ImVec2(0, 8.0f));
  bool reverse = s.liquefy_reverse;
  if (ImGui::Checkbox(std::string(tr("tooloptions.reverse")).c_str(), &reverse))
    actions.push_back(make_action<ActionTag::SetLiquefyReverse>(static_cast<std::uint8_t>(reverse)));
  ImGui::TextWrapped("%s", std::string(tr("tooloptions.liquefy_hint")).c_str());
  // Ends the disabled block before the busy line, so that text isn't dimmed with the controls. The
  // call is unconditional because BeginDisabled is too, even when passed false.
  ImGui::EndDisabled();
  if (s.liquefy_session_open) ImGui::TextWrapped("%s", std::string(tr("tooloptions.liquefy_busy")).c_str());
}

}  // namespace

// Named tools are matched first. The brush family test runs only for what is left, so a tool with
// its own case keeps that section even if is_brush_family_tool would accept it.
SettingsSection tool_settings_section(ToolId tool) {
  using namespace tool;
  switch (tool) {
    case kGradient: return SettingsSection::Gradient;
    case kText: return SettingsSection::Text;
    case kRectangle:
    case kEllipse:
    case kLine:
    case kCurve: return SettingsSection::Shape;
    case kLiquefy: return SettingsSection::Liquefy;
    case kPan:
    case kZoom: return SettingsSection::TipOnly;
    default: return is_brush_family_tool(tool) ? SettingsSection::Brush : SettingsSection::Options;
  }
}

// Works out the rows from three facts. A filled Rectangle without a brushed outline gets the
// Filled box alone, because no outline needs a width. With outline_with_brush set it gets the box,
// the width and the brush section. A Line gets the width and the brush section whatever the two
// flags are.
ShapePanelRows shape_panel_rows(ToolId tool, bool filled, bool outline_with_brush) {
  ShapePanelRows rows;
  rows.filled_box = is_figure(tool);
  const bool brushed = !is_figure(tool) || outline_with_brush;
  rows.line_width = !(is_figure(tool) && filled && !brushed);
  rows.brush_section = brushed;
  return rows;
}

// For example, 250 points give a 130 point slider, 150 give the minimum of 80 and 400 give the
// maximum of 200.
float settings_panel_slider_width(float available_width) { return std::clamp(available_width - 120.0f, 80.0f, 200.0f); }

void tool_tip_block(ToolId tool) { ImGui::TextWrapped("%s", tool_tip(tool).c_str()); }

// Scales the texture's height to the strip's width. At width 200 a 400 by 80 texture gives 40,
// while a 400 by 200 one would give 100 and is held to 44.
float brush_preview_height(float width, float texture_width, float texture_height) {
  constexpr float kMost = 44.0f;
  // The negated comparison also catches a NaN width, which a test for <= 0 would let through to
  // the division.
  if (!(texture_width > 0.0f) || !std::isfinite(texture_height)) return 40.0f;
  return std::clamp(width * texture_height / texture_width, 0.0f, kMost);
}

void brush_preview_strip(void* texture, float texture_width, float texture_height) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // A texture of height 0 yields a height of 0, so the strip is kept at least one point tall.
  const float height = std::max(brush_preview_height(width, texture_width, texture_height), 1.0f);
  // The dummy item reserves the space and supplies the rectangle for the drawing and the hover
  // test below. It is laid out even when scrolled out of view, so the content height stays the
  // same.
  ImGui::Dummy(ImVec2(width, height));
  if (ImGui::IsItemVisible()) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_FrameBg), 4.0f);
    draw->AddImage(static_cast<ImTextureID>(texture), a, b, ImVec2(0, 0), ImVec2(1, 1));
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("tooloptions.brush_preview.hover")).c_str());
}

// Returns before PushID when there is no tool state, which keeps the ID stack balanced. The
// gradient and brush bodies are run without a heading from here, while the other sections draw the
// tool's label first.
void tool_settings_panel(UiContext& ui, const ToolSettingsPanelInput& in, std::vector<AppAction>& actions) {
  if (in.bar == nullptr || in.bar->settings == nullptr) return;
  const ToolSettings& s = *in.bar->settings;
  const ToolId tool = s.active;
  const float slider = settings_panel_slider_width(ImGui::GetContentRegionAvail().x);
  ImGui::PushID("tool_settings_panel");
  switch (tool_settings_section(tool)) {
    case SettingsSection::Gradient:
      if (in.gradient_section) in.gradient_section();
      break;
    case SettingsSection::Brush:
      if (in.brush_section) in.brush_section();
      break;
    case SettingsSection::Shape: shape_rows(ui, in, slider, actions); break;
    case SettingsSection::Liquefy:
      ImGui::TextUnformatted(tool_label(tool).c_str());
      ImGui::Separator();
      liquefy_panel_options(ui, s, actions);
      break;
    case SettingsSection::Text:
      heading(tool);
      if (in.text_section)
        in.text_section();
      else
        tool_tip_block(tool);
      break;
    case SettingsSection::TipOnly:
      heading(tool);
      tool_tip_block(tool);
      break;
    case SettingsSection::Options:
      heading(tool);
      tool_options_rows_column(ui, *in.bar, slider, actions);
      break;
  }
  ImGui::PopID();
}

}  // namespace quoril
