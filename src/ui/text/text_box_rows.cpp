/*
 * Draws a grid of typography controls each frame and writes what they change straight into the
 * caller's style. text_box_rows opens the table and goes down the rows; label_cell starts a row
 * and leaves the cursor in its second column, so the widget drawn next becomes that row's control.
 * The wrap controls and the band checkbox go through the set_text_ functions, which also reset or
 * clamp the fields that depend on them. The action list grows only when a family is picked.
 */
#include "ui/text/text_box_rows.h"
#include "ui/commands/localisation.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "ui/gui/click_popups.h"
#include "ui/text/text_param_spec.h"
#include "ui/commands/app_action.h"
#include "ui/gui/icons.h"

namespace quoril {

namespace {

constexpr float kLabelColumn = 100.0f;

// The rows' texts by their localisation keys, as strings the toolkit can read to their end.
std::string t(const char* key) { return std::string(tr(key)); }

// Reads the item drawn last, so it must follow its widget directly. Disabled items count too,
// which a plain hover test would leave out.
void hover(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

void label_cell(const char* label, const char* row_hover = nullptr) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  if (row_hover) hover(row_hover);
  ImGui::TableSetColumnIndex(1);
}

// Bytes become 0..1 for the picker and are rounded on the way back: 128 gives about 0.502, and
// that times 255 rounds to 128 again. Without an edit the colour is not written.
bool color_button(const char* id, Rgb8& color) {
  std::array<float, 3> c{color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f};
  if (!ImGui::ColorEdit3(id, c.data(), ImGuiColorEditFlags_NoInputs)) return false;
  for (int i = 0; i < 3; ++i) color[i] = static_cast<std::uint8_t>(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
  return true;
}

void toggle(const char* text, const char* tip, bool& flag) {
  if (ImGui::Selectable(text, flag, 0, ImVec2(18.0f, 0.0f))) flag = !flag;
  hover(tip);
}

// The parameter name is the id scope that keeps the grid's sliders apart. `tip` may point into a
// temporary string that lives only until this call returns, so nothing may hold on to it longer.
void slider_row(UiContext& ui, const char* param, const char* tip, float& value, double lo, double hi, bool log,
                float width) {
  param_rows::ParamSliderSpec spec = text_param_spec(param, tip, value, lo, hi);
  spec.logarithmic = log;
  spec.show_label = false;
  ImGui::PushID(param);
  ImGui::PushItemWidth(width);
  param_rows::param_slider(ui, spec);
  ImGui::PopItemWidth();
  ImGui::PopID();
}

void font_row(std::span<const std::string> families, TextBoxStyle& style, float panel_width,
              std::vector<AppAction>& actions) {
  label_cell(t("typo.font").c_str());
  ImGui::SetNextItemWidth(text_font_dropdown_width(panel_width));
  // An index past the list, as when no families are offered, shows an empty name instead of
  // reading outside it.
  const char* shown = style.family < families.size() ? families[style.family].c_str() : "";
  if (!begin_click_combo("##text_font", shown)) return;
  for (std::size_t i = 0; i < families.size(); ++i) {
    if (!ImGui::Selectable(families[i].c_str(), i == style.family)) continue;
    style.family = i;
    actions.push_back(make_action<ActionTag::SetTextFontFamily>(std::uint64_t{i}));
  }
  ImGui::EndCombo();
}

void wrap_row(TextBoxStyle& style, float panel_width) {
  label_cell(t("typo.wrap").c_str(), t("typo.wrap_tip").c_str());
  bool wrap = style.wrap;
  if (ImGui::Checkbox("##text_wrap", &wrap)) set_text_wrap(style, wrap);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(text_wrap_field_width(panel_width));
  ImGui::BeginDisabled(!style.wrap);
  // With wrapping just turned on the width is 0 and shows as 0 px; the first edit then gives at
  // least 16, through set_text_wrap_width.
  float width = style.wrap ? static_cast<float>(style.wrap_width) : 0.0f;
  if (ImGui::DragFloat("##text_wrap_width", &width, 1.0f, 16.0f, 8192.0f, "%.0f px")) set_text_wrap_width(style, width);
  ImGui::EndDisabled();
}

void band_row(TextBoxStyle& style, float panel_width) {
  label_cell(t("typo.outline").c_str(), t("typo.outline_tip").c_str());
  bool band = style.band;
  if (ImGui::Checkbox("##text_band", &band)) set_text_band(style, band);
  if (!style.band) return;
  ImGui::SameLine();
  color_button("##text_band_color", style.band_color);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(text_band_field_width(panel_width));
  float width = style.band_width;
  // A typed number can pass the drag limits, so it is clamped here: 200 becomes 128. A value that
  // is not finite falls back to 3, the starting width.
  if (ImGui::DragFloat("##text_band_width", &width, 0.1f, 0.5f, 128.0f, "%.1f px"))
    style.band_width = std::isfinite(width) ? std::clamp(width, 0.5f, 128.0f) : 3.0f;
}

void align_row(TextBoxStyle& style) {
  label_cell(t("typo.align").c_str());
  struct Choice {
    char32_t glyph;
    const char* tip;
  };
  // The position in this array is the stored alignment, so the order must stay left, centre,
  // right, justify.
  static constexpr std::array<Choice, 4> kChoices{
      {{0xE484, "typo.align_left"}, {0xE480, "typo.align_center"}, {0xE486, "typo.align_right"}, {0xE482, "typo.justify"}}};
  for (std::uint8_t i = 0; i < kChoices.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    ImGui::PushID(i);
    const std::string glyph = icon_utf8(kChoices[i].glyph);
    if (ImGui::Selectable(glyph.c_str(), style.align == i, 0, ImVec2(ImGui::GetFrameHeight(), 0.0f))) style.align = i;
    hover(t(kChoices[i].tip).c_str());
    ImGui::PopID();
  }
}

}  // namespace

// A panel of 300 points gives 140 here, 136 for the sliders, 64 for the wrap field, and for the
// band field 40, which is raised to 44.
float text_font_dropdown_width(float panel_width) { return std::clamp(panel_width - 160.0f, 80.0f, 220.0f); }
float text_slider_width(float panel_width) { return std::clamp(panel_width - 164.0f, 44.0f, 180.0f); }
float text_wrap_field_width(float panel_width) { return std::clamp(panel_width - 236.0f, 44.0f, 120.0f); }
float text_band_field_width(float panel_width) { return std::clamp(panel_width - 260.0f, 44.0f, 120.0f); }

void set_text_wrap(TextBoxStyle& style, bool on) {
  style.wrap = on;
  style.wrap_width = 0;
}

// Clamping comes before the conversion, so a negative width cannot turn into a huge unsigned one:
// -5 gives 16, 300.6 gives 301. A width that is not finite changes nothing, not even the wrap
// flag.
void set_text_wrap_width(TextBoxStyle& style, float width) {
  if (!std::isfinite(width)) return;
  style.wrap = true;
  style.wrap_width = static_cast<std::uint32_t>(std::lround(std::clamp(width, 16.0f, 8192.0f)));
}

void set_text_band(TextBoxStyle& style, bool on) {
  style.band = on;
  // Turning the band off keeps its width and colour in the style, but turning it on again
  // overwrites both.
  if (!on) return;
  style.band_width = 3.0f;
  style.band_color = {255, 255, 255};
}

void text_box_rows(UiContext& ui, std::span<const std::string> families, TextBoxStyle& style, float panel_width,
                   std::vector<AppAction>& actions) {
  if (!ImGui::BeginTable("##text_box_rows", 2, ImGuiTableFlags_SizingFixedFit)) return;
  ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed, kLabelColumn);
  ImGui::TableSetupColumn("##control", ImGuiTableColumnFlags_WidthStretch);
  font_row(families, style, panel_width, actions);
  label_cell(t("typo.style").c_str());
  toggle("B", t("typo.bold").c_str(), style.bold);
  ImGui::SameLine();
  toggle("I", t("typo.italic").c_str(), style.italic);
  ImGui::SameLine();
  toggle("U", t("typo.underline").c_str(), style.underline);
  const float slider = text_slider_width(panel_width);
  label_cell(t("typo.size").c_str());
  slider_row(ui, "TextSize", t("typo.size_tip").c_str(), style.size, kTextSizeMin, kTextSizeMax, true, slider);
  label_cell(t("typo.letter_spacing").c_str());
  slider_row(ui, "TextTracking", t("typo.tracking_tip").c_str(), style.letter_spacing,
             kTextTrackingMin, kTextTrackingMax, false, slider);
  label_cell(t("typo.line_spacing").c_str());
  slider_row(ui, "TextLineSpacing", t("typo.spacing_tip").c_str(),
             style.line_spacing, kTextLineSpacingMin, kTextLineSpacingMax, false, slider);
  wrap_row(style, panel_width);
  band_row(style, panel_width);
  align_row(style);
  label_cell(t("typo.color").c_str());
  color_button("##text_fill_color", style.color);
  ImGui::EndTable();
}

}  // namespace quoril
