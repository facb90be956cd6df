/*
 * Runs the Gradient tool's options as an immediate-mode form over a copy of the live gradient.
 * Preset swatches replace the copy's stops first, then the stop editor changes them and reports
 * the selected stop, and the controls below act on that stop. Each control raises one shared
 * `changed` flag, and at the end the whole copy is queued once as a SetToolGradient action. Saving
 * or removing presets and arming a colour pick are queued as actions of their own, so the input is
 * never written to. The highlighted saved preset is the one thing this code itself stores in the
 * context's memory between frames.
 */
#include "ui/color_panels/gradient_section.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>

#include "color/paint/gradient.h"
#include "ui/color_panels/color_widgets.h"
#include "ui/color_panels/gradient_stop_editor.h"
#include "ui/color_panels/panel_text.h"
#include "ui/color_panels/unit_slider.h"
#include "ui/commands/localisation.h"
#include "ui/gui/choice_lists.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/icons.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

// One fixed key, so every gradient section drawn with the same context shares the selection.
const std::uint64_t kSelectedPresetId = ui_id("gradient_section.saved_preset");

std::string gradient_text(std::string_view key) { return std::string(tr(key)); }

}  // namespace

// Built-in presets are named in English in the paint model; the shown name is looked up by a
// key made from that name, so a preset without a translation still shows its own name.
std::string builtin_preset_shown_name(const std::string& name) {
  std::string key = "gradient_section.preset.";
  // tolower is undefined for negative values, hence the cast to unsigned char. A name such as
  // "Warm Glow" gives the key ending "warm_glow".
  for (const char c : name) key += c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string_view shown = tr(key);
  return shown == key ? name : std::string(shown);
}

std::uint8_t stop_opacity_byte(float percent) {
  // 50 percent gives 127.5 and so byte 128.
  const float v = std::round(percent / 100.0f * 255.0f);
  // NaN is replaced first because clamp would pass it on, and casting it to an integer is
  // undefined.
  return static_cast<std::uint8_t>(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 255.0f));
}

std::optional<std::size_t> delete_stop(std::vector<ToolGradientStop>& stops, std::size_t i) {
  // A gradient never drops below two stops here, and an index past the end is refused as well.
  if (stops.size() <= 2 || i >= stops.size()) return std::nullopt;
  stops.erase(stops.begin() + static_cast<std::ptrdiff_t>(i));
  // The selection moves to the stop that slid into the gap, or to the new last one. Of four stops,
  // deleting index 1 returns 1 and deleting index 3 returns 2.
  return std::min(i, stops.size() - 1);
}

bool pick_into_stop(ToolGradient& gradient, std::size_t i, Rgb8 color) {
  if (i >= gradient.stops.size()) return false;
  gradient.stops[i].color = color;
  // Without this the stop would go on showing the main colour instead of the picked one.
  gradient.stops[i].use_main = false;
  return true;
}

bool stop_opacity_position_rows(UiContext& context, std::vector<ToolGradientStop>& stops, std::size_t sel) {
  if (sel >= stops.size()) return false;
  bool changed = false;
  // This reference stays valid through the function because move_stop_to changes a position
  // without resizing the vector.
  ToolGradientStop& stop = stops[sel];
  const ParamId op = param_rows::param_by_name("GradientStopOpacity");
  const ParamId at = param_rows::param_by_name("GradientStopPosition");
  // Both rows use the wider label's width, rounded up, so their sliders line up.
  const float column = std::ceil(widest_param_label(std::array{op, at}, [](std::string_view word) {
    return ImGui::CalcTextSize(word.data(), word.data() + word.size()).x;
  }));
  float opacity = static_cast<float>(stop.alpha) / 255.0f * 100.0f;
  if (param_rows::channel_param_slider(context, op, column, std::pair<float, float>(0, 100), opacity)) {
    stop.alpha = stop_opacity_byte(opacity);
    changed = true;
  }
  float position = stop.pos * 100.0f;
  // The slider spans 0..100, but move_stop_to holds the stop between its neighbours: with those at
  // 0.2 and 0.6, asking for 80 gives 0.6. It returns false when the stop did not move.
  if (param_rows::channel_param_slider(context, at, column, std::pair<float, float>(0, 100), position))
    changed |= move_stop_to(stops, sel, position / 100.0f);
  return changed;
}

void gradient_section(UiContext& context, const GradientSectionInput& in, std::vector<AppAction>& actions) {
  ToolGradient work = in.live ? *in.live : ToolGradient{};
  // This repairs just the working copy. `changed` stays false, so nothing is sent until the user
  // edits something.
  if (work.stops.size() < 2) sanitize_gradient_stops(work.stops);
  bool changed = false;
  // Gives the reference below an empty list to bind to when there are no saved presets, without
  // copying the real list.
  const std::vector<ToolGradient> none;
  const std::vector<ToolGradient>& saved = in.saved ? *in.saved : none;
  IdMemory& mem = context.memory();
  std::optional<std::size_t> selected_preset = mem.get_or<std::optional<std::size_t>>(kSelectedPresetId, std::nullopt);
  // The list may have shrunk since the index was stored, so an index past its end is dropped
  // before use.
  if (selected_preset && *selected_preset >= saved.size()) selected_preset.reset();

  ImGui::PushID("gradient_section");
  ImGui::TextUnformatted(std::string(tr("tool.Gradient.label")).c_str());
  ImGui::Dummy(ImVec2(0, 6));
  caption(context, gradient_text("gradient_section.presets"));
  const auto builtins = builtin_gradient_presets();
  for (std::size_t i = 0; i < builtins.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    if (i % 4 != 0) ImGui::SameLine();
    const WidgetResponse r = gradient_swatch(context, builtins[i].gradient.stops, in.main);
    if (r.hovered) ImGui::SetTooltip("%s", builtin_preset_shown_name(builtins[i].name).c_str());
    if (r.clicked) {
      // A preset replaces the stops alone; shape, reverse and dither keep their current values.
      work.stops = builtins[i].gradient.stops;
      changed = true;
      // The Delete button acts on the selected saved preset, so choosing a built-in one clears
      // that selection.
      selected_preset.reset();
    }
    ImGui::PopID();
  }
  for (std::size_t i = 0; i < saved.size(); ++i) {
    // The swatches share one inner label, so each needs its own pushed id. Starting at 100 keeps
    // saved presets apart from up to 100 built-in ones.
    ImGui::PushID(static_cast<int>(100 + i));
    if (i % 4 != 0) ImGui::SameLine();
    const WidgetResponse r = gradient_swatch(context, saved[i].stops, in.main);
    if (r.hovered) ImGui::SetTooltip("%s", gradient_text("gradient_section.saved_preset.hover").c_str());
    // An empty selection compares unequal to every index, so no frame is drawn then.
    if (selected_preset == i) {
      ImGui::GetWindowDrawList()->AddRect({r.rect.min.x - 2, r.rect.min.y - 2}, {r.rect.max.x + 2, r.rect.max.y + 2},
                                          straight_color(ui_palette(context).accent_color), 5, 0, 1.5f);
    }
    if (r.clicked) {
      work.stops = saved[i].stops;
      changed = true;
      selected_preset = i;
    }
    if (ImGui::BeginPopupContextItem("##preset_menu")) {
      if (ImGui::MenuItem((gradient_text("gradient_section.remove_preset") + "###remove_preset").c_str())) actions.push_back(make_action<ActionTag::RemoveGradientPreset>(std::uint64_t{i}));
      ImGui::EndPopup();
    }
    ImGui::PopID();
  }
  if (ImGui::Button((icon_label(icon::kPlus, gradient_text("gradient_section.save")) + "###save_preset").c_str())) actions.push_back(make_action<ActionTag::SaveGradientPreset>());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", gradient_text("gradient_section.save.hover").c_str());
  ImGui::SameLine();
  ImGui::BeginDisabled(!selected_preset);
  if (ImGui::Button((icon_label(icon::kTrash, gradient_text("gradient_section.delete")) + "###delete_preset").c_str()) && selected_preset) {
    actions.push_back(make_action<ActionTag::RemoveGradientPreset>(std::uint64_t{*selected_preset}));
    // After the removal this index would belong to the following preset, which must not appear
    // selected.
    selected_preset.reset();
  }
  ImGui::EndDisabled();
  // Disabled items normally report no hover; the flag lets the tooltip explain why nothing can be
  // deleted.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", gradient_text(selected_preset ? "gradient_section.delete_preset.hover"
                                               : "gradient_section.delete_preset.none")
                                 .c_str());

  ImGui::Dummy(ImVec2(0, 8));
  // Runs before the per-stop controls so that a stop added or selected this frame is the one they
  // edit.
  const StopEditorResult bar = gradient_stop_editor(context, work.stops, in.main);
  changed |= bar.changed;
  caption(context, gradient_text("gradient_section.stops_hint"));
  ImGui::Dummy(ImVec2(0, 6));

  std::size_t sel = bar.selected;
  if (sel < work.stops.size()) {
    ToolGradientStop& stop = work.stops[sel];
    // A stop that follows the main colour is shown in it, and editing the swatch below gives the
    // stop a fixed colour instead.
    const Rgb8 shown = stop.use_main ? in.main : stop.color;
    Rgba8Bytes rgba{shown[0], shown[1], shown[2], 255};
    if (color_alpha_button("##stop_color", rgba).changed) {
      stop.color = {rgba[0], rgba[1], rgba[2]};
      stop.use_main = false;
      changed = true;
    }
    ImGui::SameLine();
    const bool armed = in.armed_pick == sel;
    const std::string pick = gradient_text("gradient_section.pick");
    // Works as a toggle: pressing it while armed sends the all-ones value instead of a stop index.
    // The explicit width leaves room for the icon; a Selectable without one would take the rest of
    // the row from the controls after it.
    if (ImGui::Selectable((icon_label(icon::kPencil, pick) + "###pick_stop").c_str(), armed, 0,
                          ImGui::CalcTextSize(("XXX  " + pick).c_str())))
      actions.push_back(make_action<ActionTag::ArmGradientStopPick>(armed ? ~std::uint64_t{0} : std::uint64_t{sel}));
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", gradient_text(armed ? "gradient_section.pick.armed" : "gradient_section.pick.hover").c_str());
    ImGui::SameLine();
    if (ImGui::Checkbox((gradient_text("gradient_section.main_color") + "###main_color").c_str(), &stop.use_main)) changed = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", gradient_text("gradient_section.main_color.hover").c_str());
    ImGui::SameLine();
    ImGui::BeginDisabled(work.stops.size() <= 2);
    if (ImGui::Button((icon_label(icon::kTrash, gradient_text("gradient_section.delete")) + "###delete_stop").c_str())) {
      // `stop` refers into the vector, so it must not be used after the erase. `sel` is updated
      // because the opacity and position rows below still need it.
      if (auto next = delete_stop(work.stops, sel)) {
        sel = *next;
        changed = true;
      }
    }
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", gradient_text("gradient_section.delete_stop.hover").c_str());
  }
  changed |= stop_opacity_position_rows(context, work.stops, sel);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::Separator();
  ImGui::SetNextItemWidth(96);
  const auto shape_value = static_cast<std::uint8_t>(work.shape);
  if (begin_click_combo("##shape", choice_shown_label(gradient_shape_items(), shape_value).c_str())) {
    std::uint8_t picked = shape_value;
    if (shown_choice_list(gradient_shape_items(), picked)) {
      work.shape = static_cast<ToolGradientShape>(picked);
      changed = true;
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  changed |= ImGui::Checkbox((gradient_text("gradient_section.reverse") + "###reverse").c_str(), &work.reverse);
  ImGui::SameLine();
  changed |= ImGui::Checkbox((gradient_text("gradient_section.dither") + "###dither").c_str(), &work.dither);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", gradient_text("gradient_section.dither.hover").c_str());

  // Stored last, after the clicks and deletion above have settled the selection.
  mem.set(kSelectedPresetId, selected_preset);
  // One action carries the whole gradient, however many controls changed it this frame.
  if (changed) actions.push_back(make_action<ActionTag::SetToolGradient>(RecordPayload::of(work)));
  ImGui::PopID();
}

}  // namespace quoril
