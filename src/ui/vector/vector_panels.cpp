/*
 * Draws the vector panels with Dear ImGui, from the stroke and align rows to the Objects list and
 * the path, tool, symbol and property panels. The drawing functions read const summaries and
 * answer input by appending AppActions, so an edit shows once a later summary carries it. Values
 * being dragged or typed mostly live in function statics or ImGui's storage until they are posted
 * on release. properties_panel wraps the bodies in properties_section, which adds the header and
 * the opening motion. As ImGui reports on the last item drawn, hover and click tests have to stay
 * right after their widget.
 */
#include "ui/vector/vector_panels.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "document/blend_mode.h"
#include "vector/symbol_commands.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/color_panels/unit_slider.h"
#include "ui/commands/vector_commands.h"
#include "ui/commands/localisation.h"
#include "ui/gui/choice_lists.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/fonts.h"
#include "ui/gui/icons.h"
#include "ui/gui/ui_context.h"
#include "ui/dock/panel_tab.h"
#include "ui/tools/shared_option_rows.h"
#include "ui/tools/tool_catalog.h"
#include "ui/tools/vector_tool_options.h"
#include "ui/timeline/rows/row_bodies.h"
#include "ui/vector/paint_rows.h"
#include "ui/vector/panel_text.h"
#include "ui/vector/tool_group_rows.h"
#include "ui/vector/vector_panel_rules.h"

namespace quoril {

namespace {

using T = ActionTag;

using vpanel::hover_text;
using vpanel::text_of;
using vpanel::weak_note;

// A row of choice buttons: the label, then one selectable per choice; a click posts the
// choice's code, also when it is already the current one.
struct Choice {
  const char* key;
  const char* hover;
};
// The position of a choice in the span is the code that gets posted, so a table must list its
// choices in code order. An empty current, as unless_mixed returns for a mixed property, equals no
// index and lights none of them, yet a click still posts.
void choice_row(const char* id, std::string_view label_key, std::span<const Choice> choices,
                std::optional<std::uint8_t> current, ActionTag tag, std::vector<AppAction>& actions) {
  ImGui::PushID(id);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text_of(label_key).c_str());
  for (std::size_t i = 0; i < choices.size(); ++i) {
    ImGui::SameLine();
    const std::string label = text_of(choices[i].key);
    // The width is given because a Selectable of width 0 would take the rest of the line and leave
    // no room for the next choice.
    const ImVec2 size(ImGui::CalcTextSize(label.c_str()).x + 12.0f, ImGui::GetFrameHeight());
    ImGui::PushID(int(i));
    if (ImGui::Selectable(label.c_str(), current == i, 0, size))
      actions.push_back(AppAction{tag, ActionPayload(std::in_place_type<std::uint8_t>, std::uint8_t(i))});
    ImGui::PopID();
    if (choices[i].hover) hover_text(choices[i].hover);
  }
  ImGui::PopID();
}

constexpr std::array<Choice, 3> kCapChoices{{{"vpanel.cap.butt", nullptr}, {"vpanel.cap.round", nullptr},
                                             {"vpanel.cap.square", nullptr}}};
constexpr std::array<Choice, 3> kJoinChoices{{{"vpanel.join.miter", nullptr}, {"vpanel.join.round", nullptr},
                                              {"vpanel.join.bevel", nullptr}}};
constexpr std::array<Choice, 3> kStrokeAlignChoices{{{"vpanel.align.center", "vpanel.align.center.hover"},
                                                     {"vpanel.align.inside", "vpanel.align.inside.hover"},
                                                     {"vpanel.align.outside", "vpanel.align.outside.hover"}}};
// A slider (or, with a drag speed, a drag field) over a value of the selection that edits it
// once per gesture: while it is held the dragged value shows, and the value it was let go at
// is returned.
std::optional<float> gesture_slider(const char* id, float value, float lo, float hi, const std::string& format,
                                    float drag_speed = 0.0f, float* shown = nullptr) {
  // One pair serves every slider, as ImGui has a single active item at a time. held is the id of
  // the slider being dragged and draft its value; the others do not match held and show the value
  // passed in.
  static ImGuiID held = 0;
  static float draft = 0.0f;
  // The id depends on the id stack, so two sliders with the same name need different PushID
  // scopes, or they would share the draft.
  const ImGuiID self = ImGui::GetID(id);
  // While the drag runs the summary still carries the old value; without the draft the slider
  // would snap back each frame. Dragging 10 to 14 shows the draft throughout and returns 14 once,
  // at release.
  float v = held == self ? draft : value;
  if (drag_speed > 0.0f)
    ImGui::DragFloat(id, &v, drag_speed, lo, hi, format.c_str(), ImGuiSliderFlags_AlwaysClamp);
  else
    ImGui::SliderFloat(id, &v, lo, hi, format.c_str(), ImGuiSliderFlags_AlwaysClamp);
  // Lets a caller follow the dragged value before it is posted, as document_section_body does for
  // the print size.
  if (shown) *shown = v;
  if (ImGui::IsItemActive()) {
    held = self;
    draft = v;
  }
  // held is cleared after v was read from the draft, so the release frame still returns the
  // dragged value and not the summary's.
  if (ImGui::IsItemDeactivated() && held == self) held = 0;
  if (ImGui::IsItemDeactivatedAfterEdit()) return v;
  return std::nullopt;
}

std::optional<std::uint8_t> unless_mixed(const ObjectPropertiesSummary& s, std::string_view name, std::uint8_t v) {
  // Empty stands for differing values, so the caller highlights no choice instead of the summary's
  // single value.
  if (summary_mixed(s, name)) return std::nullopt;
  return v;
}

// The Fill and Stroke rows of the selection's first fill and stroke, mixed when the selected
// objects differ in them.
void stroke_paint_row(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  // The members are given by position: colour, width, shown, gradient, pattern, mixed. present is
  // tested as well as shown, so that a summary without a stroke row draws as having none.
  stroke_row_contents({s.stroke.rgba, s.stroke.width, s.stroke.shown && s.stroke.present, s.stroke.gradient,
                       s.stroke.pattern, summary_mixed(s, "Stroke")},
                      actions);
}

void fill_paint_row(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  fill_row_contents({s.fill.rgba, 1.0f, s.fill.shown, s.fill.gradient, s.fill.pattern, summary_mixed(s, "Fill")}, actions);
}

// The width the Stroke panel's row offers; other panels may set up to kStrokeWidthMax.
constexpr float kStrokeRowWidthMax = 100.0f;

// The stroke width: the shared parameter row when an interface context is at hand (a drag
// edits live, a typed number applies once the field is left), else a slider posting once
// per gesture.
void width_row(const ObjectPropertiesSummary& s, UiContext* ui, std::vector<AppAction>& actions) {
  const bool mixed = summary_mixed(s, "Width");
  if (ui) {
    // The row works on a local copy kept within its range: a stored width of 250 shows as 100, a
    // non-finite one as 0. An action is posted only if the row reports a change.
    float width = std::isfinite(s.stroke.width) ? std::clamp(s.stroke.width, 0.0f, kStrokeRowWidthMax) : 0.0f;
    param_rows::ParamSliderSpec spec;
    spec.param = param_rows::param_by_name("VectorHairline");
    spec.min = 0.0;
    spec.max = kStrokeRowWidthMax;
    // spec points at this local, which the row edits in place; after the call width holds the new
    // value.
    spec.value = &width;
    spec.mixed = mixed;
    if (param_rows::fitted_param_slider_row(*ui, spec).changed) actions.push_back(make_action<T::SetStrokeWidth>(width));
    return;
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text_of("vpanel.width").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 60.0f));
  // The mixed word replaces the number format itself, so the slider prints it in place of a
  // figure. The opacity rows do the same, and such a text must not contain a percent sign of its
  // own.
  const std::string format = mixed ? text_of("vpanel.mixed_value") : std::string("%.2f px");
  if (auto width = gesture_slider("##stroke_width", s.stroke.width, 0.0f, kStrokeRowWidthMax, format))
    actions.push_back(make_action<T::SetStrokeWidth>(*width));
  hover_text("vpanel.width.hover");
}

// The miter limit as a drag value after its name, 1 to 100, one step per point dragged.
void miter_limit_row(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 60.0f));
  // The name is part of the format, so it prints inside the field. With no decimals in the format
  // ImGui also rounds the dragged value to whole numbers.
  const std::string format = text_of("appearance.miter_limit") + " %.0f";
  if (auto limit = gesture_slider("##miter_limit", s.stroke.miter_limit, 1.0f, 100.0f, format, 1.0f))
    actions.push_back(make_action<T::SetStrokeMiterLimit>(*limit));
}

void marker_row(const char* id, std::string_view label_key, std::optional<std::uint8_t> marker, ActionTag tag,
                std::vector<AppAction>& actions) {
  ImGui::PushID(id);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text_of(label_key).c_str());
  // The payload is a pair: a flag for having a marker, then its kind. None posts {0, 0} and the
  // third kind {1, 3}.
  auto button = [&](const std::string& label, bool selected, payload::U8x2 value, std::string_view hover) {
    ImGui::SameLine();
    // SameLine comes first so that the remaining width is measured where the button would go; when
    // its text plus 12 points does not fit, NewLine moves it to the next line.
    if (ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize(label.c_str()).x + 12.0f) ImGui::NewLine();
    const ImVec2 size(ImGui::CalcTextSize(label.c_str()).x + 12.0f, ImGui::GetFrameHeight());
    if (ImGui::Selectable(label.c_str(), selected, 0, size))
      actions.push_back(AppAction{tag, ActionPayload(std::in_place_type<payload::U8x2>, value)});
    hover_text(hover);
  };
  button(text_of("vpanel.marker.none"), !marker, {0, 0}, "vpanel.marker.none.hover");
  // Kinds run from 1 while kMarkerKeys is indexed from 0, hence kind - 1. An empty marker equals
  // no kind, so then None alone is lit.
  for (std::uint8_t kind = 1; kind <= kMarkerKeys.size(); ++kind)
    button(text_of(kMarkerKeys[kind - 1]) + "##" + std::to_string(kind), marker == kind, {1, kind},
           "vpanel.marker.hover");
  ImGui::PopID();
}


void width_profile_rows(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text_of("vpanel.profile").c_str());
  // Like marker_row's button, but its payload is a single code: 0 to 4 for the presets and 255 for
  // uniform.
  auto button = [&](const std::string& label, bool selected, std::uint8_t code, std::string_view hover) {
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize(label.c_str()).x + 12.0f) ImGui::NewLine();
    const ImVec2 size(ImGui::CalcTextSize(label.c_str()).x + 12.0f, ImGui::GetFrameHeight());
    if (ImGui::Selectable(label.c_str(), selected, 0, size)) actions.push_back(make_action<T::SetWidthProfile>(code));
    hover_text(hover);
  };
  // Lit by the uniform flag and not by the preset code, because a custom profile also has the code
  // 255.
  button(text_of("vpanel.profile.uniform"), s.stroke.uniform, 255, "vpanel.profile.uniform.hover");
  for (std::uint8_t code = 0; code < kProfileKeys.size(); ++code)
    button(text_of(kProfileKeys[code]), s.stroke.profile_preset == code, code, "vpanel.profile.hover");
  if (s.stroke.custom_profile) {
    ImGui::SameLine();
    ImGui::TextDisabled("%s", text_of("vpanel.dash.custom").c_str());
  }
  // 255 covers both uniform and custom strokes. Neither has a preset amount to edit, so the slider
  // below appears for the presets alone.
  if (s.stroke.profile_preset == 255) return;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text_of("vpanel.profile.amount").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 60.0f));
  if (auto amount = gesture_slider("##profile_amount", s.stroke.taper, 0.0f, 1.0f, "%.2f"))
    actions.push_back(make_action<T::SetWidthProfileTaper>(*amount));
  hover_text("vpanel.profile.amount.hover");
}

void dash_rows(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  // The preset is worked out from the lengths and the width each frame rather than stored. {12, 8}
  // at width 4 is Dashed, yet the same lengths at width 5 fit no preset and read as custom.
  const std::uint8_t preset = dash_preset_of(s.stroke.dash, s.stroke.width);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text_of("vpanel.dashes").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(110.0f);
  const std::string shown = text_of(preset == kDashCustom ? "vpanel.dash.custom" : kDashPresetKeys[preset]);
  if (begin_click_combo("##dash_preset", shown.c_str())) {
    // Picking the current preset posts nothing. Another one posts its lengths at the present
    // width, so Dotted at width 4 sends {4, 8}, while Solid sends an empty list.
    for (std::uint8_t p = 0; p < kDashPresetCount; ++p)
      if (ImGui::Selectable(text_of(kDashPresetKeys[p]).c_str(), p == preset) && p != preset)
        actions.push_back(AppAction{T::SetStrokeDash,
                                    RecordPayload::of(dash_preset_lengths(p, s.stroke.width))});
    ImGui::EndCombo();
  }
  hover_text("vpanel.dash.hover");
  // A solid stroke has no pattern, so neither the pattern field nor the offset is drawn.
  if (preset == 0) return;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text_of("vpanel.dash.pattern").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(96.0f);
  // The draft lives in the field while it has focus; the stored lengths show otherwise. One
  // field has focus at a time: the others drawn in the frame show their own stored lengths.
  static std::array<char, 128> draft{};
  // The id of the field that owns draft, 0 when none does.
  static ImGuiID editing = 0;
  const ImGuiID self = ImGui::GetID("##dash_pattern");
  std::array<char, 128> stored_text{};
  // text refers to the shared draft for the field in use and to this frame's own buffer otherwise,
  // so a second pattern field cannot overwrite what is being typed.
  std::array<char, 128>& text = editing == self ? draft : stored_text;
  if (editing != self) {
    const std::string stored = dash_pattern_text(s.stroke.dash);
    std::snprintf(text.data(), text.size(), "%s", stored.c_str());
  }
  const std::string hint = text_of("vpanel.dash.pattern.hint");
  ImGui::InputTextWithHint("##dash_pattern", hint.c_str(), text.data(), text.size());
  if (ImGui::IsItemActive()) {
    // On the first active frame the buffer holds the stored text plus whatever ImGui just put in;
    // it moves into the draft before the field takes ownership, or the next frame would show an
    // old draft.
    if (editing != self) draft = text;
    editing = self;
  } else if (editing == self) {
    editing = 0;
  }
  // On the frame the field is left editing is already 0, but text was bound earlier and still
  // refers to the draft, so the typed pattern is read here.
  if (ImGui::IsItemDeactivated()) {
    // A pattern that does not parse is dropped and the stored text returns on the next frame. A
    // blank field parses to an empty list, which makes the stroke solid. Typing 6 gives {6, 6}
    // before the comparison.
    if (auto typed = parse_dash_pattern(text.data()); typed && *typed != s.stroke.dash)
      actions.push_back(AppAction{T::SetStrokeDash, RecordPayload::of(std::move(*typed))});
  }
  hover_text("vpanel.dash.pattern.hover");
  ImGui::SameLine();
  ImGui::TextUnformatted(text_of("vpanel.dash.offset").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(80.0f);
  if (auto offset = gesture_slider("##dash_offset", s.stroke.dash_offset, -10000.0f, 10000.0f, "%.1f px", 0.5f))
    actions.push_back(make_action<T::SetStrokeDashOffset>(*offset));
  hover_text("vpanel.dash.offset.hover");
}

struct AlignButton {
  char32_t glyph;
  const char* label;
  const char* hover;
};
// The index is the operation code passed on with the click. 0 to 2 align sideways, 3 to 5 up and
// down, 6 and 7 distribute, 8 and 9 space the gaps; align_distribute_section and
// align_section_body pick their buttons by these ranges, so the order must not change.
constexpr std::array<AlignButton, 10> kAlignButtons{{
    {0xE50E, "vpanel.op.left", "vpanel.op.left.hover"},
    {0xE50C, "vpanel.op.center", "vpanel.op.center.hover"},
    {0xE510, "vpanel.op.right", "vpanel.op.right.hover"},
    {0xE512, "vpanel.op.top", "vpanel.op.top.hover"},
    {0xE50A, "vpanel.op.middle", "vpanel.op.middle.hover"},
    {0xE506, "vpanel.op.bottom", "vpanel.op.bottom.hover"},
    {0xEB06, "vpanel.op.horizontal", "vpanel.op.horizontal.hover"},
    {0xEB04, "vpanel.op.vertical", "vpanel.op.vertical.hover"},
    {0xE534, "vpanel.op.gaps_h", "vpanel.op.gaps_h.hover"},
    {0xE536, "vpanel.op.gaps_v", "vpanel.op.gaps_v.hover"},
}};
// Indexed by the reference code, so 0 is the artboard and 2 the page. The menus show them in
// another order, taken from kAlignReferenceOrder.
constexpr std::array<const char*, 5> kReferenceKeys{"vpanel.ref.artboard", "vpanel.ref.selection", "vpanel.ref.page",
                                                    "vpanel.ref.first", "vpanel.ref.last"};

// A panel's group title in the semibold face of `ui` (the body face when there is no context).
void semibold_title(UiContext* ui, std::string_view key) {
  // The same pointer decides the push and the pop, which keeps ImGui's font stack balanced when
  // there is no context or no such font.
  ImFont* semibold = ui ? ui->font(FontFamily::Semibold, kTextBody) : nullptr;
  if (semibold) ImGui::PushFont(semibold);
  ImGui::TextUnformatted(text_of(key).c_str());
  if (semibold) ImGui::PopFont();
}

void align_buttons(const AlignRowContext& row, std::uint8_t first, std::uint8_t count, bool enabled,
                   std::string_view disabled_key) {
  const std::string disabled = text_of(disabled_key);
  // k is both the index into kAlignButtons and the operation code. SameLine is skipped for the
  // first, so each call starts a line of its own.
  for (std::uint8_t k = first; k < first + count; ++k) {
    if (k != first) ImGui::SameLine();
    const AlignButton& b = kAlignButtons[k];
    ImGui::PushID(k);
    align_button(row, icon_utf8(b.glyph), text_of(b.label), k, text_of(b.hover), enabled, disabled);
    ImGui::PopID();
  }
}

// The summary names a mixed property by its English identifier; the panel shows its label.
std::string mixed_property_name(std::string_view name) {
  // The left-hand names include those summary_mixed is asked about, such as Width or Group blend.
  // One renamed in the summary has to change here and at those calls as well.
  static constexpr std::pair<std::string_view, std::string_view> kMixedNames[] = {
      {"Fill", "vpanel.fill_row"},                   {"Stroke", "vpanel.stroke_row"},
      {"Opacity", "vpanel.opacity"},                 {"Width", "vpanel.mixed_name.width"},           {"Cap", "vpanel.mixed_name.cap"},
      {"Join", "vpanel.mixed_name.join"},             {"Align", "vpanel.mixed_name.align"},
      {"Stroke details", "vpanel.mixed_name.details"}, {"Group opacity", "vpanel.mixed_name.group_opacity"},
      {"Group blend", "vpanel.mixed_name.group_blend"}, {"Group isolation", "vpanel.mixed_name.group_isolation"},
      {"Clip mode", "vpanel.mixed_name.clip_mode"},     {"Blend mode", "layer_effects.blend_mode"},
      {"Appearance stack", "vpanel.section.appearance"}, {"Text", "typo.text"},
      {"Font", "typo.font"},                           {"Bold", "typo.bold"},
      {"Italic", "typo.italic"},                       {"Size", "typo.size"},
      {"Tracking", "param.TextTracking.word"},         {"Kerning", "typo.kerning"},
      {"Line spacing", "typo.line_spacing"},           {"Text alignment", "typo.align"},
      {"Text layout", "typo.layout"},
  };
  for (const auto& [english, key] : kMixedNames)
    if (english == name) return std::string(tr(key));
  // A name missing from the table shows as it came, in English, rather than not at all.
  return std::string(name);
}

}  // namespace

// Three headings: the defaults when no object is selected, the selection's name when the summary
// has one, and a general text otherwise. With the defaults it returns at once, so neither
// description nor mixed list follows.
void selection_header(const ObjectPropertiesSummary& s) {
  if (!s.has_object_selection) {
    ImGui::TextUnformatted(text_of("vpanel.defaults").c_str());
    return;
  }
  if (s.selection_name)
    ImGui::TextUnformatted(tr_args("vpanel.editing_named", {{"name", *s.selection_name}}).c_str());
  else
    ImGui::TextUnformatted(text_of("vpanel.editing_selection").c_str());
  if (!s.description.empty()) ImGui::TextDisabled("%s", s.description.c_str());
  if (!s.mixed.empty()) {
    std::string names;
    for (const std::string& n : s.mixed) names += (names.empty() ? "" : ", ") + mixed_property_name(n);
    ImGui::TextDisabled("%s", tr_args("vpanel.mixed", {{"names", names}}).c_str());
  }
}

namespace {

// Cap and join, the Stroke panel's alignment when asked, the miter limit, the dashes and the
// two markers.
void stroke_detail_rows(const ObjectPropertiesSummary& s, bool align, std::vector<AppAction>& actions) {
  // With differing values unless_mixed leaves the row unlit, but it can still be clicked, which
  // posts one cap for the selection.
  choice_row("cap", "vpanel.cap", kCapChoices, unless_mixed(s, "Cap", s.stroke.cap), T::SetStrokeCap, actions);
  ImGui::Dummy(ImVec2(0, 4));
  choice_row("join", "vpanel.join", kJoinChoices, unless_mixed(s, "Join", s.stroke.join), T::SetStrokeJoin, actions);
  if (align) {
    ImGui::Dummy(ImVec2(0, 4));
    choice_row("align", "vpanel.align", kStrokeAlignChoices, unless_mixed(s, "Align", s.stroke.align),
               T::SetStrokeAlign, actions);
  }
  miter_limit_row(s, actions);
  ImGui::Separator();
  dash_rows(s, actions);
  ImGui::Separator();
  marker_row("start", "vpanel.marker.start", s.stroke.start_marker, T::SetStrokeStartMarker, actions);
  marker_row("end", "vpanel.marker.end", s.stroke.end_marker, T::SetStrokeEndMarker, actions);
}

}  // namespace

// The parts are unlocked in steps. Paint and width are always live, the profile buttons need a
// stroke, and the details need a stroke of uniform width.
void stroke_panel(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions, UiContext* ui) {
  selection_header(s);
  ImGui::Spacing();
  stroke_paint_row(s, actions);
  width_row(s, ui, actions);
  if (!s.stroke.uniform) weak_note("vpanel.not_uniform");
  // The details edit the selection's first stroke rows, or the stroke new shapes take.
  const bool editable = s.stroke.uniform && s.stroke.present;
  ImGui::BeginDisabled(!editable);
  stroke_detail_rows(s, true, actions);
  ImGui::EndDisabled();
  ImGui::Separator();
  // This block does not ask for a uniform width: Uniform is among its buttons and is the way back
  // to a stroke whose details can be edited.
  ImGui::BeginDisabled(!s.stroke.present);
  width_profile_rows(s, actions);
  ImGui::EndDisabled();
}

void stroke_settings_rows(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  stroke_detail_rows(s, false, actions);
}

void stroke_width_profile_rows(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  width_profile_rows(s, actions);
}

void align_distribute_section(const ObjectPropertiesSummary& s, UiContext* ui, std::vector<AppAction>& actions) {
  ImGui::Dummy(ImVec2(0, 6));
  // Zero items means there is nothing to act on, so one note replaces the whole section.
  if (s.aligned_items == 0) {
    weak_note("vpanel.align.none");
    return;
  }
  // A local copy, because a pick in the list below replaces it. The enabled tests and the row
  // context further down then use the new reference in this same frame, before a summary carries
  // it.
  std::uint8_t reference = s.align_reference;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text_of("vpanel.align_to").c_str());
  ImGui::SameLine();
  // The index is capped at 4 so that an unknown code cannot read past kReferenceKeys.
  const std::string current = text_of(kReferenceKeys[std::min<std::size_t>(reference, 4)]);
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 80.0f));
  if (begin_click_combo("##align_reference", current.c_str())) {
    for (std::uint8_t r : kAlignReferenceOrder) {
      if (!ImGui::Selectable(text_of(kReferenceKeys[r]).c_str(), r == reference)) continue;
      actions.push_back(AppAction{T::SetAlignReference, ActionPayload(std::in_place_type<std::uint8_t>, r)});
      reference = r;
    }
    ImGui::EndCombo();
  }
  hover_text("vpanel.align_to.hover");
  const bool can_align = align_enabled(s.aligned_items, reference, s.active_artboard);
  const bool can_distribute = distribute_enabled(s.aligned_items);
  AlignRowContext row;
  row.reference = reference;
  row.gap_mode = s.exact_gap ? 1 : 0;
  row.gap = s.gap;
  row.actions = &actions;
  ImGui::Dummy(ImVec2(0, 6));
  semibold_title(ui, "vpanel.align.title");
  align_buttons(row, 0, 3, can_align, "vpanel.align.disabled.hover");
  align_buttons(row, 3, 3, can_align, "vpanel.align.disabled.hover");
  if (!can_align) weak_note("vpanel.align.disabled");
  ImGui::Dummy(ImVec2(0, 10));
  semibold_title(ui, "vpanel.distribute.title");
  align_buttons(row, 6, 2, can_distribute, "vpanel.distribute.disabled.hover");
  align_buttons(row, 8, 2, can_distribute, "vpanel.distribute.disabled.hover");
  ImGui::Dummy(ImVec2(0, 4));
  // The gap is kept while Exact gap is off, so turning it back on brings the typed gap back.
  bool exact = s.exact_gap;
  if (ImGui::Checkbox(text_of("vpanel.exact_gap").c_str(), &exact))
    actions.push_back(AppAction{T::SetDistributeSpacing, ActionPayload(std::in_place_type<payload::U32F32>,
                                                                        payload::U32F32{exact ? 1u : 0u, s.gap})});
  hover_text("vpanel.exact_gap.hover");
  ImGui::SameLine();
  float gap = s.gap;
  ImGui::BeginDisabled(!s.exact_gap);
  ImGui::SetNextItemWidth(90.0f);
  // Unlike gesture_slider this field posts in every frame the drag changes the value. Its flag is
  // a fixed 1, as the field can be used only while Exact gap is on.
  if (ImGui::DragFloat("##exact_gap", &gap, 1.0f, 0.0f, 100000.0f, "%.1f px", ImGuiSliderFlags_AlwaysClamp))
    actions.push_back(AppAction{T::SetDistributeSpacing, ActionPayload(std::in_place_type<payload::U32F32>,
                                                                        payload::U32F32{1u, std::max(gap, 0.0f)})});
  ImGui::EndDisabled();
  hover_text(s.exact_gap ? "vpanel.gap.hover" : "vpanel.gap.disabled.hover");
  if (!can_distribute) weak_note("vpanel.distribute.disabled");
}

namespace {

// The Objects list's toolbar: new graphic layer, clipping mask, mask group, text, delete.
void graphic_layers_toolbar(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  const bool clip_selected = s.group && s.group->clip_group;
  struct Tool {
    std::string label;
    bool enabled;
    const char* hover;
    const char* command;
  };
  // The second button has two roles. With a clip group selected it releases the clip, and the
  // number of selected objects does not matter; otherwise it makes one and needs two objects.
  const std::array<Tool, 5> tools{{
      {icon_utf8(0xEDF6), true, "vpanel.objects.new_layer", "vector.graphic_layer"},
      {icon_utf8(0xE1D4), clip_selected || s.selected_objects >= 2, "vpanel.objects.clip",
       clip_selected ? "vector.release_clip" : "vector.clip"},
      {text_of("vpanel.objects.mask"), s.selected_objects >= 2, "vpanel.objects.mask.hover", "vector.mask"},
      {text_of("vpanel.objects.text"), true, "vpanel.objects.text.hover", "vector.type"},
      {icon_utf8(icon::kTrash), s.selected_objects >= 1, "vpanel.objects.delete", "vector.delete"},
  }};
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const Tool& t = tools[i];
    if (i > 0) ImGui::SameLine();
    ImGui::PushID(int(i));
    ImGui::BeginDisabled(!t.enabled);
    const bool clicked = ImGui::Button(t.label.c_str());
    ImGui::EndDisabled();
    ImGui::PopID();
    hover_text(t.hover);
    if (clicked && t.enabled) actions.push_back(make_action<T::VectorCommand>(std::string(t.command)));
  }
}

}  // namespace

namespace {

// The one row being renamed: its id and the draft, kept while the field is open.
struct ObjectRenameDraft {
  std::uint64_t id = 0;
  std::array<char, 256> text{};
  // Set once the field has been active. Keyboard focus arrives a little after it is asked for, and
  // without this flag the wait would look like the field being left.
  bool focused = false;
};
// A function static shared by the object rows, so starting a rename on one row replaces the draft
// of another.
std::optional<ObjectRenameDraft>& object_rename_draft() {
  static std::optional<ObjectRenameDraft> draft;
  return draft;
}

void start_object_rename(const ObjectTreeRow& r) {
  ObjectRenameDraft d;
  d.id = r.id;
  // Names longer than 255 bytes are cut to fit the buffer.
  std::snprintf(d.text.data(), d.text.size(), "%s", r.name.c_str());
  object_rename_draft() = d;
}

// Strips spaces, tabs and line ends at both ends. Blank text gives an empty string, which the
// rename fields treat as no name given.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The row's name field while it is being renamed: letting go (Enter or a click elsewhere)
// posts the trimmed name when it is not empty and differs; Escape drops it. True when the
// field stands in for the row's label this frame.
bool object_name_cell(const ObjectTreeRow& r, std::vector<AppAction>& actions) {
  std::optional<ObjectRenameDraft>& draft = object_rename_draft();
  if (!draft || draft->id != r.id) return false;
  ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x, 48.0f, 150.0f));
  if (!draft->focused) ImGui::SetKeyboardFocusHere();
  ImGui::InputText("##graphic_obj_name", draft->text.data(), draft->text.size());
  if (ImGui::IsItemActive()) draft->focused = true;
  // Escape leaves the field with its text put back: nothing is posted.
  const bool escaped = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  if (escaped) {
    draft.reset();
  } else if (draft->focused && !ImGui::IsItemActive()) {
    // The name is copied out first, because reset destroys the buffer it is read from. A blank or
    // unchanged name closes the field without an action.
    const std::string name = trimmed(draft->text.data());
    draft.reset();
    if (!name.empty() && name != r.name)
      actions.push_back(make_action<T::RenameObject>(RecordPayload::of(ObjectRenameRequest{r.id, name})));
  }
  // True also on the closing frame: the field was drawn in it, and a label beside it would be one
  // widget too many.
  return true;
}

}  // namespace

namespace {

std::string lowered(std::string text) {
  // The lambda takes unsigned char because tolower is undefined for negative values, which plain
  // char can give for bytes above 127. Letters are folded byte by byte, so both sides of a search
  // must pass through the same folding.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// Where a group row's expanded flag lives in the panel window's memory: one key for the row
// and for the list that hides its contents, whatever id scope each is drawn in.
ImGuiID object_expanded_key(std::uint64_t id) { return ImHashStr(("object_expanded" + std::to_string(id)).c_str()); }

// Raised whenever a group row is opened or closed: what the shown rows kept between frames
// depend on besides the rows and the search.
std::uint64_t& expansion_generation() {
  // Starts at 0 and counts up by one per toggle in object_tree_row. objects_panel hands it to
  // refresh_object_rows_shown, which compares it with the number it stored last.
  static std::uint64_t generation = 0;
  return generation;
}

}  // namespace

// One node's row: eye, lock, the disclosure of a group, the kind, the clone and symbol
// badges, the name (double click renames it) and the two stacking steps.
// The object's picture in an 18-point square centred on the row, which it leaves no taller:
// the rows keep their pitch whether or not their pictures have arrived.
void object_thumbnail_square(void* texture) {
  constexpr float kSide = 18.0f;
  const float line = ImGui::GetFontSize();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Only the font height is reserved, so the 18-point picture overhangs the line above and below.
  // With a 13-point font and the cursor at y = 100 it runs from round(97.5) = 98 to 116.
  ImGui::Dummy(ImVec2(kSide, line));
  const ImVec2 a(at.x, std::round(at.y + (line - kSide) * 0.5f)), b(a.x + kSide, a.y + kSide);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // A faint backing (premultiplied 18, 18, 18, 18) shows where a transparent picture sits.
  draw->AddRectFilled(a, b, IM_COL32(255, 255, 255, 18), 2.0f);
  draw->AddImage(reinterpret_cast<ImTextureID>(texture), a, b);
  const ImVec4 text = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  // The four channels, alpha included, are scaled to 30 percent together, so the frame is a faint
  // version of the text colour.
  auto dim = [](float c) { return static_cast<int>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f * 0.3f)); };
  draw->AddRect(a, b, IM_COL32(dim(text.x), dim(text.y), dim(text.z), dim(text.w)), 2.0f, 0, 1.0f);
}

// Draws one row from left to right on a single line. It changes nothing itself but the expanded
// flag and the rename draft; the eye, lock, name and stacking buttons post actions with the
// object's id. The name takes the width that the fixed parts before it and the two stacking
// buttons after it leave over.
void object_tree_row(const ObjectTreeRow& r, float indent_base, UiContext* ui, std::vector<AppAction>& actions) {
  // Nodes directly in the layer have depth 1 here.
  const float indent = std::round((indent_base + 4.0f + 14.0f * float(r.depth > 0 ? r.depth - 1 : 0)) * 32.0f) / 32.0f;
  // Depth 3 with a base of 0 gives 4 + 2 x 14 = 32 points, while depths 0 and 1 both give 4.
  // SameLine with spacing 0 puts the eye exactly at the indent.
  if (indent > 0) {
    ImGui::Dummy(ImVec2(indent, 1.0f));
    ImGui::SameLine(0, 0);
  }
  if (ImGui::SmallButton(icon_utf8(r.hidden ? 0xE224 : 0xE220).c_str()))
    actions.push_back(AppAction{T::ToggleObjectVisible, ActionPayload(std::in_place_type<std::uint64_t>, r.id)});
  hover_text("vpanel.objects.visibility");
  ImGui::SameLine();
  if (ImGui::SmallButton(icon_utf8(r.locked ? 0xE2FA : 0xE306).c_str()))
    actions.push_back(AppAction{T::ToggleObjectLocked, ActionPayload(std::in_place_type<std::uint64_t>, r.id)});
  hover_text("vpanel.objects.lock_toggle");
  if (r.has_children) {
    ImGui::SameLine();
    // The pointer goes straight into the window's storage and may become stale once something else
    // is added there, so it is used at once and not kept. A group without an entry counts as open.
    bool* expanded = ImGui::GetStateStorage()->GetBoolRef(object_expanded_key(r.id), true);
    if (ImGui::SmallButton(icon_utf8(*expanded ? 0xE136 : 0xE13A).c_str())) {
      *expanded = !*expanded;
      // Without this step the cached list in objects_panel would look unchanged and the group's
      // contents would stay as they were.
      ++expansion_generation();
    }
    hover_text("vpanel.objects.expand.hover");
  }
  if (r.thumbnail) {
    ImGui::SameLine();
    object_thumbnail_square(r.thumbnail);
  }
  ImGui::SameLine();
  ImGui::TextDisabled("%s", r.kind.c_str());
  if (r.clone_source) {
    ImGui::SameLine();
    ImGui::TextUnformatted(icon_utf8(0xE2E2).c_str());
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", tr_args("vpanel.objects.clone_of", {{"name", *r.clone_source}}).c_str());
  }
  if (r.symbol_name) {
    ImGui::SameLine();
    ImGui::TextUnformatted(icon_utf8(0xE1EC).c_str());
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", tr_args("vpanel.objects.instance_of", {{"name", *r.symbol_name}}).c_str());
  }
  ImGui::SameLine();
  const std::string up = icon_utf8(0xE08E), down = icon_utf8(0xE03E);
  const ImGuiStyle& style = ImGui::GetStyle();
  // Space kept free for the two stacking buttons at the end: the gap before each, both glyphs and
  // the padding on both sides of each. The name gets the rest.
  const float buttons = 2 * style.ItemSpacing.x + ImGui::CalcTextSize(up.c_str()).x + ImGui::CalcTextSize(down.c_str()).x +
                        4 * style.FramePadding.x;
  const float name_width = std::max(ImGui::GetContentRegionAvail().x - buttons, 0.0f);
  // While the row is being renamed the field takes the label's place, so the click, double click
  // and menu tests inside this block do not run.
  if (!object_name_cell(r, actions)) {
    // The selection shows in the name's weight, not in a filled row.
    const std::string label = r.name + "##name";
    ImFont* semibold = r.selected && ui ? ui->font(FontFamily::Semibold, kTextBody) : nullptr;
    if (semibold) ImGui::PushFont(semibold);
    const bool clicked = ImGui::Selectable(label.c_str(), false, 0, ImVec2(name_width, 0));
    if (semibold) ImGui::PopFont();
    if (clicked) {
      // Shift and Ctrl do the same here: 1 adds the row to the selection, 0 replaces it.
      const bool add = ImGui::GetIO().KeyShift || ImGui::GetIO().KeyCtrl;
      actions.push_back(AppAction{T::SelectObjectRows, ActionPayload(std::in_place_type<payload::U64U8>,
                                                                      payload::U64U8{r.id, std::uint8_t(add)})});
    }
    // A double click on the name starts its rename.
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) start_object_rename(r);
    // A right click opens the object menu on this row: an unselected row becomes the
    // selection first, a selected one keeps the whole selection.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
      // The selecting action is pushed before the menu action, so that the menu opens on a
      // selection holding this row.
      if (!r.selected)
        actions.push_back(AppAction{T::SelectObjectRows, ActionPayload(std::in_place_type<payload::U64U8>,
                                                                        payload::U64U8{r.id, 0})});
      actions.push_back(make_action<T::OpenObjectContextMenu>());
    }
  }
  ImGui::SameLine();
  // 1 moves the object forward in the stack and 0 backward.
  if (ImGui::SmallButton(up.c_str()))
    actions.push_back(make_action<T::ArrangeObject>(payload::U64U8{r.id, 1}));
  hover_text("vpanel.objects.forward");
  ImGui::SameLine();
  if (ImGui::SmallButton(down.c_str()))
    actions.push_back(make_action<T::ArrangeObject>(payload::U64U8{r.id, 0}));
  hover_text("vpanel.objects.backward");
}

// The fallback of true matches the one object_tree_row uses, so a group never toggled counts as
// open in both. The flag is read from the current window's storage, so the call belongs in the
// window whose rows were toggled.
bool object_row_expanded(std::uint64_t id) { return ImGui::GetStateStorage()->GetBool(object_expanded_key(id), true); }

std::vector<std::size_t> layer_object_rows_shown(const std::vector<ObjectTreeRow>& tree, std::uint64_t layer_id) {
  // The whole tree is filtered first and the layer picked afterwards, because a collapsed group is
  // recognised from the rows before its contents. The result holds indices into tree.
  const std::vector<bool> shown = object_rows_shown(tree, "", object_row_expanded);
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < tree.size(); ++i)
    if (shown[i] && !tree[i].layer && tree[i].layer_id == layer_id) rows.push_back(i);
  return rows;
}

namespace {

// Move to: every graphic layer (its root) and each of its groups, indented by depth, as
// destinations of the selected objects. A selected group, or one inside it, cannot take them.
void move_selected_to_menu(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  ImGui::BeginDisabled(s.selected_objects == 0);
  open_popup_on_click(ImGui::Button((text_of("vpanel.objects.move_to") + "##move_to").c_str()), "move_to_menu");
  ImGui::EndDisabled();
  hover_text(s.selected_objects == 0 ? "vpanel.objects.move_to.none" : "vpanel.objects.move_to.hover");
  if (!ImGui::BeginPopup("move_to_menu")) return;
  ImGui::TextDisabled("%s", text_of("vpanel.objects.move_to.note").c_str());
  std::optional<std::uint32_t> blocked_below;  // the depth of a selected group above
  for (const ObjectTreeRow& r : s.tree) {
    // Layers and groups get separate scopes, so a layer and a group with the same number do not
    // clash. ImGui takes an int here, hence the low 31 bits of the id.
    ImGui::PushID(r.layer ? "layer" : "group");
    ImGui::PushID(static_cast<int>(r.id & 0x7fffffff));
    if (r.layer) {
      blocked_below.reset();
      // Group id 0 stands for the layer's root.
      if (ImGui::Selectable(r.name.c_str()))
        actions.push_back(make_action<T::MoveObjectsToLayer>(payload::U64x2{r.layer_id, 0}));
    } else if (r.group) {
      // Leaving is tested before entering: a row no deeper than the blocking group is outside it
      // and may itself start a new block. A selected group at depth 1 disables itself and a group
      // at depth 2 below it, and the next unselected group at depth 1 can be chosen again.
      if (blocked_below && r.depth <= *blocked_below) blocked_below.reset();
      if (!blocked_below && r.selected) blocked_below = r.depth;
      const std::string label = std::string(2u * r.depth, ' ') + r.name;
      if (ImGui::Selectable(label.c_str(), false, blocked_below ? ImGuiSelectableFlags_Disabled : 0))
        actions.push_back(make_action<T::MoveObjectsToLayer>(payload::U64x2{r.layer_id, r.id}));
    }
    ImGui::PopID();
    ImGui::PopID();
  }
  ImGui::EndPopup();
}

}  // namespace

// Draws the toolbar, the move menu and the search field, then a virtual list: the visible slice is
// found from remembered row heights, just those rows are drawn, and the cursor is moved past the
// rest so the scroll range stays right. Two optional callbacks deal with pictures: thumbnail for
// the rows drawn and thumbnail_near for those about to scroll in.
void objects_panel(const ObjectPropertiesSummary& s, UiContext* ui, std::vector<AppAction>& actions,
                   const std::function<void*(std::uint64_t)>& thumbnail,
                   const std::function<void(std::uint64_t)>& thumbnail_near) {
  ImGui::Dummy(ImVec2(0, 6));
  graphic_layers_toolbar(s, actions);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 4));
  move_selected_to_menu(s, actions);
  // What follows is kept between frames while the rows stay: a document of a million objects
  // would otherwise be read whole every frame.
  static ObjectRowsShownCache cache;
  static std::weak_ptr<const std::vector<ObjectTreeRow>> counted;
  static bool any_object = false;
  // The lists are compared by identity. A new list means a new scan, and so does a tree without a
  // shared list, for which the scan runs each frame. counted is weak, so it does not keep an old
  // list alive.
  if (const auto rows = s.tree.shared(); !rows || counted.expired() || counted.lock() != rows) {
    any_object = std::ranges::any_of(s.tree, [](const ObjectTreeRow& r) { return !r.layer; });
    counted = rows;
  }
  if (!any_object) {
    weak_note("vpanel.objects.empty");
    return;
  }
  static std::array<char, 96> search{};
  const std::string hint = text_of("vpanel.objects.search");
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 80.0f));
  ImGui::InputTextWithHint("##objects_search", hint.c_str(), search.data(), search.size());
  // object_rows_shown lowers the rows' texts but not the query, so it has to be lowered here.
  const std::string query = lowered(search.data());
  // The expanded test is called with the panel's own window current, the same one object_tree_row
  // stores its flags in.
  refresh_object_rows_shown(
      cache, s.tree, query, [](std::uint64_t id) { return ImGui::GetStateStorage()->GetBool(object_expanded_key(id), true); },
      expansion_generation());
  // Only the rows in sight are drawn; those above and below are stepped over by the height
  // their kind of row took when last drawn (layer rows and object rows each keep one pitch).
  static float object_pitch = 0, layer_pitch = 0;
  const std::vector<std::size_t>& shown = cache.shown;
  const std::vector<std::size_t>& layer_places = cache.layer_places;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Both heights are needed to place a row without drawing it. Until they are known the list
  // starts at row 0.
  const bool pitched = object_pitch > 0 && layer_pitch > 0;
  // Gives the top of the row at place k by counting the rows above it. lower_bound finds how many
  // are layer rows: with layer_places {0, 5} and k = 7 that is 2, so 5 objects at 20 and 2 layers
  // at 25 points put it 150 below the start.
  const auto y_of = [&](std::size_t k) {
    const auto layers = std::size_t(std::lower_bound(layer_places.begin(), layer_places.end(), k) - layer_places.begin());
    return start.y + float(k - layers) * object_pitch + float(layers) * layer_pitch;
  };
  const float clip_top = ImGui::GetWindowDrawList()->GetClipRectMin().y;
  const float clip_bottom = ImGui::GetWindowDrawList()->GetClipRectMax().y;
  std::size_t first = 0;
  if (pitched) {
    // The first row whose bottom lies below the top of the view.
    std::size_t lo = 0, hi = shown.size();
    // Row tops never decrease with k, so halving finds the row in few steps even in a very long
    // list. y_of(mid + 1) is the bottom edge of row mid.
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (y_of(mid + 1) > clip_top) hi = mid;
      else lo = mid + 1;
    }
    first = lo;
    if (first > 0) ImGui::SetCursorScreenPos(ImVec2(start.x, y_of(first)));
  }
  float drawn_object = 0, drawn_layer = 0;  // the least pitch of each kind drawn this frame
  // Declared outside the loop because its final value, the first place not drawn, is needed for
  // the pictures and for the space below.
  std::size_t k = first;
  for (; k < shown.size(); ++k) {
    // Past the view, once both pitches are known (the first frame learns them from the rows
    // at the top).
    if (ImGui::GetCursorScreenPos().y > clip_bottom && (object_pitch > 0 || drawn_object > 0) &&
        (layer_pitch > 0 || drawn_layer > 0))
      break;
    const ObjectTreeRow& r = s.tree[shown[k]];
    const float before = ImGui::GetCursorScreenPos().y;
    ImGui::PushID(r.layer ? "layer" : "node");
    ImGui::PushID(static_cast<int>(r.id & 0x7fffffff));
    if (r.layer) {
      ImGui::Separator();
      ImGui::TextDisabled("%s", r.name.c_str());
    } else if (thumbnail) {
      // The summary is const, so the picture is set on a copy. This costs a copy per drawn row,
      // not per row of the document.
      ObjectTreeRow with = r;
      with.thumbnail = thumbnail(r.id);
      object_tree_row(with, 0.0f, ui, actions);
    } else {
      object_tree_row(r, 0.0f, ui, actions);
    }
    ImGui::PopID();
    ImGui::PopID();
    // The pitch is the distance the cursor moved, spacing included, which is what y_of adds up.
    const float pitch = ImGui::GetCursorScreenPos().y - before;
    float& least = r.layer ? drawn_layer : drawn_object;
    // Keeping the smallest means that a row drawn taller for a moment, such as one with the rename
    // field, does not stretch the estimate for the rows that are skipped.
    if (pitch > 0 && (least == 0 || pitch < least)) least = pitch;
  }
  // Updated after the loop, so the new heights serve the space below and the next frame. A kind
  // that was not drawn keeps its earlier height.
  if (drawn_object > 0) object_pitch = drawn_object;
  if (drawn_layer > 0) layer_pitch = drawn_layer;
  if (thumbnail_near) {
    // A page of rows each way, nearest first, so that a scroll finds its next rows pictured.
    const std::size_t page = std::max<std::size_t>(k - first, 8);
    // At least 8 rows each way are considered. With rows 20 to 29 drawn the order is 30, 19, 31,
    // 18 and so on. Above the first row first - 1 - d wraps round to a huge unsigned number, which
    // the size test rejects along with places past the end.
    for (std::size_t d = 0; d < page; ++d)
      for (const std::size_t at : {k + d, first - 1 - d})
        if (at < shown.size() && !s.tree[shown[at]].layer) thumbnail_near(s.tree[shown[at]].id);
  }
  if (k < shown.size()) {
    // The list takes the room of all its rows, as when every one is drawn.
    const auto layers_from = [&](std::size_t at) {
      return std::size_t(layer_places.end() - std::lower_bound(layer_places.begin(), layer_places.end(), at));
    };
    const std::size_t layers_left = layers_from(k), objects_left = shown.size() - k - layers_left;
    const float end = ImGui::GetCursorScreenPos().y + float(objects_left) * object_pitch + float(layers_left) * layer_pitch;
    // Dummy adds one item spacing after itself, so that much is taken off first. The empty item is
    // what makes ImGui count the skipped space into the window's scroll height.
    ImGui::SetCursorScreenPos(ImVec2(start.x, end - ImGui::GetStyle().ItemSpacing.y));
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
  }
}

namespace {

// Rotate and Shear: each drag field scrubs from 0, previewing the turn about the reference
// point while it moves; letting go (or leaving the typed field) applies it and the field
// returns to 0.
void rotate_shear_rows(std::vector<AppAction>& actions) {
  // The wider of the two labels is passed to both rows so that their fields line up.
  const float label_width = std::max(ImGui::CalcTextSize(text_of("vpanel.transform.rotate").c_str()).x,
                                     ImGui::CalcTextSize(text_of("vpanel.transform.shear").c_str()).x);
  ImGui::Separator();
  // 4 and 5 are the BoxField codes for Rotate and Shear, followed by the limit of each field's
  // angle. Shear stops at kShearLimitDegrees, short of 90, towards which the tangent in
  // field_transform grows without bound.
  scrub_angle_row("vpanel.transform.rotate", "vpanel.transform.rotate.hover", 4, 360.0f, label_width, actions);
  scrub_angle_row("vpanel.transform.shear", "vpanel.transform.shear.hover", 5, kShearLimitDegrees, label_width, actions);
  weak_note("vpanel.transform.scrub_hint");
}

void transform_rows(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  if (!s.bounds) {
    weak_note("vpanel.transform.none");
    return;
  }
  const std::array<float, 4>& b = *s.bounds;
  // The reference point picker: a 3 x 3 grid of dots over a 46-point square.
  ImGui::BeginGroup();
  ImGui::TextDisabled("%s", text_of("vpanel.transform.ref").c_str());
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##reference_point", ImVec2(46, 46));
  hover_text("vpanel.transform.ref.hover");
  if (ImGui::IsItemClicked()) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    // The dots lie 14 points apart from 9 points in, so a click 25 points across gives 16 / 14 =
    // 1.14 and column 1. The clamp gives clicks in the margin to the nearest outer dot.
    auto cell = [](float at) { return std::clamp(static_cast<int>(std::lround(at)), 0, 2); };
    const int col = cell((m.x - origin.x - 9.0f) / 14.0f), row = cell((m.y - origin.y - 9.0f) / 14.0f);
    // Row by row from the top left, the same numbering reference_point_of takes apart with % 3 and
    // / 3.
    const auto index = std::uint8_t(row * 3 + col);
    if (index != s.reference_point)
      actions.push_back(AppAction{T::SetReferencePoint, ActionPayload(std::in_place_type<std::uint8_t>, index)});
  }
  ImDrawList* draw = ImGui::GetWindowDrawList();
  for (int i = 0; i < 9; ++i) {
    const ImVec2 at(origin.x + 9.0f + float(i % 3) * 14.0f, origin.y + 9.0f + float(i / 3) * 14.0f);
    const bool chosen = i == s.reference_point;
    draw->AddCircleFilled(at, chosen ? 4.0f : 2.5f,
                          ImGui::GetColorU32(chosen ? ImGuiCol_CheckMark : ImGuiCol_TextDisabled));
  }
  ImGui::EndGroup();
  ImGui::SameLine(0, 10);
  ImGui::BeginGroup();
  // X and Y show the chosen reference point and not the box's corner, so picking another dot can
  // change both figures without moving anything.
  const auto ref = reference_point_of(b, s.reference_point);
  const std::array<float, 4> values{ref[0], ref[1], std::max(b[2] - b[0], 0.0f), std::max(b[3] - b[1], 0.0f)};
  constexpr std::array<const char*, 4> kFieldLabels{"X", "Y", "W", "H"};
  // f doubles as the BoxField code in the action, so the labels, values and enum must keep the
  // order X, Y, W, H. Odd ones join the line of the one before, which makes two rows of two.
  for (std::uint32_t f = 0; f < 4; ++f) {
    if (f % 2 == 1) ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(kFieldLabels[f]);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80.0f);
    // The four fields share the name ##field; the scope keeps their ids apart, and with them the
    // draft in gesture_slider.
    ImGui::PushID(int(f));
    const float lo = f >= 2 ? 0.0f : -1e9f, hi = f >= 2 ? 1000000.0f : 1e9f;
    // A drag or a typed value moves or sizes the selection once, when the field lets go; the
    // draft keeps the dragged value while the summary still shows the old box.
    if (const auto v = gesture_slider("##field", values[f], lo, hi, "%.1f", 0.5f))
      actions.push_back(AppAction{T::SetObjectTransformField,
                                  ActionPayload(std::in_place_type<payload::U32F32>, payload::U32F32{f, *v})});
    ImGui::PopID();
  }
  ImGui::SameLine();
  if (ImGui::Selectable(icon_utf8(0xE2E2).c_str(), s.constrain_proportions, 0, ImVec2(22, ImGui::GetFrameHeight())))
    actions.push_back(AppAction{T::SetConstrainProportions,
                                ActionPayload(std::in_place_type<std::uint8_t>, std::uint8_t(!s.constrain_proportions))});
  hover_text("vpanel.transform.constrain.hover");
  ImGui::EndGroup();
  bool scale_strokes = s.scale_strokes;
  if (ImGui::Checkbox(text_of("tooloptions.scale_strokes").c_str(), &scale_strokes))
    actions.push_back(make_action<T::SetScaleStrokes>(std::uint8_t(scale_strokes)));
  hover_text("tooloptions.scale_strokes.hover");
  rotate_shear_rows(actions);
}

constexpr std::array<Choice, 3> kClipModeChoices{{{"vpanel.clip.outline", "vpanel.clip.outline.hover"},
                                                  {"vpanel.clip.alpha", "vpanel.clip.alpha.hover"},
                                                  {"vpanel.clip.luminance", "vpanel.clip.luminance.hover"}}};

void group_rows(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  // The caller has to know that s.group is set; properties_panel draws this section only then.
  const GroupSummary& g = *s.group;
  ImGui::TextDisabled("%s", tr_args(g.count == 1 ? "vpanel.group.count_one" : "vpanel.group.count",
                                    {{"count", std::to_string(g.count)}})
                                .c_str());
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text_of("vpanel.group.opacity").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 60.0f));
  const std::string format = summary_mixed(s, "Group opacity") ? text_of("vpanel.mixed_value") : std::string("%.0f%%");
  // The slider works in percent and the action in 0 to 1: letting go at 40 posts 0.4.
  if (auto opacity = gesture_slider("##group_opacity", g.opacity * 100.0f, 0.0f, 100.0f, format))
    actions.push_back(make_action<T::SetGroupOpacity>(*opacity / 100.0f));
  hover_text("vpanel.group.opacity.hover");
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text_of("vpanel.group.blend").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(140.0f);
  const bool blend_mixed = summary_mixed(s, "Group blend");
  const BlendMode current = static_cast<BlendMode>(g.blend);
  const std::string shown = blend_mixed ? text_of("vpanel.mixed_value") : blend_mode_shown_name(current);
  if (begin_click_combo("##group_blend", shown.c_str())) {
    // blend_mode_choices changes picked when an entry is chosen. With differing modes the list
    // starts from PassThrough instead of showing the summary's one mode as if it held for all.
    BlendMode picked = blend_mixed ? BlendMode::PassThrough : current;
    if (blend_mode_choices(picked))
      actions.push_back(make_action<T::SetGroupBlendMode>(static_cast<std::uint8_t>(picked)));
    ImGui::EndCombo();
  }
  hover_text("vpanel.group.blend.hover");
  bool isolate = g.isolate;
  // Marks the checkbox as mixed. The same test guards the pop, so the flag does not carry over to
  // later widgets.
  if (summary_mixed(s, "Group isolation")) ImGui::PushItemFlag(ImGuiItemFlags_MixedValue, true);
  const bool toggled = ImGui::Checkbox(text_of("vpanel.group.isolate").c_str(), &isolate);
  if (summary_mixed(s, "Group isolation")) ImGui::PopItemFlag();
  if (toggled) actions.push_back(make_action<T::SetGroupIsolated>(std::uint8_t(isolate)));
  hover_text("vpanel.group.isolate.hover");
  if (g.clip_group) {
    const bool mixed = summary_mixed(s, "Clip mode");
    // choice_row posts every click, so its actions are caught in a local list and filtered. With
    // mixed modes they all pass, since even the mode shown by the summary would change some of the
    // groups.
    std::vector<AppAction> picked;
    choice_row("clip", "vpanel.group.crops_by", kClipModeChoices, unless_mixed(s, "Clip mode", g.clip_mode),
               T::SetGroupClipMode, picked);
    // Choosing the mode already in use changes nothing.
    for (AppAction& a : picked)
      if (mixed || *a.get<std::uint8_t>() != g.clip_mode) actions.push_back(std::move(a));
  }
}

struct ViewToggle {
  char32_t glyph;
  const char* label;
  const char* hover;
  bool ObjectPropertiesSummary::*on;
  ActionTag tag;
  const std::string ObjectPropertiesSummary::*key = nullptr;  // the chord the hover names
};

struct ViewSnapTarget {
  const char* label;
  const char* hover;
};
constexpr std::array<ViewSnapTarget, 4> kViewSnapTargets{{
    {"vpanel.snap.anchors", "vpanel.snap.anchors.hover"},
    {"vpanel.snap.guides", "vpanel.snap.guides.hover"},
    {"vpanel.snap.grid", "vpanel.snap.grid.hover"},
    {"vpanel.snap.edges", "vpanel.snap.edges.hover"},
}};

// Selectable buttons in a row that wraps when the next one would not fit.
bool wrapping_selectable(const std::string& label, bool selected, bool first) {
  if (!first) {
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize(label.c_str()).x + 12.0f) ImGui::NewLine();
  }
  const ImVec2 size(ImGui::CalcTextSize(label.c_str()).x + 12.0f, ImGui::GetFrameHeight());
  return ImGui::Selectable(label.c_str(), selected, 0, size);
}

// "Snap to" and the four targets; a click flips one and posts all four as they now stand.
void snap_targets_row(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextDisabled("%s", text_of("vpanel.snap.to").c_str());
  // Starts from the summary's states and flips the clicked one in the copy, because the action
  // carries the four together.
  std::array<bool, 4> targets = s.snap_targets;
  bool changed = false;
  for (std::size_t i = 0; i < kViewSnapTargets.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    // first is false even for the first target, which follows the Snap to caption on its line.
    if (wrapping_selectable(text_of(kViewSnapTargets[i].label), targets[i], false)) {
      targets[i] = !targets[i];
      changed = true;
    }
    ImGui::PopID();
    hover_text(kViewSnapTargets[i].hover);
  }
  if (!changed) return;
  std::uint32_t packed = 0;
  // One byte per target, the first in the lowest: anchors and grid on give 1 + (1 << 16) = 65537.
  for (std::size_t i = 0; i < targets.size(); ++i) packed |= std::uint32_t{targets[i] ? 1u : 0u} << (8 * i);
  actions.push_back(make_action<T::SetVectorSnap>(packed));
}

void view_rows(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  // Two entries name the member holding their key chord; the others leave it null and use the
  // plain hover text.
  const std::array<ViewToggle, 4> toggles{{
      {0xE296, "vpanel.view.grid", "vpanel.view.grid.hover", &ObjectPropertiesSummary::grid_shown, T::ToggleGrid},
      {0xE680, "vpanel.view.smart_guides", "vpanel.view.smart_guides.hover", &ObjectPropertiesSummary::smart_guides,
       T::ToggleSmartGuides, &ObjectPropertiesSummary::smart_guides_key},
      {0xEB00, "vpanel.view.outline", "vpanel.view.outline.hover", &ObjectPropertiesSummary::outline_view,
       T::VectorOutlineView},
      {0xE6B8, "vpanel.view.rulers", "vpanel.view.rulers.hover", &ObjectPropertiesSummary::rulers_shown,
       T::ToggleRulers, &ObjectPropertiesSummary::rulers_key},
  }};
  for (std::size_t i = 0; i < toggles.size(); ++i) {
    const ViewToggle& t = toggles[i];
    if (wrapping_selectable(icon_label(t.glyph, text_of(t.label)), s.*t.on, i == 0))
      actions.push_back(AppAction{t.tag, {}});
    if (!t.key) {
      hover_text(t.hover);
    } else if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s", tr_args(t.hover, {{"key", s.*t.key}}).c_str());
    }
  }
  snap_targets_row(s, actions);
}

// Declared ahead because the command buttons below use wrapping_button before its definition
// further down.
bool wrapping_button(const std::string& label, bool first);
bool explained_button(const std::string& label, bool first, bool enabled, std::string_view hover_key,
                      std::string_view disabled_key);

// One object command as a button: enabled by its command's requirement, explaining why not
// when it cannot run; a click runs the command by its id.
struct QuickCommand {
  const char* id;
  const char* label;
};

// The requirement codes these buttons meet, each with the sentence a disabled button shows.
std::string_view requirement_key(std::uint8_t code) {
  switch (code) {
    case 3: return "vpanel.qa.reason.two";
    case 7: return "vpanel.qa.reason.group";
    case 8: return "vpanel.qa.reason.one_group";
    case 9: return "vpanel.qa.reason.clip_group";
    case 10: return "vpanel.qa.reason.clone";
    case 13: return "vpanel.qa.reason.stroked";
    case 14: return "vpanel.qa.reason.text";
    default: return "vpanel.symbols.reason.select_object";
  }
}

}  // namespace

// Shared by the quick actions and the document row. A null label_key uses the command's own title,
// and an id the command table does not have draws nothing at all.
void vector_command_button(const ObjectPropertiesSummary& s, std::string_view id, const char* label_key, bool first,
                           std::vector<AppAction>& actions) {
  const VectorCommandRow* row = find_vector_command(id);
  if (!row) return;
  std::optional<std::string_view> reason;
  // A closed document is tested first, so its reason wins over the command's own requirement.
  // reason holds a text key, and its being empty is what enables the button.
  if (!s.commands.document_open) reason = "vpanel.symbols.reason.no_document";
  else if (vector_requirement_reason(row->requirement, s.commands)) reason = requirement_key(row->requirement);
  const std::string label = label_key ? text_of(label_key) : std::string(vector_command_title(*row));
  // The id is a string_view, which need not end in a zero, so both ends are passed.
  ImGui::PushID(row->id.data(), row->id.data() + row->id.size());
  ImGui::BeginDisabled(reason.has_value());
  const bool clicked = wrapping_button(label, first);
  ImGui::EndDisabled();
  ImGui::PopID();
  // The hover names the command with its key chord, or says why it cannot run yet.
  if (reason) {
    hover_text(*reason);
  } else if (ImGui::IsItemHovered()) {
    std::string hover(vector_command_title(*row));
    // command_chord may be unset, and calling an empty std::function throws, so it is tested
    // first. A command without a chord shows just its title.
    if (const auto chord = s.command_chord ? s.command_chord(id) : std::nullopt) hover += " (" + *chord + ")";
    ImGui::SetTooltip("%s", hover.c_str());
  }
  if (clicked && !reason) actions.push_back(make_action<T::VectorCommand>(std::string(id)));
}

namespace {

void quick_command_button(const ObjectPropertiesSummary& s, const QuickCommand& c, bool first,
                          std::vector<AppAction>& actions) {
  vector_command_button(s, c.id, c.label, first, actions);
}

// The Arrange menu: the four stacking commands.
void arrange_menu_button(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  constexpr std::array<QuickCommand, 4> kArrange{{{"vector.arrange_forward", "vpanel.objects.forward"},
                                                  {"vector.arrange_front", "vpanel.quick.front"},
                                                  {"vector.arrange_backward", "vpanel.objects.backward"},
                                                  {"vector.arrange_back", "vpanel.quick.back"}}};
  // The menu button is always live; the entries inside are enabled one by one.
  open_popup_on_click(wrapping_button(text_of("vpanel.qa.arrange") + "##arrange", false), "arrange_menu");
  if (!ImGui::BeginPopup("arrange_menu")) return;
  for (const QuickCommand& c : kArrange) {
    const VectorCommandRow* row = find_vector_command(c.id);
    const bool enabled = row && s.commands.document_open && !vector_requirement_reason(row->requirement, s.commands);
    if (ImGui::Selectable(text_of(c.label).c_str(), false, enabled ? 0 : ImGuiSelectableFlags_Disabled))
      actions.push_back(make_action<T::VectorCommand>(std::string(c.id)));
  }
  ImGui::EndPopup();
}

// Quick Actions with objects selected: grouping and isolation with Arrange; the path
// conversions; clipping, symbols and text outlines; and, for a linked clone, its two commands.
void quick_actions(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  const bool clip = s.group && s.group->clip_group;
  // true starts a new line and false continues it, so the actions fall into groups. Buttons that
  // do not fit wrap within their group.
  quick_command_button(s, {"vector.group", "vpanel.quick.group"}, true, actions);
  if (s.group_selected) {
    quick_command_button(s, {"vector.ungroup", "vpanel.quick.ungroup"}, false, actions);
    quick_command_button(s, {"vector.enter_isolation", "vpanel.qa.isolate"}, false, actions);
  }
  arrange_menu_button(s, actions);
  quick_command_button(s, {"vector.convert_path", "vpanel.qa.convert_path"}, true, actions);
  quick_command_button(s, {"vector.outline_stroke", "vpanel.path.outline_stroke"}, false, actions);
  quick_command_button(s, {"vector.offset_options", "vpanel.qa.offset"}, false, actions);
  quick_command_button(s, {"vector.join", "vpanel.qa.join"}, false, actions);
  // One place serves both commands: a selected clip group offers its release, anything else the
  // making of a clip.
  quick_command_button(s, clip ? QuickCommand{"vector.release_clip", "vpanel.qa.release_clip"}
                               : QuickCommand{"vector.clip", "vpanel.qa.clip"},
                       true, actions);
  quick_command_button(s, {"vector.symbol", "vpanel.symbols.create"}, false, actions);
  if (s.commands.has_editable_text) quick_command_button(s, {"vector.text_outlines", "vpanel.qa.text_outlines"}, false, actions);
  if (s.linked_clone_selected) {
    quick_command_button(s, {"vector.unlink_clone", "vpanel.qa.unlink_clone"}, true, actions);
    quick_command_button(s, {"vector.original", "vpanel.qa.original"}, false, actions);
  }
}

}  // namespace

namespace {

struct PathfinderButton {
  const char* label;
  // The code sent with VectorCombinePaths, which is not the position in the table: Minus Back
  // stands fifth and has code 2.
  std::uint8_t operation;
  const char* hover;
};
constexpr std::array<PathfinderButton, 10> kPathfinderButtons{{
    {"vpanel.pf.unite", 0, "vpanel.pf.unite.hover"},
    {"vpanel.pf.minus_front", 1, "vpanel.pf.minus_front.hover"},
    {"vpanel.pf.intersect", 3, "vpanel.pf.intersect.hover"},
    {"vpanel.pf.exclude", 4, "vpanel.pf.exclude.hover"},
    {"vpanel.pf.minus_back", 2, "vpanel.pf.minus_back.hover"},
    {"vpanel.pf.divide", 5, "vpanel.pf.divide.hover"},
    {"vpanel.pf.outline", 6, "vpanel.pf.outline.hover"},
    {"vpanel.pf.trim", 7, "vpanel.pf.trim.hover"},
    {"vpanel.pf.merge", 8, "vpanel.pf.merge.hover"},
    {"vpanel.pf.crop", 9, "vpanel.pf.crop.hover"},
}};

// A button that wraps to the next line when the row has no room left for it.
bool wrapping_button(const std::string& label, bool first) {
  if (!first) {
    ImGui::SameLine();
    const float need = ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    if (ImGui::GetContentRegionAvail().x < need) ImGui::NewLine();
  }
  return ImGui::Button(label.c_str());
}

// A button enabled by `enabled` that explains itself, or why it cannot act.
bool explained_button(const std::string& label, bool first, bool enabled, std::string_view hover_key,
                      std::string_view disabled_key) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = wrapping_button(label, first);
  ImGui::EndDisabled();
  hover_text(enabled ? hover_key : disabled_key);
  return clicked && enabled;
}

}  // namespace

void path_panel(const ObjectPropertiesSummary& s, UiContext* ui, std::vector<AppAction>& actions) {
  // The rows' working values live in the toolkit's memory while the program runs: read before
  // the rows draw, written back after, never saved.
  ImGuiStorage& memory = *ImGui::GetStateStorage();
  // The ids are taken outside the function's own PushID scopes, so the reads here and the writes
  // below meet the same entries.
  const ImGuiID offset_id = ImGui::GetID("offset_distance_value"), tolerance_id = ImGui::GetID("tolerance_value");
  float offset_distance = memory.GetFloat(offset_id, 10.0f);
  float tolerance = memory.GetFloat(tolerance_id, 1.0f);
  ImGui::Dummy(ImVec2(0, 6));
  semibold_title(ui, "vpanel.path.title");
  ImGui::Dummy(ImVec2(0, 4));
  if (s.selected_objects == 0) {
    weak_note("vpanel.path.none");
  } else {
    ImGui::SetNextItemWidth(90.0f);
    ImGui::DragFloat("##offset_distance", &offset_distance, 0.5f, -2000.0f, 2000.0f, "%.1f px",
                     ImGuiSliderFlags_AlwaysClamp);
    // Stored right after the field was drawn; the buttons below read the local, which the drag has
    // already updated.
    memory.SetFloat(offset_id, offset_distance);
    ImGui::SameLine();
    if (ImGui::Button(text_of("vpanel.path.offset").c_str())) actions.push_back(make_action<T::OffsetPath>(offset_distance));
    hover_text("vpanel.path.offset.hover");
    ImGui::SameLine();
    if (ImGui::Button(text_of("vpanel.path.live_offset").c_str()))
      actions.push_back(make_action<T::SetLiveOffset>(payload::U32F32{1, offset_distance}));
    hover_text("vpanel.path.live_offset.hover");
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::SetNextItemWidth(90.0f);
    ImGui::DragFloat("##simplify_tolerance", &tolerance, 0.1f, 0.1f, 50.0f, "%.1f px", ImGuiSliderFlags_AlwaysClamp);
    memory.SetFloat(tolerance_id, tolerance);
    ImGui::SameLine();
    if (ImGui::Button(text_of("vpanel.path.simplify").c_str())) actions.push_back(make_action<T::SimplifyPaths>(tolerance));
    hover_text("vpanel.path.simplify.hover");
    ImGui::Dummy(ImVec2(0, 4));
    if (ImGui::Button(text_of("vpanel.path.outline_stroke").c_str()))
      actions.push_back(make_action<T::VectorOutlineStroke>());
    hover_text("vpanel.path.outline_stroke.hover");
  }
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 8));
  semibold_title(ui, "vpanel.pathfinder.title");
  ImGui::Dummy(ImVec2(0, 4));
  if (s.selected_objects < 2) weak_note("vpanel.pathfinder.need_two");
  constexpr std::string_view disabled = "vpanel.pathfinder.disabled";
  for (std::size_t i = 0; i < kPathfinderButtons.size(); ++i) {
    const PathfinderButton& b = kPathfinderButtons[i];
    // Outline, code 6, also works on a single object; the other operations need two.
    const bool enabled = s.selected_objects >= 2 || (b.operation == 6 && s.selected_objects == 1);
    ImGui::PushID(int(i));
    if (explained_button(text_of(b.label), i == 0, enabled, b.hover, disabled))
      actions.push_back(make_action<T::VectorCombinePaths>(b.operation));
    ImGui::PopID();
  }
  ImGui::Dummy(ImVec2(0, 6));
  if (explained_button(text_of("vpanel.pf.make_compound"), true, s.selected_objects >= 2,
                       "vpanel.pf.make_compound.hover", disabled))
    actions.push_back(make_action<T::VectorCompound>());
  // Enabled by the selected compound path rather than by a count, with one text for both states.
  if (explained_button(text_of("vpanel.pf.release_compound"), false, s.document_open && s.compound_selected,
                       "vpanel.pf.release_compound.hover", "vpanel.pf.release_compound.hover"))
    actions.push_back(make_action<T::VectorReleaseCompound>());
  ImGui::Dummy(ImVec2(0, 8));
  weak_note("vpanel.pathfinder.note");
}

// Lists the tool groups with their tools, then the advanced object commands, both filtered by the
// one search field. An empty query matches everything.
void tools_panel(const ObjectPropertiesSummary& s, UiContext* ui, std::vector<AppAction>& actions) {
  ImGui::TextWrapped("%s", text_of("vpanel.tools.intro").c_str());
  static std::array<char, 96> search{};
  const std::string hint = text_of("vpanel.tools.search");
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 80.0f));
  ImGui::InputTextWithHint("##tools_search", hint.c_str(), search.data(), search.size());
  const std::string query = lowered(search.data());
  auto matches = [&](std::string_view a, std::string_view b) {
    // Name and description are joined with a space, so a query can be found in either. The query
    // was lowered above and the text is lowered here.
    return query.empty() || lowered(std::string(a) + " " + std::string(b)).find(query) != std::string::npos;
  };
  for (std::size_t g = 0; g < s.tool_groups.size(); ++g) {
    const std::vector<std::uint8_t>& group = s.tool_groups[g];
    bool shown = false;
    // The group is left out, header included, when none of its tools match.
    for (std::uint8_t tool : group) shown = shown || matches(tool_label(tool), tool_tip(tool));
    if (!shown) continue;
    ImGui::Separator();
    tool_group_header_row(g, s, actions);
    for (std::size_t t = 0; t < group.size(); ++t) {
      const std::uint8_t tool = group[t];
      const std::string label = tool_label(tool), tip = tool_tip(tool);
      if (!matches(label, tip)) continue;
      // The group index is added as a scope, so that the ids inside the tool row, which go by tool
      // number, stay within their group.
      ImGui::PushID(static_cast<int>(g));
      // t is the tool's place in the whole group and not among the rows shown, so Make Primary and
      // the moves hit the right tool while a search hides others.
      tool_group_tool_row(tool, t, g, s, actions);
      ImGui::PopID();
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
      ImGui::TextWrapped("%s", tip.c_str());
      ImGui::PopStyleColor();
    }
  }
  ImGui::Separator();
  if (ImGui::Button(text_of("vpanel.tools.reset").c_str())) actions.push_back(make_action<T::ResetToolLayout>());
  ImGui::Separator();
  semibold_title(ui, "vpanel.tools.advanced");
  for (const VectorCommandRow& row : vector_command_rows()) {
    if (row.category != "Object Advanced" || !matches(vector_command_title(row), row.keywords)) continue;
    const std::optional<std::string_view> reason = vector_requirement_reason(row.requirement, s.commands);
    ImGui::PushID(row.id.data(), row.id.data() + row.id.size());
    ImGui::BeginDisabled(reason.has_value());
    const bool clicked = ImGui::Button(std::string(vector_command_title(row)).c_str());
    ImGui::EndDisabled();
    ImGui::PopID();
    // ImGui reports no hover for disabled items unless asked to, and a command with a reason is
    // always disabled here.
    if (reason && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%.*s", int(reason->size()), reason->data());
    if (clicked && !reason) actions.push_back(make_action<T::VectorCommand>(std::string(row.id)));
  }
}

// ---- the Document section

struct PageChip {
  const char* key;
  std::array<std::uint8_t, 3> rgb;
};
constexpr std::array<PageChip, 4> kPageChips{{{"vpanel.page.white", {0xFF, 0xFF, 0xFF}},
                                             {"vpanel.page.cream", {0xFA, 0xF6, 0xEC}},
                                             {"vpanel.page.light_gray", {0xE8, 0xE8, 0xE8}},
                                             {"vpanel.page.black", {0x18, 0x18, 0x18}}}};

// An empty rgb takes the page colour away. merge is true for the picker, which posts on every step
// of a drag, and false for chips and None, which are single steps.
void post_page_color(std::optional<std::array<std::uint8_t, 3>> rgb, bool merge, std::vector<AppAction>& actions) {
  actions.push_back(make_action<T::SetPageColor>(RecordPayload::of(PageColorRequest{rgb, merge})));
}

bool page_chip(const PageChip& chip, bool selected) {
  const ImVec2 size(18.0f, 18.0f);
  const bool clicked = ImGui::InvisibleButton(chip.key, size);
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(ImVec2(lo.x + 1, lo.y + 1), ImVec2(hi.x - 1, hi.y - 1),
                      IM_COL32(chip.rgb[0], chip.rgb[1], chip.rgb[2], 255), 3.0f);
  // The picked chip stands out in the accent colour; the others keep a thin frame so white
  // and black both show on either theme.
  const ImU32 outline = ImGui::GetColorU32(selected ? ImGuiCol_CheckMark : ImGuiCol_Border);
  draw->AddRect(ImVec2(lo.x + 0.5f, lo.y + 0.5f), ImVec2(hi.x - 0.5f, hi.y - 0.5f), outline, 3.0f, 0,
                selected ? 2.0f : 1.0f);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", tr_args("vpanel.page.chip.hover", {{"color", text_of(chip.key)}}).c_str());
  return clicked;
}

void page_color_row(const PageState& page, std::vector<AppAction>& actions) {
  ImGui::PushID("page");
  ImGui::AlignTextToFramePadding();
  ImGui::TextDisabled("%s", text_of("vpanel.page.paper").c_str());
  // The picker is offered without a Paper layer only; with one, the layer's colour is what the row
  // shows, as a swatch further down.
  if (!page.paper_present) {
    ImGui::SameLine();
    // A page without a colour opens the picker on white. The bytes are scaled to 0 to 1 for ImGui
    // and back again below.
    float rgb[3] = {page.color_present ? page.red / 255.0f : 1.0f, page.color_present ? page.green / 255.0f : 1.0f,
                    page.color_present ? page.blue / 255.0f : 1.0f};
    if (ImGui::ColorEdit3("##page_color", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
      // Clamped, then rounded to the nearest: 0.5 gives 127.5 and so 128.
      auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
      post_page_color(std::array<std::uint8_t, 3>{byte(rgb[0]), byte(rgb[1]), byte(rgb[2])}, true, actions);
    }
    hover_text("vpanel.page.color.hover");
    // One drag in the picker is one undo step: a release ends the run.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) || ImGui::IsMouseReleased(ImGuiMouseButton_Right) ||
        ImGui::IsMouseReleased(ImGuiMouseButton_Middle))
      actions.push_back(make_action<T::ClearUndoMergeFlag>());
  }
  // With a Paper layer the page shows that layer's colour; a layer without pixels shows none.
  const bool shown = page.paper_present ? page.paper_has_pixels : page.color_present;
  const std::array<std::uint8_t, 3> rgb =
      page.paper_present ? page.paper_rgb : std::array<std::uint8_t, 3>{page.red, page.green, page.blue};
  for (const PageChip& chip : kPageChips) {
    ImGui::SameLine();
    // The chip must match in all three bytes. shown is tested as well, because the bytes of a page
    // without a colour mean nothing.
    const bool selected = shown && rgb == chip.rgb;
    if (page_chip(chip, selected) && !selected) post_page_color(chip.rgb, false, actions);
  }
  ImGui::SameLine();
  if (ImGui::Selectable(text_of("vpanel.page.none").c_str(), !shown, 0,
                        ImVec2(ImGui::CalcTextSize(text_of("vpanel.page.none").c_str()).x + 12.0f, ImGui::GetFrameHeight())) &&
      shown)
    post_page_color(std::nullopt, false, actions);
  hover_text("vpanel.page.none.hover");
  if (page.paper_present) {
    // The Paper layer is the bottom layer: its eye is the layers panel's first.
    ImGui::SameLine();
    if (ImGui::Button(icon_utf8(page.paper_visible ? 0xE220 : 0xE224).c_str()))
      actions.push_back(make_action<T::TogglePageColorVisible>());
    hover_text(page.paper_visible ? "vpanel.page.hide_paper" : "vpanel.page.show_paper");
    if (shown) {
      ImGui::SameLine();
      ImGui::ColorButton("##paper_colour", ImVec4(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f),
                         ImGuiColorEditFlags_NoTooltip);
      hover_text("vpanel.page.paper_colour.hover");
    }
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize(text_of("vpanel.page.fold").c_str()).x + 12.0f)
      ImGui::NewLine();
    if (ImGui::Button(text_of("vpanel.page.fold").c_str())) actions.push_back(make_action<T::FoldPaperLayer>());
    hover_text("vpanel.page.fold.hover");
  }
  ImGui::PopID();
}

void artboards_row(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  ImGui::AlignTextToFramePadding();
  // No artboards gives a note; a picker callback, when set, draws its own content; the plain count
  // is the last resort.
  if (s.artboards == 0)
    ImGui::TextDisabled("%s", text_of("vpanel.document.no_artboards").c_str());
  else if (s.artboard_picker)
    s.artboard_picker(actions);
  else
    ImGui::TextDisabled("%s", tr_args("vpanel.document.artboards", {{"count", std::to_string(s.artboards)}}).c_str());
  ImGui::SameLine();
  if (ImGui::Button(text_of("vpanel.document.artboards_button").c_str()))
    actions.push_back(make_action<T::ShowPanel>(payload::U8x2{static_cast<std::uint8_t>(PanelTab::GArtboards), 1}));
  hover_text("vpanel.document.artboards_button.hover");
}

void document_section_body(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  ImGui::TextUnformatted(tr_args("vpanel.document.size", {{"width", std::to_string(s.canvas_width)},
                                                          {"height", std::to_string(s.canvas_height)}})
                             .c_str());
  // The field edits a copy; letting go posts the value once, so a drag is one undo step.
  float shown = std::max(s.resolution, 1.0f);
  ImGui::SetNextItemWidth(120.0f);
  const std::string format = "%.0f " + text_of("vpanel.document.dpi_suffix");
  // gesture_slider also writes the dragged value into shown, so the print size below follows the
  // drag while the action waits for the release. The value posts only when finite and different.
  if (auto dpi = gesture_slider("##print_resolution", shown, 1.0f, 10000.0f, format, 1.0f, &shown);
      dpi && std::isfinite(*dpi) && *dpi != s.resolution)
    actions.push_back(make_action<T::ApplyImageSize>(RecordPayload::of(PrintResolutionRequest{std::clamp(*dpi, 1.0f, 10000.0f)})));
  hover_text("vpanel.document.resolution.hover");
  const float r = std::max(shown, 1.0f);
  // 3000 pixels at 300 per inch make 10 inches, or 25.4 cm. r is at least 1, which rules out a
  // division by zero.
  const float w_in = static_cast<float>(s.canvas_width) / r, h_in = static_cast<float>(s.canvas_height) / r;
  char print[96];
  // The two escaped bytes are the multiplication sign in UTF-8.
  std::snprintf(print, sizeof print, "%.2f \xC3\x97 %.2f in    %.1f \xC3\x97 %.1f cm", w_in, h_in, w_in * 2.54f, h_in * 2.54f);
  ImGui::TextDisabled("%s", print);
  if (s.page) page_color_row(*s.page, actions);
  artboards_row(s, actions);
}

// ---- the Anchor section

constexpr std::array<Choice, 4> kAnchorKindChoices{{{"vpanel.anchor.corner", "vpanel.anchor.corner.hover"},
                                                    {"vpanel.anchor.smooth", "vpanel.anchor.smooth.hover"},
                                                    {"vpanel.anchor.symmetric", "vpanel.anchor.symmetric.hover"},
                                                    {"vpanel.anchor.auto", "vpanel.anchor.auto.hover"}}};

struct AnchorAlignButton {
  const char* key;
  std::uint8_t mode;
  const char* hover;
  // The least number of selected anchors: lining up takes 2, even spacing 3, since with 2 there is
  // nothing between the ends to move.
  std::uint64_t needs;
  const char* disabled_hover;
};
// The modes are not the positions in this table, so they are listed with each button.
constexpr std::array<AnchorAlignButton, 4> kAnchorAlignButtons{{
    {"vpanel.anchor.align_x", 1, "vpanel.anchor.align_x.hover", 2, "vpanel.anchor.align.needs_two"},
    {"vpanel.anchor.align_y", 4, "vpanel.anchor.align_y.hover", 2, "vpanel.anchor.align.needs_two"},
    {"vpanel.anchor.space_x", 6, "vpanel.anchor.space_x.hover", 3, "vpanel.anchor.space.needs_three"},
    {"vpanel.anchor.space_y", 7, "vpanel.anchor.space_y.hover", 3, "vpanel.anchor.space.needs_three"},
}};

bool anchor_button(const char* key, bool enabled, const char* hover, const char* disabled_hover) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(text_of(key).c_str());
  ImGui::EndDisabled();
  hover_text(enabled ? hover : disabled_hover);
  return clicked && enabled;
}

void path_point_blocks(std::vector<AnchorPosition>& anchors, bool& changed) {
  // One row each: long selections are drawn only where they can be seen.
  ImGuiListClipper clipper;
  // The clipper counts in int, so a longer list is cut to INT_MAX rows instead of overflowing.
  clipper.Begin(static_cast<int>(std::min<std::size_t>(anchors.size(), INT_MAX)));
  while (clipper.Step())
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      ImGui::BeginGroup();
      // mesh_node_row edits the position in place and raises changed; rows out of sight keep their
      // values.
      mesh_node_row(static_cast<std::size_t>(i), anchors[static_cast<std::size_t>(i)].at, changed);
      ImGui::EndGroup();
    }
}

// Works on a copy of the anchors in three phases. While a field is held, the edited copy is kept
// in held_values and nothing is posted; on release, the copy is compared with the summary and
// posted whole if it differs; at rest the summary's positions show.
void path_points_panel(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  if (s.anchor_points.empty()) return;
  // While a field is held its values show, and the anchors move once, on release.
  static std::optional<std::vector<AnchorPosition>> held_values;
  // Compares which anchors they are and not where, as the positions are what is being edited.
  const auto same_anchors = [&](const std::vector<AnchorPosition>& v) {
    return v.size() == s.anchor_points.size() &&
           std::equal(v.begin(), v.end(), s.anchor_points.begin(),
                      [](const AnchorPosition& a, const AnchorPosition& b) { return a.anchor == b.anchor; });
  };
  // A selection that changed while values were held drops them, or they would be posted for the
  // wrong anchors.
  if (held_values && !same_anchors(*held_values)) held_values.reset();
  std::vector<AnchorPosition> shown = held_values ? *held_values : s.anchor_points;
  bool changed = false;
  const float row = ImGui::GetFrameHeightWithSpacing();
  // The list grows by a row per anchor up to 220 points and scrolls from there.
  const float height = std::min(static_cast<float>(shown.size()) * row + ImGui::GetStyle().WindowPadding.y * 2, 220.0f);
  ImGui::PushID("path_points");
  bool held = false;
  if (ImGui::BeginChild("##path_points", ImVec2(0.0f, height), true)) {
    ImGui::BeginGroup();
    path_point_blocks(shown, changed);
    ImGui::EndGroup();
    held = ImGui::IsItemActive();  // a field of the group is held
  }
  ImGui::EndChild();
  ImGui::PopID();
  if (held) {
    held_values = std::move(shown);
    return;
  }
  // Goes on in the release frame, when held_values is still set, and when a field changed without
  // being held on this frame.
  if (!changed && !held_values) return;
  held_values.reset();
  // shown was copied from held_values earlier, so it still has the dragged positions after the
  // reset above.
  if (shown != s.anchor_points) actions.push_back(make_action<T::PlaceAnchors>(RecordPayload::of(std::move(shown))));
}

void anchor_section_body(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  const std::uint64_t n = s.selected_anchors;
  ImGui::TextDisabled("%s", tr_args(n == 1 ? "vpanel.anchor.count_one" : "vpanel.anchor.count_many",
                                    {{"count", std::to_string(n)}})
                                .c_str());
  ImGui::PushID("anchor_kind");
  for (std::size_t i = 0; i < kAnchorKindChoices.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const std::string label = text_of(kAnchorKindChoices[i].key);
    ImGui::PushID(int(i));
    // Also the selected kind posts again: it rebuilds Auto handles after a move.
    if (ImGui::Selectable(label.c_str(), s.anchor_kind == i, 0,
                          ImVec2(ImGui::CalcTextSize(label.c_str()).x + 12.0f, ImGui::GetFrameHeight())))
      actions.push_back(make_action<T::VectorAnchorType>(std::uint8_t(i)));
    ImGui::PopID();
    hover_text(kAnchorKindChoices[i].hover);
  }
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0, 4));
  for (std::size_t i = 0; i < kAnchorAlignButtons.size(); ++i) {
    const AnchorAlignButton& b = kAnchorAlignButtons[i];
    if (i > 0) ImGui::SameLine();
    if (anchor_button(b.key, n >= b.needs, b.hover, b.disabled_hover))
      actions.push_back(make_action<T::AlignAnchors>(RecordPayload::of(AnchorAlignRequest{b.mode})));
  }
  // properties_panel shows this section only with at least one selected anchor, so Break needs no
  // count.
  if (anchor_button("vpanel.anchor.break", true, "vpanel.anchor.break.hover", "vpanel.anchor.break.hover"))
    actions.push_back(make_action<T::VectorBreakAnchors>());
  ImGui::SameLine();
  // Exactly two anchors, not two or more: a join has two ends.
  if (anchor_button("vpanel.anchor.join", n == 2, "vpanel.anchor.join.hover", "vpanel.anchor.join.hover"))
    actions.push_back(make_action<T::VectorJoinAnchors>());
  ImGui::Dummy(ImVec2(0, 4));
  path_points_panel(s, actions);
}

// ---- the Corners section

constexpr std::array<Choice, 3> kCornerStyleChoices{{{"vpanel.corner.round", "vpanel.corner.round.hover"},
                                                     {"vpanel.corner.chamfer", "vpanel.corner.chamfer.hover"},
                                                     {"vpanel.corner.inverted", "vpanel.corner.inverted.hover"}}};

void corners_section_body(const CornerSummary& c, std::vector<AppAction>& actions) {
  ImGui::PushID("corner_style");
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text_of("vpanel.corner.style").c_str());
  for (std::size_t i = 0; i < kCornerStyleChoices.size(); ++i) {
    ImGui::SameLine();
    const std::string label = text_of(kCornerStyleChoices[i].key);
    ImGui::PushID(int(i));
    const bool selected = c.style == i;
    if (ImGui::Selectable(label.c_str(), selected, 0,
                          ImVec2(ImGui::CalcTextSize(label.c_str()).x + 12.0f, ImGui::GetFrameHeight())) &&
        !selected)
      actions.push_back(make_action<T::SetCornerStyle>(std::uint8_t(i)));
    ImGui::PopID();
    hover_text(kCornerStyleChoices[i].hover);
  }
  ImGui::PopID();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text_of("vpanel.corner.radius").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(110.0f);
  // Corners of differing radius show the word for mixed, and the field then starts from 0.
  const std::string format = c.shared_radius ? "%.1f px" : text_of("tooloptions.mixed");
  // Letting go sets every edited corner to the value: one undo step per drag.
  if (auto r = gesture_slider("##corner_radius", c.shared_radius ? c.radius : 0.0f, 0.0f, 100000.0f, format, 1.0f))
    actions.push_back(make_action<T::SetCornerRadius>(*r));
  hover_text("vpanel.corner.radius.hover");
  ImGui::SameLine();
  ImGui::TextDisabled("%s", tr_args(c.count == 1 ? "vpanel.corner.count_one" : "vpanel.corner.count_many",
                                    {{"count", std::to_string(c.count)}})
                                .c_str());
}

void object_transform_rows(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  transform_rows(s, actions);
}

namespace {

// A section's header row: the collapse triangle, one indent wide, and the title in the
// semibold face (a click on either flips the section from the next frame on) and, for a
// section with a full panel, the button at the row's right edge that shows that panel. The
// state is kept by title, so the two Quick Actions sections share it.
struct SectionLink {
  PanelTab tab;
  const char* hover;
};
// What the header row tells properties_section: the key of the open flag, its value when the row
// was drawn, whether it was clicked, and how far right the row reached, which section_body uses as
// a minimum width.
struct SectionHeader {
  ImGuiID id = 0;
  bool open = true;
  bool clicked = false;
  float right = 0;  // the header row's right edge, in screen points
};
SectionHeader section_header_row(UiContext* ui, const std::string& title, std::optional<SectionLink> link,
                                 float content_width, std::vector<AppAction>& actions) {
  SectionHeader h;
  // Taken before PushID(title), in the caller's scope; properties_section later writes the flag
  // through this id.
  h.id = ImGui::GetID(title.c_str());
  h.open = ImGui::GetStateStorage()->GetBool(h.id, true);
  ImGui::PushID(title.c_str());
  const ImGuiStyle& style = ImGui::GetStyle();
  // Horizontal spacing is set to 0 because section_link_space reckons the gap itself; the vertical
  // spacing stays.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, style.ItemSpacing.y));
  const float row_x = ImGui::GetCursorScreenPos().x;
  const float height = ImGui::GetFrameHeight();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
  // Arrow and title are two invisible buttons side by side with the drawing laid over them, and a
  // click on either sets clicked.
  h.clicked = ImGui::InvisibleButton("##toggle", ImVec2(style.IndentSpacing, height));
  const ImVec2 toggle = ImGui::GetItemRectMin();
  ImGui::RenderArrow(draw, ImVec2(toggle.x + std::max((style.IndentSpacing - ImGui::GetFontSize()) * 0.5f, 0.0f),
                                  toggle.y + style.FramePadding.y),
                     text_colour, h.open ? ImGuiDir_Down : ImGuiDir_Right);
  ImGui::SameLine();
  ImFont* semibold = ui ? ui->font(FontFamily::Semibold, kTextBody) : nullptr;
  if (semibold) ImGui::PushFont(semibold);
  const ImVec2 title_at = ImGui::GetCursorScreenPos();
  // ImGui does not accept an invisible button of zero width, so an empty title still gets 1 point.
  // The width is measured with the semibold font pushed, to match the text drawn next.
  h.clicked |= ImGui::InvisibleButton("##title", ImVec2(std::max(ImGui::CalcTextSize(title.c_str()).x, 1.0f), height));
  draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(title_at.x, title_at.y + style.FramePadding.y),
                text_colour, title.c_str());
  if (semibold) ImGui::PopFont();
  if (link) {
    ImGui::SameLine();
    // The used width is measured from the row's start to the cursor, and the gap pushes the button
    // to the right edge.
    ImGui::Dummy(ImVec2(section_link_space(content_width, ImGui::GetCursorScreenPos().x - row_x), 1.0f));
    ImGui::SameLine();
    if (ImGui::SmallButton(icon_utf8(0xE1FE).c_str()))
      actions.push_back(make_action<T::ShowPanel>(payload::U8x2{static_cast<std::uint8_t>(link->tab), 1}));
    hover_text(link->hover);
  }
  // The last item is the link button or, without a link, the title.
  h.right = ImGui::GetItemRectMax().x;
  ImGui::PopStyleVar();
  ImGui::PopID();
  return h;
}

// The stroke alignment row alone, as the Defaults and Appearance sections show it.
void stroke_align_row(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  ImGui::BeginDisabled(!s.stroke.present);
  choice_row("align", "vpanel.align", kStrokeAlignChoices, unless_mixed(s, "Align", s.stroke.align), T::SetStrokeAlign,
             actions);
  ImGui::EndDisabled();
}

// Fill, Stroke, Width and Align, then the button to the Stroke panel's settings.
void fill_stroke_width_rows(const ObjectPropertiesSummary& s, UiContext* ui, std::vector<AppAction>& actions) {
  fill_paint_row(s, actions);
  ImGui::Dummy(ImVec2(0, 4));
  stroke_paint_row(s, actions);
  ImGui::Dummy(ImVec2(0, 8));
  width_row(s, ui, actions);
  stroke_align_row(s, actions);
  if (ImGui::Button(text_of("vpanel.stroke_settings").c_str()))
    actions.push_back(make_action<T::ShowPanel>(payload::U8x2{static_cast<std::uint8_t>(PanelTab::GStroke), 1}));
  hover_text("vpanel.stroke_settings.hover");
}

// Two ways to the same action. With a context the shared parameter row edits a copy in 0 to 1 and
// posts whenever it reports a change; without one a percent slider posts once on release, divided
// by 100.
void opacity_row(const ObjectPropertiesSummary& s, UiContext* ui, std::vector<AppAction>& actions) {
  const bool mixed = summary_mixed(s, "Opacity");
  if (ui) {
    // The shared parameter row, on a copy of the selection's opacity.
    float opacity = s.opacity;
    param_rows::ParamSliderSpec spec;
    spec.param = param_rows::param_by_name("LayerOpacity");
    spec.min = 0.0;
    spec.max = 1.0;
    spec.value = &opacity;
    spec.mixed = mixed;
    if (param_rows::fitted_param_slider_row(*ui, spec).changed) actions.push_back(make_action<T::SetObjectOpacity>(opacity));
    return;
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text_of("vpanel.opacity").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 60.0f));
  const std::string format = mixed ? text_of("vpanel.mixed_value") : std::string("%.0f%%");
  if (auto percent = gesture_slider("##object_opacity", s.opacity * 100.0f, 0.0f, 100.0f, format))
    actions.push_back(make_action<T::SetObjectOpacity>(*percent / 100.0f));
  hover_text("vpanel.opacity.hover");
}

}  // namespace

void defaults_section_body(const ObjectPropertiesSummary& s, UiContext* ui, std::vector<AppAction>& actions) {
  weak_note("vpanel.defaults.note");
  fill_stroke_width_rows(s, ui, actions);
  ImGui::Dummy(ImVec2(0, 4));
}

// New Graphic Layer, Import SVG as Layers and the Artboards panel: the document's own actions.
void document_quick_actions_row(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  vector_command_button(s, "vector.graphic_layer", nullptr, true, actions);
  if (wrapping_button(text_of("vpanel.quick.import_svg"), false)) actions.push_back(make_action<T::ImportSvgLayers>());
  hover_text("vpanel.quick.import_svg.hover");
  vector_command_button(s, "vector.artboards_panel", nullptr, false, actions);
}

void document_quick_actions_body(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  document_quick_actions_row(s, actions);
  ImGui::Dummy(ImVec2(0, 4));
}

void character_section_body(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  // The callback may be unset, and calling an empty one would throw.
  if (s.text_character) s.text_character(actions);
  ImGui::Dummy(ImVec2(0, 4));
}

void paragraph_section_body(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  if (s.text_paragraph) s.text_paragraph(actions);
  ImGui::Dummy(ImVec2(0, 4));
}

void transform_section_body(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  transform_rows(s, actions);
  ImGui::Dummy(ImVec2(0, 4));
}

void appearance_section_body(const ObjectPropertiesSummary& s, UiContext* ui, std::vector<AppAction>& actions) {
  fill_stroke_width_rows(s, ui, actions);
  ImGui::Dummy(ImVec2(0, 8));
  opacity_row(s, ui, actions);
  ImGui::Dummy(ImVec2(0, 4));
}

namespace {

// Where isolation stands: "Document", then each entered group, each a button back to that
// depth; then "Inside group" with Exit, which leaves the innermost one.
void isolation_rows(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  if (s.isolation_names.empty()) return;
  ImGui::PushID("isolation");
  // Depth 0 leaves all groups. The names run from the outermost in, so name i leads to depth i +
  // 1: with two groups entered, the second name posts 2, the depth already in force.
  if (ImGui::SmallButton(text_of("vpanel.isolation.document").c_str()))
    actions.push_back(make_action<T::SetIsolationDepth>(std::uint64_t{0}));
  for (std::size_t i = 0; i < s.isolation_names.size(); ++i) {
    ImGui::SameLine();
    ImGui::TextDisabled("%s", icon_utf8(0xE13A).c_str());
    ImGui::SameLine();
    // Two nested groups may have the same name, so the index keeps their buttons apart.
    ImGui::PushID(int(i));
    if (ImGui::SmallButton(s.isolation_names[i].c_str()))
      actions.push_back(make_action<T::SetIsolationDepth>(std::uint64_t(i + 1)));
    ImGui::PopID();
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(icon_label(0xE5DC, text_of("vpanel.isolation.inside")).c_str());
  ImGui::SameLine();
  if (ImGui::SmallButton(text_of("vpanel.isolation.exit").c_str()))
    actions.push_back(AppAction{T::VectorExitIsolation, {}});
  hover_text("vpanel.isolation.exit.hover");
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0, 6));
}

}  // namespace

namespace {

// A section's body: indented under its header, at least as wide as the body width, with the
// toolkit's slider width set from it, between 4-point margins (the only space between
// sections). While the section opens or closes the body shows clipped to its share of the
// last full height it was drawn at; clipped-off rows take no clicks.
template <typename Rows>
void section_body(float content_width, float header_right, float openness, float& measured, Rows&& rows) {
  // The width is worked out before Indent, from the full content width, and takes the indent off
  // itself.
  SectionBodyWidths w = section_body_widths(content_width, ImGui::GetStyle().IndentSpacing);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const bool partial = openness < 1.0f;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Remembered so that the clipped-off rows can be taken out of the window's content extent
  // afterwards; otherwise the scroll range would jump to the full height during the motion.
  const ImVec2 extent_before = window->DC.CursorMaxPos;
  const float clip = section_clip_height(openness, measured);
  if (partial)
    ImGui::PushClipRect(ImVec2(window->ClipRect.Min.x, start.y), ImVec2(window->ClipRect.Max.x, start.y + clip), true);
  ImGui::Indent();
  // The body reaches at least as far right as its header row.
  w.body = std::max(w.body, header_right - ImGui::GetCursorScreenPos().x);
  ImGui::BeginGroup();
  // This and the matching item at the end hold the group at the full body width, with the 4-point
  // margins as their height.
  ImGui::Dummy(ImVec2(w.body, 4.0f));
  ImGui::PushItemWidth(w.slider);
  rows();
  ImGui::PopItemWidth();
  ImGui::Dummy(ImVec2(w.body, 4.0f));
  ImGui::EndGroup();
  // Clipping does not change layout, so the group has its full height even when only part of it is
  // visible.
  const float full = ImGui::GetItemRectSize().y;
  ImGui::Unindent();
  // The height is stored just when fully open, so during the motion the clip stays a share of one
  // fixed height. A section never yet fully open is reckoned at 10 points and then jumps to its
  // real size.
  if (!partial) {
    measured = full;
    return;
  }
  ImGui::PopClipRect();
  // Only the clipped share takes room in the column.
  window->DC.CursorMaxPos = ImVec2(std::max(extent_before.x, window->DC.CursorMaxPos.x), extent_before.y);
  // The cursor goes back to the top of the body and an item of the clipped height is placed there,
  // so the next section follows the visible part.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(0.0f, clip));
}

// One section: its header row, then its body as far open as the section is.
template <typename Rows>
void properties_section(UiContext* ui, const char* title_key, std::optional<SectionLink> link, float content_width,
                        std::vector<AppAction>& actions, Rows&& rows) {
  const std::string title = text_of(title_key);
  ImGui::PushID("graphic_properties_section");
  const SectionHeader h = section_header_row(ui, title, link, content_width, actions);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // Openness and height are kept in the window's storage next to the open flag, under ids made
  // from the title, so they last from frame to frame without a static.
  const ImGuiID openness_id = ImGui::GetID((title + "##openness").c_str());
  const ImGuiID height_id = ImGui::GetID((title + "##height").c_str());
  // The scope ends before the rows are drawn, so widgets of two sections are not kept apart by it.
  // The Defaults and Appearance bodies draw the same stroke and fill rows, which works because
  // properties_panel shows one or the other.
  ImGui::PopID();
  // With no stored value the openness starts at its target, so a section seen for the first time
  // does not slide open.
  const float was = storage->GetFloat(openness_id, h.open ? 1.0f : 0.0f);
  const float openness = section_openness_step(was, h.open, ImGui::GetIO().DeltaTime);
  storage->SetFloat(openness_id, openness);
  if (openness > 0.0f) {
    float measured = storage->GetFloat(height_id, 0.0f);
    section_body(content_width, h.right, openness, measured, rows);
    storage->SetFloat(height_id, measured);
  }
  // While the section is between its ends another frame is requested, since without input none
  // might come and the motion would stall.
  const bool moving = openness != (h.open ? 1.0f : 0.0f);
  // Written after the body was drawn; h.open was read at the start, so the flip shows from the
  // next frame and this one stays consistent.
  if (h.clicked) storage->SetBool(h.id, !h.open);
  if ((moving || h.clicked) && ui) ui->repaint().request_now();
}

}  // namespace

// One of two sets of sections is drawn. Without a selected object these are the document's own and
// the function returns; with one, the sections follow the selection, the optional ones appearing
// when their part of the summary is set.
void properties_panel(const ObjectPropertiesSummary& s, UiContext* ui, std::vector<AppAction>& actions) {
  if (!s.document_open) {
    weak_note("vpanel.no_document");
    return;
  }
  isolation_rows(s, actions);
  selection_header(s);
  // Measured once before the sections indent anything, so they all get the same width.
  const float width = ImGui::GetContentRegionAvail().x;
  const auto section = [&](const char* title_key, std::optional<SectionLink> link, auto&& rows) {
    properties_section(ui, title_key, link, width, actions, rows);
  };
  if (!s.has_object_selection) {
    ImGui::Dummy(ImVec2(0, 4));
    section("vpanel.section.document", SectionLink{PanelTab::GArtboards, "vpanel.section.document.link"},
            [&] { document_section_body(s, actions); });
    section("vpanel.section.view", std::nullopt, [&] { view_rows(s, actions); });
    section("vpanel.section.defaults", SectionLink{PanelTab::GAppearance, "vpanel.section.defaults.link"},
            [&] { defaults_section_body(s, ui, actions); });
    section("vpanel.section.quick", std::nullopt, [&] { document_quick_actions_body(s, actions); });
    return;
  }
  if (s.selected_anchors > 0) section("vpanel.section.anchor", std::nullopt, [&] { anchor_section_body(s, actions); });
  // Text needs both callbacks. A text selection shows its character and paragraph sections in
  // place of the shape section.
  const bool text = s.text_character && s.text_paragraph;
  if (text) {
    section("vpanel.section.character", SectionLink{PanelTab::GTypography, "vpanel.section.character.link"},
            [&] { character_section_body(s, actions); });
    section("vpanel.section.paragraph", std::nullopt, [&] { paragraph_section_body(s, actions); });
  }
  // The shape rows take the context by reference, so without one the section cannot be drawn.
  if (ui && !text && s.shape) section("vpanel.section.shape", std::nullopt, [&] { shape_section_body(*ui, *s.shape, actions); });
  if (s.corners) section("vpanel.section.corners", std::nullopt, [&] { corners_section_body(*s.corners, actions); });
  section("vpanel.section.transform", std::nullopt, [&] { transform_section_body(s, actions); });
  section("vpanel.section.appearance", SectionLink{PanelTab::GAppearance, "vpanel.section.appearance.link"},
          [&] { appearance_section_body(s, ui, actions); });
  if (s.group) section("vpanel.section.group", std::nullopt, [&] { group_rows(s, actions); });
  section("vpanel.section.align", SectionLink{PanelTab::GAlign, "vpanel.section.align.link"},
          [&] { align_section_body(s, actions); });
  section("vpanel.section.quick", std::nullopt, [&] { quick_actions(s, actions); });
}

void align_section_body(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  // The buttons act against the reference as the frame began; a pick in the menu posts after them.
  const std::uint8_t reference = s.align_reference;
  const bool can_align = align_enabled(s.aligned_items, reference, s.active_artboard);
  const bool can_distribute = distribute_enabled(s.aligned_items);
  // The gap settings keep their defaults, as the two gap buttons are not among the eight drawn
  // here.
  AlignRowContext row;
  row.reference = reference;
  row.actions = &actions;
  const float side = std::max(24.0f, ImGui::GetFrameHeight());
  for (std::uint8_t k = 0; k < 8; ++k) {
    const AlignButton& b = kAlignButtons[k];
    const bool distribute = k >= 6;
    if (k > 0) {
      // -1 is ImGui's sign for the normal spacing. Before button 6, the first distribute one, 6
      // points more set the two kinds apart.
      ImGui::SameLine(0, k == 6 ? 6.0f + ImGui::GetStyle().ItemSpacing.x : -1.0f);
      if (ImGui::GetContentRegionAvail().x < side) ImGui::NewLine();
    }
    const bool enabled = distribute ? can_distribute : can_align;
    ImGui::PushID(k);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(icon_utf8(b.glyph).c_str(), ImVec2(side, side));
    ImGui::EndDisabled();
    ImGui::PopID();
    hover_text(enabled ? b.hover : (distribute ? "vpanel.distribute.disabled.hover" : "vpanel.align.disabled.hover"));
    if (clicked && enabled)
      actions.push_back(AppAction{T::VectorAlign, RecordPayload::of(align_request(row, k))});
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextDisabled("%s", text_of("vpanel.align_to").c_str());
  ImGui::SameLine();
  std::optional<std::uint8_t> picked;
  const std::string current = text_of(kReferenceKeys[std::min<std::size_t>(reference, 4)]);
  open_popup_on_click(ImGui::Button((current + "##align_section_reference").c_str()), "align_section_reference_menu");
  hover_text("vpanel.align_to.hover");
  if (ImGui::BeginPopup("align_section_reference_menu")) {
    for (std::uint8_t r : kAlignReferenceOrder)
      if (ImGui::Selectable(text_of(kReferenceKeys[r]).c_str(), r == reference)) picked = r;
    ImGui::EndPopup();
  }
  if (picked) actions.push_back(AppAction{T::SetAlignReference, ActionPayload(std::in_place_type<std::uint8_t>, *picked)});
}

namespace {

// Why one of the symbol commands cannot run now, as a locale key; none when it can.
std::optional<std::string_view> symbol_command_reason(std::string_view command, const ObjectPropertiesSummary& s) {
  if (!s.commands.document_open) return "vpanel.symbols.reason.no_document";
  if (command == "vector.symbol") {
    // vector.symbol makes a symbol from objects and is tested with requirement 2; the others act
    // on a placed instance and share 11.
    if (vector_requirement_reason(2, s.commands)) return "vpanel.symbols.reason.select_object";
    return std::nullopt;
  }
  if (vector_requirement_reason(11, s.commands)) return "vpanel.symbols.reason.select_instance";
  return std::nullopt;
}

struct SymbolCommand {
  const char* id;
  const char* label;
  const char* hover;
};
constexpr std::array<SymbolCommand, 3> kSymbolCommands{{
    {"vector.symbol", "vpanel.symbols.create", "vpanel.symbols.create.hover"},
    {"vector.redefine_symbol", "vpanel.symbols.redefine", "vpanel.symbols.redefine.hover"},
    {"vector.unlink_symbol", "vpanel.symbols.detach", "vpanel.symbols.detach.hover"},
}};

void symbol_command_buttons(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  for (std::size_t i = 0; i < kSymbolCommands.size(); ++i) {
    const SymbolCommand& c = kSymbolCommands[i];
    const std::optional<std::string_view> reason = symbol_command_reason(c.id, s);
    ImGui::PushID(int(i));
    if (explained_button(text_of(c.label), i == 0, !reason, c.hover, reason.value_or(c.hover)))
      actions.push_back(make_action<T::VectorCommand>(std::string(c.id)));
    ImGui::PopID();
  }
}

// The selected instance's symbol name: the draft lives while the field is being edited and
// is keyed by the symbol, so selecting another instance starts from its own name.
void symbol_name_field(const SymbolSummary& symbol, std::vector<AppAction>& actions) {
  // The symbol whose name fills draft; a change of symbol refills it even in the middle of an
  // edit.
  static std::uint64_t draft_of = 0;
  static std::array<char, 256> draft{};
  static bool editing = false;
  ImGui::PushID("symbol_name");
  ImGui::PushID(static_cast<int>(symbol.id & 0x7fffffff));
  // Outside an edit the draft is refilled every frame, so a name changed elsewhere shows at once.
  if (!editing || draft_of != symbol.id) {
    editing = false;
    draft_of = symbol.id;
    std::snprintf(draft.data(), draft.size(), "%s", symbol.name.c_str());
  }
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 80.0f));
  ImGui::InputText("##name", draft.data(), draft.size());
  if (ImGui::IsItemActive()) editing = true;
  hover_text("vpanel.symbols.name.hover");
  // Escape puts the stored name back; leaving the field posts a name that is new and not blank.
  if (ImGui::IsItemDeactivated()) {
    const bool escaped = ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    // The typed name is copied out before the draft is put back to the stored one, which shows
    // until a later summary brings the new name.
    const std::string name = trimmed(draft.data());
    editing = false;
    std::snprintf(draft.data(), draft.size(), "%s", symbol.name.c_str());
    if (!escaped && !name.empty() && name != symbol.name)
      actions.push_back(make_action<T::RenameSymbol>(RecordPayload::of(SymbolRename{symbol.id, name})));
  }
  ImGui::PopID();
  ImGui::PopID();
}

void symbol_definition_row(const SymbolSummary& symbol, std::vector<AppAction>& actions) {
  ImGui::PushID("symbol_row");
  // The scope lets each symbol have its own Place and Delete buttons under the same labels.
  ImGui::PushID(static_cast<int>(symbol.id & 0x7fffffff));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(symbol.name.c_str());
  ImGui::SameLine();
  ImGui::TextDisabled("%s", tr_args("vpanel.symbols.placed", {{"count", std::to_string(symbol.placed)}}).c_str());
  if (wrapping_button(text_of("vpanel.symbols.place"), false))
    actions.push_back(make_action<T::PlaceSymbol>(symbol.id));
  hover_text("vpanel.symbols.place.hover");
  if (wrapping_button(text_of("vpanel.symbols.delete"), false))
    actions.push_back(make_action<T::DeleteSymbol>(symbol.id));
  hover_text("vpanel.symbols.delete.hover");
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace

void symbols_panel(const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  // The command buttons stay in view even without symbols, as creating the first one starts there.
  symbol_command_buttons(s, actions);
  if (s.selected_instance) {
    ImGui::Dummy(ImVec2(0, 4));
    weak_note("vpanel.symbols.selected_instance");
    symbol_name_field(*s.selected_instance, actions);
  }
  ImGui::Separator();
  if (s.symbols.empty()) {
    ImGui::TextWrapped("%s", text_of("vpanel.symbols.empty").c_str());
    return;
  }
  for (const SymbolSummary& symbol : s.symbols) symbol_definition_row(symbol, actions);
}

}  // namespace quoril
