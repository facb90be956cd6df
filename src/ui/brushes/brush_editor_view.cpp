// The brush editor's sections and rows, drawn with the toolkit.
#include "ui/brushes/brush_editor_view.h"
#include "ui/brushes/brush_param_actions.h"
#include "ui/brushes/brush_view_text.h"
#include "ui/gui/choice_lists.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/widgets.h"

#include "brush/library/brush_settings.h"
#include "common/utf8_encode.h"
#include "document/blend_mode.h"
#include "ui/color_panels/pressure_curve_editor.h"
#include "ui/commands/localisation.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/theme.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quoril {

namespace {

// Draws a brush's settings as a rail of sections beside the rows of the chosen one. brush_editor
// reads the section from IdMemory and calls one section function, which builds its rows from
// shared helpers such as slider, param_row, picker and dynamics_row. The brush is const
// throughout: a row edits a copy and appends an action, so the new value shows when the action has
// been applied and the brush is drawn again. Angles are kept in radians and shown in degrees, and
// most fractions are shown as percentages. The Create Brush tab also uses image_tip_rows and the
// action builders at the end.
constexpr float kDeg = 57.29578f;
constexpr float kRad = 0.017453292f;

struct SectionInfo {
  // A language key; it also serves as the tooltip in the compact rail, where the name itself isn't
  // drawn.
  std::string_view name;
  char32_t glyph;
};
// The position here is the section number that is stored, sent with SetBrushEditorTab and switched
// on in brush_editor. Moving an entry without moving its case would open the wrong rows.
constexpr std::array<SectionInfo, kBrushEditorSectionCount> kSections = {{
    {"brushedit.section.basic", 0xE434},   {"brushedit.section.tip", 0xE18A},     {"brushedit.section.ink", 0xE210},
    {"brushedit.section.color", 0xE6C8},   {"brushedit.section.stroke", 0xEA9A},  {"brushedit.section.texture", 0xE8C4},
    {"brushedit.section.dual", 0xE2D2},    {"brushedit.section.taper", 0xE3AC},   {"brushedit.section.correction", 0xEB00},
}};

std::string glyph(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

// Every text below is a key of the language table, looked up as it is drawn; the toolkit takes
// terminated strings.
using brush_view::T;

// Shown on a greyed row too: there the text says why the row cannot be used.
void hover_key(const char* key) {
  // Like any hover test, this is about the item submitted last, so it has to follow its widget
  // directly. A null key means the row has no explanation.
  if (key == nullptr || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  const std::string_view text = tr(key);
  // Long explanations wrap instead of running across the canvas; a greyed row's reason is
  // read at full strength.
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  // Inside BeginDisabled the style's alpha is already faded and the tooltip would inherit it; the
  // backup holds the alpha from before. It has to be pushed before BeginTooltip, so that the
  // tooltip's background gets it too.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, g.DisabledStackSize > 0 ? g.DisabledAlphaBackup : g.Style.Alpha);
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28.0f);
  // The text is passed with its end because a slice of the language table needn't be terminated;
  // this way no copy is made.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
  ImGui::PopStyleVar();
}

// One slider row: label above, slider below, leaving room for a dynamics button when asked.
// The label and hover text are text keys.
struct Slider {
  const char* label;
  // In the brush's own unit. param_row and dynamics_row overwrite it from the brush, so the 0 in
  // their initialisers is just a filler.
  float value;
  float min, max;
  // Shown value = value x factor; min and max are in brush units and scaled the same way. Opacity
  // 0.35 with factor 100 is shown as 35%.
  float factor = 1;
  const char* unit = "";
  // Takes effect only when min is above 0, because a logarithmic scale has no natural place for
  // zero.
  bool logarithmic = false;
  bool sign = false;
  int decimals = 0;
  const char* hover_text = nullptr;
  // Tells apart rows that share a label in one section, such as the two Hue rows of color_section.
  int salt = 0;
};

float dynamics_button_width() {
  // The button's text width plus its padding on both sides. It has to measure the same glyph that
  // dynamics_row draws, or the button won't fit the space kept for it.
  return ImGui::CalcTextSize(glyph(0xE000).c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
}

bool slider(Slider& s, bool room_for_button = false) {
  ImGui::TextUnformatted(T(s.label).c_str());
  hover_key(s.hover_text);
  // The ID is built from the language key, not the shown text, so it stays the same when the
  // language changes.
  ImGui::PushID(s.label);
  ImGui::PushID(s.salt);
  // Each row leaves the width of a dynamics button free, so all sliders of a section end at the
  // same place whether or not a button follows.
  const float reserve = dynamics_button_width() + ImGui::GetStyle().ItemSpacing.x;
  (void)room_for_button;
  ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - reserve));
  std::string unit = std::string_view(s.unit) == "%" ? "%%" : s.unit;
  // Builds a printf format: sign on, 0 decimals and "%" give "%+.0f%%", which shows 20 as +20%; 2
  // decimals without a unit give "%.2f".
  const std::string format = fmt::format("%{}.{}f{}", s.sign ? "+" : "", s.decimals, unit);
  float shown = s.value * s.factor;
  const ImGuiSliderFlags flags =
      (s.logarithmic && s.min > 0 ? ImGuiSliderFlags_Logarithmic : 0) | ImGuiSliderFlags_AlwaysClamp;
  bool changed = value_slider_float("##v", &shown, s.min * s.factor, s.max * s.factor, format.c_str(), flags);
  hover_key(s.hover_text);
  ImGui::PopID();
  ImGui::PopID();
  if (changed) {
    // Dividing by the factor can land a hair outside the range, so the result is clamped again in
    // brush units. If it then equals the old value the row reports no change, and no action is
    // raised for a drag that moved nothing.
    const float v = std::clamp(shown / s.factor, s.min, s.max);
    changed = v != s.value;
    s.value = v;
  }
  return changed;
}

// A single-value row raising its setting's action.
void param_row(const BrushPreset& b, BrushParam param, Slider s, std::vector<AppAction>& actions) {
  // A parameter brush_param has no value for is drawn from 0. The Slider came in by value, so
  // filling it here doesn't touch the caller's.
  s.value = brush_param(b, param).value_or(0.0f);
  if (slider(s)) actions.push_back(brush_param_action(param, s.value));
}

void check_row(const BrushPreset& b, BrushParam param, const char* label, const char* hover_text,
               std::vector<AppAction>& actions) {
  // Switches travel through the same float channel as the sliders: anything but 0 reads as on, and
  // 1 or 0 is sent back.
  bool on = brush_param(b, param).value_or(0.0f) != 0.0f;
  if (ImGui::Checkbox(T(label).c_str(), &on)) actions.push_back(brush_param_action(param, on ? 1.0f : 0.0f));
  hover_key(hover_text);
}

// A label and selectable options in a row; the other option clicked raises its choice.
template <std::size_t N>
void picker(const char* label, const std::array<const char*, N>& options, std::uint8_t current, BrushParam param,
            std::vector<AppAction>& actions, const char* hover_text = nullptr) {
  ImGui::PushID(label);
  if (*label != '\0') {
    ImGui::TextUnformatted(T(label).c_str());
    hover_key(hover_text);
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0 || *label != '\0') ImGui::SameLine();
    const std::string option = T(options[i]);
    const ImVec2 size = ImGui::CalcTextSize(option.c_str());
    // The option's index is what gets sent, as a float, so the order of the options has to match
    // the values the parameter takes. A click on the current option raises nothing.
    if (ImGui::Selectable(option.c_str(), current == i, 0, size) && current != i)
      actions.push_back(brush_param_action(param, static_cast<float>(i)));
    hover_key(hover_text);
  }
  ImGui::PopID();
}

// --- Dynamics rows ----------------------------------------------------------------------

struct DynamicsBinding {
  // Used as the row's ID scope and, through dynamics_popup, to give each curve editor its own ID.
  const char* salt;
  const char* speed_hint;
  const char* tilt_hint;
  // The number brush_dynamics_action turns into an action: 0 size, 1 flow, 2 roundness. A wrong
  // one would write this row's dynamics to another setting.
  std::uint8_t row;
};
constexpr DynamicsBinding kSizeBinding{"size_dyn", "brushedit.size_dyn.speed",
                                       "brushedit.size_dyn.tilt", 0};
constexpr DynamicsBinding kFlowBinding{"flow_dyn", "brushedit.flow_dyn.speed",
                                       "brushedit.flow_dyn.tilt", 1};
constexpr DynamicsBinding kRoundnessBinding{"roundness_dyn", "brushedit.roundness_dyn.speed",
                                            "brushedit.roundness_dyn.tilt", 2};

void dynamics_row(UiContext* context, const BrushPreset& b, BrushParam param, Slider s, const Dynamics& d,
                  const DynamicsBinding& binding, std::vector<AppAction>& actions) {
  s.value = brush_param(b, param).value_or(0.0f);
  ImGui::PushID(binding.salt);
  // The slider sets the base value; how pen input changes it is edited in the popup behind the
  // button.
  if (slider(s, true)) actions.push_back(brush_param_action(param, s.value));
  ImGui::SameLine();
  // Computed once and kept const, so the colour push and pop below can't disagree and unbalance
  // the style stack.
  const bool active = dynamics_active(d);
  const ImVec4 accent = ImGui::GetStyleColorVec4(ImGuiCol_CheckMark);
  if (active) ImGui::PushStyleColor(ImGuiCol_Text, accent);
  open_popup_on_click(ImGui::Button(glyph(0xE000).c_str()), "dynamics");
  if (active) {
    ImGui::PopStyleColor();
    ImVec4 tint = accent;
    tint.w *= 0.5f;
    // The tint is added to the draw list after the button, so it lies over it; half the accent's
    // alpha lets the glyph show through.
    ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                              ImGui::GetColorU32(tint), 4.0f);
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dynamics_hover_text(d).c_str());
  if (ImGui::BeginPopup("dynamics")) {
    // The popup edits a copy, and the whole record is sent on a change. Fields the popup didn't
    // touch go back with the values the brush has now.
    Dynamics edited = d;
    if (dynamics_popup(context, binding.salt, edited, binding.speed_hint, binding.tilt_hint))
      actions.push_back(brush_dynamics_action(binding.row, edited));
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

// --- Shared rows ------------------------------------------------------------------------

void opacity_flow_rows(UiContext* context, const BrushPreset& b, std::vector<AppAction>& actions) {
  param_row(b, BrushParam::Opacity,
            {"brushedit.opacity", 0, 0, 1, 100, "%", false, false, 0,
             "brushedit.opacity.hover"},
            actions);
  dynamics_row(context, b, BrushParam::Flow,
               {"brushedit.flow", 0, 0, 1, 100, "%", false, false, 0, "brushedit.flow.hover"},
               b.flow_dynamics, kFlowBinding, actions);
}

void blend_and_type_rows(const BrushPreset& b, std::vector<AppAction>& actions) {
  // A smudging brush can't choose a blend mode here. The list is greyed instead of hidden, and its
  // hover text changes to the reason.
  ImGui::BeginDisabled(b.smudge);
  ImGui::TextUnformatted(T("brushedit.blend_mode").c_str());
  hover_key(b.smudge ? "brushedit.blend_mode.smudge" : "brushedit.blend_mode.hover");
  ImGui::SetNextItemWidth(-1);
  // A byte that is no known mode is shown as Normal. The list below compares the raw byte, so no
  // entry is marked then and picking Normal still raises its action.
  const auto current = blend_mode_from_byte(b.blend_mode).value_or(BlendMode::Normal);
  if (begin_click_combo("##blend", blend_mode_shown_name(current).c_str())) {
    for (std::uint8_t m = 0; m < kBlendModeCount; ++m) {
      // A folder's mode, and a layered file's own soft light, are never a brush's.
      if (m == static_cast<std::uint8_t>(BlendMode::PassThrough) ||
          m == static_cast<std::uint8_t>(BlendMode::SoftLightPhotoshop))
        continue;
      if (blend_mode_selectable(static_cast<BlendMode>(m), m == b.blend_mode) &&
          m != b.blend_mode)
        actions.push_back(brush_param_action(BrushParam::BlendMode, m));
    }
    ImGui::EndCombo();
  }
  // Ends before the brush type picker, which has to stay usable while smudge is on: it is the way
  // back to Paint.
  ImGui::EndDisabled();
  ImGui::Dummy(ImVec2(0, 4));
  picker<2>("brushedit.brush_type", {"brushedit.paint", "brushedit.smudge"}, b.smudge ? 1 : 0, BrushParam::SmudgeMode, actions,
            "brushedit.brush_type.hover");
}

void stabilizer_rows(const BrushPreset& b, std::vector<AppAction>& actions) {
  // Stops at 95%, not 100%, unlike the other percentage rows here.
  param_row(b, BrushParam::Stabilization,
            {"brushedit.stabilizer", 0, 0, 0.95f, 100, "%", false, false, 0,
             "brushedit.stabilizer.hover"},
            actions);
  param_row(b, BrushParam::StabilizerDelay,
            {"brushedit.delay", 0, 0, 64, 1, " px", false, false, 0,
             "brushedit.delay.hover"},
            actions);
}

// --- Sections ---------------------------------------------------------------------------

void basic_section(UiContext* context, const BrushEditorInput& in, std::vector<AppAction>& actions) {
  const BrushPreset& b = *in.brush;
  // With the figure flag set, an explanation stands in place of the size row; the rest of the
  // section is the same.
  if (in.figure) {
    ImGui::TextWrapped("%s", T("brushedit.figure_size").c_str());
    ImGui::Dummy(ImVec2(0, 4));
  } else {
    // Size is shown in px with factor 1, on a logarithmic scale because it spans 1 to 2000.
    dynamics_row(context, b, BrushParam::Size, {"brushedit.size", 0, 1, 2000, 1, " px", true}, b.size_dynamics, kSizeBinding,
                 actions);
  }
  // Hardness is a row for the round tip; with a tip image it isn't offered.
  if (!b.tip) {
    param_row(b, BrushParam::Hardness,
              {"brushedit.hardness", 0, 0, 1, 100, "%", false, false, 0,
               "brushedit.hardness.hover"},
              actions);
  }
  ImGui::Separator();
  opacity_flow_rows(context, b, actions);
  ImGui::Separator();
  blend_and_type_rows(b, actions);
  ImGui::Separator();
  stabilizer_rows(b, actions);
}

void ink_section(UiContext* context, const BrushPreset& b, std::vector<AppAction>& actions) {
  opacity_flow_rows(context, b, actions);
  ImGui::Separator();
  blend_and_type_rows(b, actions);
  // The colour mixing rows below belong to smudging and are left out for a painting brush.
  if (!b.smudge) return;
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::Separator();
  ImGui::TextUnformatted(T("brushedit.color_mixing").c_str());
  hover_key("brushedit.color_mixing.hover");
  // A copy of the whole group. The rows below write into it and set one flag, so a frame raises at
  // most one action with all the values, not one per field.
  BrushColorMixing m = brush_color_mixing(b);
  bool changed = false;
  Slider amount{"brushedit.paint_amount", m.amount, 0, 1, 100, "%"};
  Slider density{"brushedit.paint_density", m.density, 0, 1, 100, "%"};
  Slider stretch{"brushedit.color_stretch", m.stretch, 0, 1, 100, "%"};
  // The comma joins the store and the flag under the one if; split into two statements without
  // braces, the flag would be set on every draw.
  if (slider(amount)) m.amount = amount.value, changed = true;
  if (slider(density)) m.density = density.value, changed = true;
  if (slider(stretch)) m.stretch = stretch.value, changed = true;
  ImGui::TextUnformatted(T("brushedit.mixing").c_str());
  for (std::uint8_t i = 0; i < 2; ++i) {
    ImGui::SameLine();
    const std::string name = T(i == 0 ? "brushedit.standard" : "brushedit.perceptual");
    // Index 0 is Standard and 1 is Perceptual, and the index is what is stored as the mode.
    if (ImGui::Selectable(name.c_str(), m.mode == i, 0, ImGui::CalcTextSize(name.c_str())) && m.mode != i)
      m.mode = i, changed = true;
  }
  // Tests the brush and not the m.mode edited above, so a click on the picker adds or removes this
  // row only when the brush itself has changed.
  if (b.perceptual) {
    Slider bright{"brushedit.brightness", m.brightness, -1, 1, 100, "%", false, true};
    if (slider(bright)) m.brightness = bright.value, changed = true;
  }
  if (changed) actions.push_back(make_action<ActionTag::SetBrushColorMixing>(RecordPayload::of(m)));
}

void color_section(const BrushPreset& b, std::vector<AppAction>& actions) {
  BrushColorJitter j = brush_color_jitter(b);
  bool changed = false;
  constexpr std::array<const char*, 3> names = {"brushedit.hue", "brushedit.saturation", "brushedit.brightness"};
  for (int group = 0; group < 2; ++group) {
    if (group == 1) ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextUnformatted(T(group == 0 ? "brushedit.stamp_jitter" : "brushedit.stroke_jitter").c_str());
    hover_key(group == 0 ? "brushedit.stamp_jitter.hover"
                     : "brushedit.stroke_jitter.hover");
    for (int i = 0; i < 3; ++i) {
      // The six values are two groups of three: 0 to 2 for each stamp, 3 to 5 for each stroke.
      // Stroke brightness, for example, is 1 * 3 + 2 = 5. The reference lets the slider's result
      // go straight into the copy.
      float& v = j.values[static_cast<std::size_t>(group * 3 + i)];
      Slider s{names[static_cast<std::size_t>(i)], v, 0, 1, 100, "%"};
      // Both groups use the same three label keys, so their sliders would share an ID. The salt
      // makes them 0, 1, 2 and 10, 11, 12.
      s.salt = group * 10 + i;
      if (slider(s)) v = s.value, changed = true;
    }
  }
  if (changed) actions.push_back(make_action<ActionTag::SetBrushColorJitter>(RecordPayload::of(j)));
}

void tip_section(UiContext* context, const BrushPreset& b, std::vector<AppAction>& actions) {
  ImGui::TextUnformatted(T("brushedit.shape").c_str());
  ImGui::SameLine();
  const std::string round = T("brushedit.round");
  // A click on Round without a tip image raises nothing, as there is no image to clear.
  if (ImGui::Selectable(round.c_str(), !b.tip, 0, ImGui::CalcTextSize(round.c_str())) && b.tip)
    actions.push_back(make_action<ActionTag::ClearBrushTipImage>());
  hover_key("brushedit.round.hover");
  ImGui::SameLine();
  const std::string image = glyph(0xE2CA) + "  " + T("brushedit.image");
  // Raised even when an image is in use, so that a click can replace it.
  if (ImGui::Selectable(image.c_str(), b.tip != nullptr, 0, ImGui::CalcTextSize(image.c_str())))
    actions.push_back(make_action<ActionTag::ImportBrushTipImage>());
  hover_key("brushedit.image.hover");
  if (!b.tip) {
    param_row(b, BrushParam::Hardness, {"brushedit.hardness", 0, 0, 1, 100, "%"}, actions);
  } else {
    image_tip_rows(b, "brushedit.invert_source", actions);
  }
  if (ImGui::Button(T("brushedit.add_tips").c_str())) actions.push_back(make_action<ActionTag::AddBrushTipSetImages>());
  hover_key("brushedit.add_tips.hover");
  // Clearing the set and choosing its order make sense only with extra tips, so both rows wait for
  // the first one.
  if (!b.extra_tips.empty()) {
    ImGui::SameLine();
    if (ImGui::Button(tr_args("brushedit.clear_set", {{"count", std::to_string(b.extra_tips.size())}}).c_str()))
      actions.push_back(make_action<ActionTag::ClearBrushTipSet>());
    // Option 0 is Random and 1 is Cycle, matching the flag passed as the current choice.
    picker<2>("brushedit.repeat", {"brushedit.random", "brushedit.cycle"}, b.cycle_tips ? 1 : 0, BrushParam::TipSetOrder, actions,
              "brushedit.repeat.hover");
  }
  // The lower limit is 5%, the same as in the Guided tip step.
  dynamics_row(context, b, BrushParam::Roundness,
               {"brushedit.roundness", 0, 0.05f, 1, 100, "%", false, false, 0,
                "brushedit.roundness.hover"},
               b.roundness_dynamics, kRoundnessBinding, actions);
  ImGui::Separator();
  // The enum's number is used as the option index, so the three labels have to stay in the order
  // of its values.
  picker<3>("brushedit.direction", {"brushedit.dir.stroke", "brushedit.pen_tilt", "brushedit.fixed"}, static_cast<std::uint8_t>(b.angle_mode),
            BrushParam::AngleDirection, actions);
  // The brush keeps radians, so the value is converted on the way in and back in the action below:
  // 0.7854 is shown as 45, and 45 is sent as about 0.7854. That is why this isn't a param_row.
  Slider angle{"brushedit.angle", b.angle * kDeg, -180, 180, 1, "\xC2\xB0", false, false, 0,
               "brushedit.angle.hover"};
  if (slider(angle)) actions.push_back(brush_param_action(BrushParam::Angle, angle.value * kRad));
  param_row(b, BrushParam::AngleJitter,
            {"brushedit.angle_jitter", 0, 0, 1, 100, "%", false, false, 0,
             "brushedit.angle_jitter.hover"},
            actions);
  constexpr std::array<const char*, 4> feathers = {"brushedit.none", "brushedit.weak", "brushedit.middle", "brushedit.strong"};
  ImGui::TextUnformatted(T("brushedit.antialiasing").c_str());
  const std::uint8_t entry = edge_feather_entry(b.edge_softness);
  ImGui::SetNextItemWidth(-1);
  // The softness can be any value, so the list shows the nearest entry. A click on the entry
  // already marked is still sent, and so moves an in-between value exactly onto it.
  if (begin_click_combo("##feather", T(feathers[entry]).c_str())) {
    for (std::uint8_t i = 0; i < 4; ++i)
      if (ImGui::Selectable(T(feathers[i]).c_str(), i == entry))
        actions.push_back(brush_param_action(BrushParam::EdgeSoftness, kEdgeFeatherValues[i]));
    ImGui::EndCombo();
  }
  hover_key("brushedit.antialiasing.hover");
  ImGui::Separator();
  check_row(b, BrushParam::SizeOnScreen, "brushedit.size_on_screen",
            "brushedit.size_on_screen.hover",
            actions);
}

void grain_slot_rows(const BrushPreset& b, std::uint8_t slot, std::vector<AppAction>& actions) {
  // Slot 0 is the texture pattern and slot 1 the second tip. Empty means the slot holds no image.
  const std::optional<BrushGrainSettings> settings = brush_grain_settings(b, slot);
  // Both slots use the same labels, so the slot number keeps their IDs apart.
  ImGui::PushID(slot);
  if (ImGui::Button((glyph(0xE2CA) + "  " + T("brushedit.import_image")).c_str()))
    actions.push_back(make_action<ActionTag::ImportBrushGrainImage>(slot));
  hover_key(slot == 1 ? "brushedit.dual_image.hover"
                  : "brushedit.texture_image.hover");
  if (settings) {
    ImGui::SameLine();
    if (ImGui::Button(glyph(0xE4A6).c_str())) actions.push_back(make_action<ActionTag::RemoveBrushGrainImage>(slot));
    hover_key("brushedit.remove_pattern");
  }
  if (!settings) {
    ImGui::TextWrapped("%s", T(slot == 0 ? "brushedit.no_pattern" : "brushedit.no_second_tip").c_str());
    // This early return needs its own PopID to match the PushID above.
    ImGui::PopID();
    return;
  }
  BrushGrainSettings g = *settings;
  bool changed = false;
  // Scale and mode are offered for the texture pattern only; the second tip gets depth,
  // brightness, contrast and invert.
  if (slot == 0) {
    Slider scale{"brushedit.scale", g.scale, 0.25f, 8, 100, "%", true, false, 0,
                 "brushedit.scale.hover"};
    if (slider(scale)) g.scale = scale.value, changed = true;
  }
  Slider depth{"brushedit.depth", g.depth, 0, 1, 100, "%", false, false, 0, "brushedit.depth.hover"};
  Slider bright{"brushedit.brightness", g.brightness, -1, 1, 100, "%", false, true};
  Slider contrast{"brushedit.contrast", g.contrast, -1, 1, 100, "%", false, true};
  if (slider(depth)) g.depth = depth.value, changed = true;
  if (slider(bright)) g.brightness = bright.value, changed = true;
  if (slider(contrast)) g.contrast = contrast.value, changed = true;
  // Written with |= and not ||, which would skip the call, and so not draw the checkbox, in a
  // frame where a slider had already changed.
  changed |= ImGui::Checkbox(T("brushedit.invert_pattern").c_str(), &g.invert);
  hover_key("brushedit.invert_pattern.hover");
  if (slot == 0) {
    constexpr std::array<const char*, 3> modes = {"brushedit.multiply", "brushedit.subtract", "brushedit.height"};
    ImGui::TextUnformatted(T("brushedit.mode").c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    // A mode past the last name is held at the third, so the array isn't read out of bounds. The
    // list still compares the real mode and then marks no entry.
    if (begin_click_combo("##mode", T(modes[std::min<std::uint8_t>(g.mode, 2)]).c_str())) {
      for (std::uint8_t i = 0; i < 3; ++i)
        if (ImGui::Selectable(T(modes[i]).c_str(), i == g.mode) && i != g.mode) g.mode = i, changed = true;
      ImGui::EndCombo();
    }
    hover_key("brushedit.mode.hover");
  }
  // One action for all the rows above. g began as a copy of the slot's settings, so the fields
  // that weren't touched are sent back as they were.
  if (changed) actions.push_back(make_action<ActionTag::SetBrushGrainSettings>(RecordPayload::of(g)));
  ImGui::PopID();
}

void texture_section(const BrushPreset& b, std::vector<AppAction>& actions) {
  param_row(b, BrushParam::Tooth,
            {"brushedit.paper_grain", 0, 0, 1, 100, "%", false, false, 0,
             "brushedit.paper_grain.hover"},
            actions);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::TextUnformatted(T("brushedit.texture_pattern").c_str());
  grain_slot_rows(b, 0, actions);
  // Rotation has no place to act without a pattern. It is shown from 0 to 360 degrees and sent in
  // radians: 90 goes out as about 1.571.
  if (b.grain) {
    Slider rotation{"brushedit.rotation", b.grain_rotation * kDeg, 0, 360, 1, "\xC2\xB0", false, false, 0,
                    "brushedit.rotation.hover"};
    if (slider(rotation)) actions.push_back(brush_param_action(BrushParam::TextureRotation, rotation.value * kRad));
  }
}

void dual_section(const BrushPreset& b, std::vector<AppAction>& actions) {
  ImGui::TextWrapped("%s", T("brushedit.dual.intro").c_str());
  ImGui::Dummy(ImVec2(0, 2));
  grain_slot_rows(b, 1, actions);
}

void stroke_section(const BrushPreset& b, std::vector<AppAction>& actions) {
  // The ribbon switch is offered when there is an image to work with, be it the main tip or one
  // from the set.
  if (b.tip || !b.extra_tips.empty()) {
    check_row(b, BrushParam::Ribbon, "brushedit.ribbon",
              "brushedit.ribbon.hover",
              actions);
    ImGui::Dummy(ImVec2(0, 4));
  }
  check_row(b, BrushParam::AutoSpacing, "brushedit.auto_spacing",
            "brushedit.auto_spacing.hover",
            actions);
  // Automatic spacing is set by a coefficient from 0.25 to 2 and manual spacing by a percentage
  // from 1 to 100, so one row stands in for the other.
  if (b.auto_spacing) {
    param_row(b, BrushParam::AutoSpacingCoefficient,
              {"brushedit.auto_coefficient", 0, 0.25f, 2, 1, "", false, false, 2,
               "brushedit.auto_coefficient.hover"},
              actions);
  } else {
    // Logarithmic, since the useful spacings are small: the Guided presets start at 4% and 8%.
    param_row(b, BrushParam::Spacing,
              {"brushedit.spacing", 0, 0.01f, 1, 100, "%", true, false, 0,
               "brushedit.spacing.hover"},
              actions);
  }
  check_row(b, BrushParam::DarkenOverlap, "brushedit.darken_overlap",
            "brushedit.darken_overlap.hover",
            actions);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::TextUnformatted(T("brushedit.spray").c_str());
  param_row(b, BrushParam::Scatter,
            {"brushedit.scatter", 0, 0, 1, 100, "%", false, false, 0, "brushedit.scatter.hover"},
            actions);
  // The three rows below refine the scatter and are greyed at 0. They stay visible, and their
  // hover text changes to say that scatter is off.
  const bool spray = b.scatter > 0;
  ImGui::BeginDisabled(!spray);
  const auto hover = [spray](const char* key) { return spray ? key : "brushedit.scatter_off"; };
  // The slider moves in fractions; brush_param_action rounds the value to a whole count.
  param_row(b, BrushParam::ScatterCount,
            {"brushedit.count", 0, 1, 16, 1, "", false, false, 0, hover("brushedit.count.hover")}, actions);
  param_row(b, BrushParam::ScatterSize,
            {"brushedit.particle_size", 0, 0.05f, 1, 100, "%", false, false, 0, hover("brushedit.particle_size.hover")},
            actions);
  param_row(b, BrushParam::ScatterClustering,
            {"brushedit.deviation", 0, 0, 1, 100, "%", false, false, 0, hover("brushedit.deviation.hover")}, actions);
  ImGui::EndDisabled();
}

void taper_section(const BrushPreset& b, std::vector<AppAction>& actions) {
  param_row(b, BrushParam::TaperIn,
            {"brushedit.start", 0, 0, 100, 1, " px", false, false, 0,
             "brushedit.start.hover"},
            actions);
  param_row(b, BrushParam::TaperOut,
            {"brushedit.end", 0, 0, 100, 1, " px", false, false, 0,
             "brushedit.end.hover"},
            actions);
}

void correction_section(const BrushPreset& b, std::vector<AppAction>& actions) {
  // The same two rows as in the basic section, acting on the same settings, so a change in one
  // place shows in the other.
  stabilizer_rows(b, actions);
  // A mode above 2 is drawn as the third option. The brush isn't changed by this, only by a click
  // on another option.
  picker<3>("brushedit.speed_mode", {"brushedit.off", "brushedit.reduce_fast", "brushedit.increase_slow"},
            std::min<std::uint8_t>(b.stabilizer_speed_mode, 2), BrushParam::SmoothingSpeedMode, actions,
            "brushedit.speed_mode.hover");
  param_row(b, BrushParam::TailAggressiveness,
            {"brushedit.tail", 0, 0, 1, 100, "%", false, false, 0,
             "brushedit.tail.hover"},
            actions);
  ImGui::Dummy(ImVec2(0, 6));
  param_row(b, BrushParam::EndSmoothing,
            {"brushedit.post_correct", 0, 0, 1, 100, "%", false, false, 0,
             "brushedit.post_correct.hover"},
            actions);
  picker<2>("brushedit.curve", {"brushedit.spline", "brushedit.bezier"}, b.smooth_outline ? 1 : 0, BrushParam::PostCorrectionFit, actions,
            "brushedit.curve.hover");
  check_row(b, BrushParam::PostCorrectBySpeed, "brushedit.post_by_speed",
            "brushedit.post_by_speed.hover", actions);
}

}  // namespace

// Shared by the tip section here and the Guided tip step, which differ in the hover text for
// Invert. Without a tip image it draws nothing, as the size line reads the image. The first three
// boxes raise one action and the two random flips another.
void image_tip_rows(const BrushPreset& b, const char* invert_hover, std::vector<AppAction>& actions) {
  if (!b.tip) return;
  ImGui::TextUnformatted(tr_args("brushedit.image_tip", {{"width", std::to_string(b.tip->width)},
                                                          {"height", std::to_string(b.tip->height)}})
                             .c_str());
  bool inv = b.tip_invert, fh = b.tip_flip_x, fv = b.tip_flip_y;
  // Each action carries the state of all its boxes, so the ones not clicked keep their setting.
  // The |= below lets each box be drawn even after an earlier one has changed.
  bool turned = ImGui::Checkbox(T("brushedit.invert").c_str(), &inv);
  hover_key(invert_hover);
  ImGui::SameLine();
  turned |= ImGui::Checkbox(T("brushedit.flip_h").c_str(), &fh);
  hover_key("brushedit.flip_h.hover");
  ImGui::SameLine();
  turned |= ImGui::Checkbox(T("brushedit.flip_v").c_str(), &fv);
  hover_key("brushedit.flip_v.hover");
  if (turned) actions.push_back(make_action<ActionTag::SetBrushTipOrientation>(payload::U8x3{inv, fh, fv}));
  bool rh = b.random_flip_x, rv = b.random_flip_y;
  bool flipped = ImGui::Checkbox(T("brushedit.random_h").c_str(), &rh);
  hover_key("brushedit.random_h.hover");
  ImGui::SameLine();
  flipped |= ImGui::Checkbox(T("brushedit.random_v").c_str(), &rv);
  hover_key("brushedit.random_v.hover");
  if (flipped) actions.push_back(make_action<ActionTag::SetBrushRandomFlip>(payload::U8x2{rh, rv}));
}

// Any one source is enough. The curve and the minimum don't count by themselves, since the popup
// offers them only while pressure is on.
bool dynamics_active(const Dynamics& d) { return d.enabled || d.speed > 0 || d.tilt > 0 || d.jitter > 0; }

std::string dynamics_hover_text(const Dynamics& d) {
  std::string out;
  const std::pair<bool, std::string_view> sources[] = {{d.enabled, "brushedit.dyn.pressure"},
                                                      {d.speed > 0, "brushedit.dyn.speed"},
                                                      {d.tilt > 0, "brushedit.dyn.tilt"},
                                                      {d.jitter > 0, "brushedit.dyn.random"}};
  // Joins the sources in a fixed order with " + ", so pressure with tilt lists those two words and
  // skips speed and random. With none on, a separate text is returned instead of an empty list.
  for (const auto& [on, word] : sources) {
    if (!on) continue;
    if (!out.empty()) out += " + ";
    out += tr(word);
  }
  if (out.empty()) return std::string(tr("brushedit.dyn.none"));
  return tr_args("brushedit.dyn.driven_by", {{"sources", out}});
}

std::uint8_t edge_feather_entry(float feather) {
  std::uint8_t best = 0;
  // Picks the nearest value. The comparison is strict, so a value exactly between two entries goes
  // to the one with the lower index.
  for (std::uint8_t i = 1; i < 4; ++i)
    if (std::abs(feather - kEdgeFeatherValues[i]) < std::abs(feather - kEdgeFeatherValues[best])) best = i;
  return best;
}

AppAction brush_param_action(BrushParam param, float value) {
  // Parameters with an action of their own are found in the table first; the rest fall through to
  // SetBrushOption, which carries the parameter's number with the value. A new parameter therefore
  // works without a table entry.
  for (const BrushParamActionEntry& e : kBrushParamActions) {
    if (e.param != param) continue;
    if (param == BrushParam::ScatterCount) {
      // Halves away from zero; a count below 1 is the setter's to clamp.
      const float whole = std::isfinite(value) ? std::clamp(std::round(value), 0.0f, 4096.0f) : 1.0f;
      return AppAction{e.tag, static_cast<std::uint32_t>(whole)};
    }
    return AppAction{e.tag, value};
  }
  return make_action<ActionTag::SetBrushOption>(payload::U8F32{static_cast<std::uint8_t>(param), value});
}

AppAction brush_dynamics_action(std::uint8_t row, const Dynamics& dynamics) {
  RecordPayload rec = RecordPayload::of(dynamics);
  // An unknown row falls to size, the same as row 0.
  switch (row) {
    case 1: return make_action<ActionTag::SetBrushFlowCurve>(std::move(rec));
    case 2: return make_action<ActionTag::SetBrushRoundnessCurve>(std::move(rec));
    default: return make_action<ActionTag::SetBrushSizeCurve>(std::move(rec));
  }
}

bool dynamics_popup(UiContext* context, std::string_view salt, Dynamics& d, std::string_view speed_hint,
                    std::string_view tilt_hint) {
  bool changed = false;
  // An empty item that makes the popup at least 210 points wide.
  ImGui::Dummy(ImVec2(210, 0));
  changed |= ImGui::Checkbox(T("brushedit.by_pressure").c_str(), &d.enabled);
  hover_key("brushedit.by_pressure.hover");
  // One short slider row with its hover text. Unlike slider above, it works directly on the value
  // with the limits given and uses the shown label as its ID.
  const auto compact = [&](const char* label, float& v, float lo, float hi, const char* format, const char* tip) {
    ImGui::SetNextItemWidth(140);
    const bool c = value_slider_float(T(label).c_str(), &v, lo, hi, format, ImGuiSliderFlags_AlwaysClamp);
    hover_key(tip);
    return c;
  };
  // d is the caller's copy and the checkbox has just written to it, so these rows appear in the
  // same frame as the tick.
  if (d.enabled) {
    if (context != nullptr) {
      // Size, flow and roundness each open this popup; mixing in the salt keeps the state of their
      // curve editors apart.
      const std::uint64_t id = ui_id("dyn_curve") ^ ui_id(salt);
      changed |= pressure_curve_editor(*context, id, d.curve, ui_palette(*context).accent_color, CurveEditorForm::Compact);
    }
    // Checked after the curve editor, which may just have changed the kind of curve. A gamma curve
    // gets an exponent slider; any other kind gets a button that goes back to a gamma of 1.
    if (auto* g = std::get_if<PressureGamma>(&d.curve)) {
      changed |= compact("brushedit.curve", g->exponent, 0.25f, 3.0f, "%.1f",
                         "brushedit.gamma.hover");
    } else if (ImGui::Button(T("brushedit.reset_curve").c_str())) {
      d.curve = PressureGamma{1.0f};
      changed = true;
    } else {
      // Reached when the button was drawn but not pressed, so the hover test still refers to it.
      hover_key("brushedit.reset_curve.hover");
    }
    // Edited as a percentage in a local and written back only on a change: 0.2 is shown as 20%,
    // and 35 is stored as 0.35.
    float minimum = d.minimum * 100;
    if (compact("brushedit.minimum", minimum, 0, 100, "%.0f%%", "brushedit.minimum.hover")) {
      d.minimum = minimum / 100;
      changed = true;
    }
  }
  ImGui::Separator();
  // compact needs terminated strings and a string_view doesn't promise that, hence the copies.
  const std::string speed(speed_hint), tilt(tilt_hint);
  // These three sit outside the pressure block because each can drive the setting with pressure
  // off, as dynamics_active counts them too.
  changed |= compact("brushedit.speed", d.speed, 0, 1, "%.2f", speed.c_str());
  changed |= compact("brushedit.tilt", d.tilt, 0, 1, "%.2f", tilt.c_str());
  changed |= compact("brushedit.random_amount", d.jitter, 0, 1, "%.2f", "brushedit.random_amount.hover");
  return changed;
}

// The panel id is mixed into the key, so two panels showing the editor remember their sections
// separately.
std::uint64_t brush_editor_section_key(std::uint64_t panel_id) { return panel_id ^ ui_id("brush_editor.section"); }

void set_brush_editor_section(IdMemory& memory, std::uint64_t panel_id, std::uint8_t section) {
  // A section number past the end is stored as the last: with 9 sections, 12 becomes 8.
  memory.set(brush_editor_section_key(panel_id), std::min<std::uint8_t>(section, kBrushEditorSectionCount - 1));
}

void brush_editor(IdMemory& memory, UiContext* context, const BrushEditorInput& in, std::vector<AppAction>& actions) {
  if (in.brush == nullptr) return;
  const std::uint64_t key = brush_editor_section_key(in.panel_id);
  // Nothing stored opens section 0. The value is clamped again on reading because it indexes
  // kSections below.
  std::uint8_t section = std::min<std::uint8_t>(memory.get_or<std::uint8_t>(key, 0), kBrushEditorSectionCount - 1);
  // The toolkit takes an int here, so the low 31 bits of the panel id are used; the mask keeps the
  // number from turning negative.
  ImGui::PushID(static_cast<int>(in.panel_id & 0x7FFFFFFF));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, ImGui::GetStyle().ItemSpacing.y));
  const bool compact = ImGui::GetContentRegionAvail().x < kBrushEditorCompactWidth;
  float widest = 0;
  // Measured on each call, since the names change with the language.
  for (const SectionInfo& s : kSections) widest = std::max(widest, ImGui::CalcTextSize(T(s.name).c_str()).x);
  // The wide rail fits the longest name plus 35 points for the glyph and margins, so a name 70
  // wide gives 105. The compact rail holds just the glyph.
  const float rail = compact ? 28.0f : widest + 35.0f;
  ImGui::BeginChild("sections", ImVec2(rail, 0), false);
  for (std::uint8_t s = 0; s < kBrushEditorSectionCount; ++s) {
    ImGui::PushID(s);
    const std::string label =
        compact ? glyph(kSections[s].glyph) : glyph(kSections[s].glyph) + "  " + T(kSections[s].name);
    // The click doesn't change section here. It goes out as an action with the panel id, so the
    // rows drawn below still belong to the old section in this frame.
    if (ImGui::Selectable(label.c_str(), s == section) && s != section)
      actions.push_back(make_action<ActionTag::SetBrushEditorTab>(payload::U64U8{in.panel_id, s}));
    // With glyphs alone in the rail, the name moves to the tooltip.
    if (compact) hover_key(std::string(kSections[s].name).c_str());
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::SameLine();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // The divider is painted and takes no space of its own; the one point wide Dummy after it makes
  // the room.
  ImGui::GetWindowDrawList()->AddLine(ImVec2(top.x, top.y), ImVec2(top.x, top.y + ImGui::GetContentRegionAvail().y),
                                      ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::Dummy(ImVec2(1, 0));
  ImGui::SameLine();
  // The rows have a child window of their own, so they scroll without moving the rail.
  ImGui::BeginChild("rows");
  if (compact) {
    ImGui::TextUnformatted(T(kSections[section].name).c_str());
    ImGui::Separator();
  }
  const BrushPreset& b = *in.brush;
  // The cases follow the order of kSections. The clamp above leaves 8 as the only number that
  // reaches the default.
  switch (section) {
    case 0: basic_section(context, in, actions); break;
    case 1: tip_section(context, b, actions); break;
    case 2: ink_section(context, b, actions); break;
    case 3: color_section(b, actions); break;
    case 4: stroke_section(b, actions); break;
    case 5: texture_section(b, actions); break;
    case 6: dual_section(b, actions); break;
    case 7: taper_section(b, actions); break;
    default: correction_section(b, actions); break;
  }
  ImGui::EndChild();
  // Undone in reverse, after both child windows have closed, so the narrower spacing applied
  // inside them too and doesn't leak to the caller.
  ImGui::PopStyleVar();
  ImGui::PopID();
}

}  // namespace quoril
