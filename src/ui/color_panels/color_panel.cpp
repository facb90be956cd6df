// The Color panel, top to bottom: paint target (Vector mode), swatch pair and harmony,
// wheel, harmony swatches, exact colour, readout, model sliders, history, palette section.
#include "ui/color_panels/color_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/commands/localisation.h"
#include "ui/color_panels/color_sliders.h"
#include "ui/color_panels/paint_chips.h"
#include "ui/color_panels/color_widgets.h"
#include "ui/color_panels/palette_section.h"
#include "ui/color_panels/panel_text.h"
#include "ui/color_panels/swatch_pair.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

// Keys under which the harmony mode and the slider model survive between frames as single bytes in
// the context's memory. color_panel reads each one before the widgets that use it and writes it
// back afterwards.
const std::uint64_t kHarmonyId = ui_id("color_panel.harmony");
const std::uint64_t kSliderModelId = ui_id("color_panel.slider_model");

Rgba8Bytes opaque_bytes(Rgb8 c) { return {c[0], c[1], c[2], 255}; }

// Starts a chip of a wrapping row: on the same line when it still fits.
void wrap_item(bool first, float width) {
  if (first) return;
  // Both sides are screen x coordinates. If the last item ends at 170, the spacing is 8 and the
  // width 22, the chip needs 200 and stays on the line when the content edge is at 200 or beyond;
  // otherwise ImGui's default line break stands.
  const float right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width;
  if (right <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
}

void paint_target_row(const UiContext& context, const VectorPaintState& v, std::vector<AppAction>& actions) {
  caption(context, tr("colorpanel.target"));
  ImGui::SameLine();
  const std::string fill(tr("colorpanel.fill")), stroke(tr("colorpanel.stroke"));
  // Both choices take the width of the wider label, so they match in size in any language.
  const ImVec2 width(std::max(ImGui::CalcTextSize(fill.c_str()).x, ImGui::CalcTextSize(stroke.c_str()).x), 0);
  // With "###" the id comes from the suffix alone and does not change with the translated label.
  // The highlight follows the incoming state, so a click shows once the queued action has been
  // applied.
  if (ImGui::Selectable((fill + "###fill").c_str(), !v.target_stroke, 0, width))
    actions.push_back(make_action<ActionTag::SetPaintTarget>(std::uint8_t{0}));
  ImGui::SameLine();
  if (ImGui::Selectable((stroke + "###stroke").c_str(), v.target_stroke, 0, width))
    actions.push_back(make_action<ActionTag::SetPaintTarget>(std::uint8_t{1}));
  menu_separator(context);
}

void harmony_swatch_row(const UiContext& context, Rgb8 current, std::optional<Rgb8>& picked,
                        const std::vector<Rgb8>& colors, std::string_view name) {
  ImGui::PushID("harmony_swatches");
  const WidgetResponse cur = color_chip(context, opaque_bytes(current));
  if (cur.hovered) ImGui::SetTooltip("%s", std::string(tr("colorpanel.current")).c_str());
  if (cur.clicked) picked = current;
  for (std::size_t i = 0; i < colors.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    // The current colour's chip is already on the row, so no chip here counts as the first.
    wrap_item(false, 22);
    const WidgetResponse r = color_chip(context, opaque_bytes(colors[i]));
    if (r.hovered) ImGui::SetTooltip("%s", std::string(name).c_str());
    if (r.clicked) picked = colors[i];
    ImGui::PopID();
  }
  ImGui::PopID();
}

void exact_color_row(const UiContext& context, Rgb8& current, std::optional<Rgb8>& picked) {
  caption(context, tr("colorpanel.exact"));
  ImGui::SameLine();
  float rgb[3] = {current[0] / 255.0f, current[1] / 255.0f, current[2] / 255.0f};
  if (ImGui::ColorEdit3("##exact", rgb, ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoInputs)) {
    // Updating the working colour as well as the pick lets the readout and sliders drawn below
    // show the edit in the same frame.
    current = {fraction_to_byte(rgb[0]), fraction_to_byte(rgb[1]), fraction_to_byte(rgb[2])};
    picked = current;
  }
}

void history_section(const UiContext& context, const std::vector<Rgb8>* history, std::optional<Rgb8>& picked) {
  caption(context, tr("colorpanel.history"));
  // A missing history and an empty one look the same: the caption and a note.
  if (history == nullptr || history->empty()) {
    caption(context, tr("colorpanel.history_empty"));
    return;
  }
  ImGui::PushID("history");
  for (std::size_t i = 0; i < history->size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    wrap_item(i == 0, 22);
    const WidgetResponse r = color_chip(context, opaque_bytes((*history)[i]));
    if (r.hovered) ImGui::SetTooltip("%s", std::string(tr("colorpanel.recent")).c_str());
    if (r.clicked) picked = (*history)[i];
    ImGui::PopID();
  }
  ImGui::PopID();
}

}  // namespace

Rgb8 panel_current_color(const ColorPanelInput& in) {
  if (in.vector) {
    // The stored alpha is dropped, because the panel's controls work on opaque RGB.
    const auto& c = in.vector->target_stroke ? in.vector->stroke : in.vector->fill;
    return {c[0], c[1], c[2]};
  }
  return in.main;
}

std::size_t clamped_palette_index(std::uint64_t active, std::size_t count) {
  // Zero is handled first because count - 1 would wrap to a huge value. Otherwise an index of 7
  // with 3 palettes gives 2. The minimum is taken in 64 bits, before the cast to std::size_t.
  if (count == 0) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(active, count - 1));
}

std::optional<ArmedSwatch> armed_swatch_for(std::optional<ArmedSwatch> armed, std::size_t palette,
                                            std::size_t color_count) {
  // With palette 1 armed at colour 4, the swatch survives while that palette has 5 colours and is
  // dropped when it has 4.
  if (armed && armed->palette == palette && armed->color < color_count) return armed;
  return std::nullopt;
}

AppAction picked_color_action(Rgb8 picked, const std::optional<VectorPaintState>& vector) {
  if (!vector) return make_action<ActionTag::SetForegroundColor>(payload::U8x3{picked[0], picked[1], picked[2]});
  return solid_target_action(vector->target_stroke, picked);
}

// One working colour passes down through the controls, so a wheel edit reaches the readout and the
// sliders within the same frame. The pick is tracked separately: a click on a harmony or history
// chip sets it without touching the working colour, so the other controls follow once the action
// has been applied.
void color_panel(UiContext& context, const ColorPanelInput& in, std::vector<AppAction>& actions) {
  ImGui::PushID("color_panel");
  // BeginChild reads the padding when it opens the window, so the style is popped straight after
  // and does not reach nested windows. The child has no border and would ignore the padding
  // without the AlwaysUseWindowPadding flag.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 4));
  ImGui::BeginChild("##color_panel_body", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, 2));
  if (in.vector) paint_target_row(context, *in.vector, actions);

  Rgb8 current = panel_current_color(in);
  // The colour before any control of this frame edits it; the palette section receives this one,
  // not the working colour.
  const Rgb8 frame_start = current;
  std::optional<Rgb8> picked;
  auto harmony = static_cast<HarmonyMode>(context.memory().get_or<std::uint8_t>(kHarmonyId, 255));

  swatch_pair_row(context, SwatchPairInput{in.bindings, in.main, in.secondary, in.vector.has_value()}, actions,
                  harmony);

  // color_wheel measures the available width again inside this child, so the height given here
  // must come from the same wheel_size. A scrollbar would narrow that width and make the two
  // disagree.
  ImGui::BeginChild("##wheel", ImVec2(0, wheel_size(ImGui::GetContentRegionAvail().x)), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  const ColorWheelResult wheel = color_wheel(context, current, harmony);
  ImGui::EndChild();
  if (wheel.changed) {
    current = wheel.rgb;
    picked = current;
  }

  if (harmony != HarmonyMode::Off && !wheel.harmony_colors.empty()) {
    ImGui::Dummy(ImVec2(0, 6));
    caption(context, tr("colorpanel.harmony_swatches"));
    harmony_swatch_row(context, current, picked, wheel.harmony_colors, harmony_name(harmony));
  }

  menu_separator(context);
  exact_color_row(context, current, picked);
  ImGui::Dummy(ImVec2(0, 6));
  {
    // The font may be null; the push and the pop test the same pointer so that they stay paired.
    ImFont* small = context.font(FontFamily::Proportional, kTextSmall);
    if (small) ImGui::PushFont(small);
    ImGui::TextUnformatted(color_readout(current).c_str());
    if (small) ImGui::PopFont();
  }

  menu_separator(context);
  ColorSliderModel model = slider_model_from_byte(context.memory().get_or<std::uint8_t>(kSliderModelId, 0));
  caption(context, tr("colorpanel.sliders"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(72);
  if (begin_click_combo("##slider_model", std::string(slider_model_name(model)).c_str())) {
    for (std::uint8_t m = 0; m < 4; ++m)
      if (ImGui::Selectable(std::string(slider_model_name(static_cast<ColorSliderModel>(m))).c_str(),
                            static_cast<std::uint8_t>(model) == m))
        model = static_cast<ColorSliderModel>(m);
    ImGui::EndCombo();
  }
  context.memory().set(kSliderModelId, static_cast<std::uint8_t>(model));
  // Keeps 64 points free beside the slider, within limits: 300 available gives 140, 150 gives 86
  // and 80 gives 44.
  ImGui::PushItemWidth(std::clamp(ImGui::GetContentRegionAvail().x - 64, 44.0f, 140.0f));
  const ColorSlidersResult sliders = color_model_sliders(context, current, model, in.press);
  ImGui::PopItemWidth();
  if (sliders.changed) {
    current = sliders.rgb;
    picked = current;
  }
  if (model == ColorSliderModel::Cmyk) cmyk_ink_line(context, in.press);

  menu_separator(context);
  history_section(context, in.history, picked);

  menu_separator(context);
  caption(context, tr("colorpanel.palette"));
  palette_section(context, in.palettes, in.active_palette, frame_start, picked, actions);

  // Queued last, after every control has had its chance to replace the pick. The target comes from
  // the incoming vector state, so a Fill or Stroke click in this frame does not redirect a pick
  // made in it.
  if (picked) actions.push_back(picked_color_action(*picked, in.vector));
  context.memory().set(kHarmonyId, static_cast<std::uint8_t>(harmony));
  ImGui::EndChild();
  ImGui::PopID();
}

}  // namespace quoril
