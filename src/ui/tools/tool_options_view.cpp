// The tool options bar's drawing. Index:
//   widgets      parameter sliders, check boxes, choice rows, the separator
//   rows         one option row by kind
//   header       tool icon and name, Snap and magnetism
//   groups       Undo and Redo, Erase and colour, More
//   container    regions, measuring passes, fitting and drawing
#include "ui/tools/tool_options_view.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <span>
#include <string>

#include "ui/color_panels/unit_slider.h"
#include "ui/commands/app_action.h"
#include "ui/commands/localisation.h"
#include "ui/commands/value_format.h"
#include "ui/dock/panel_tab.h"
#include "ui/gui/choice_lists.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/icons.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/palette.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"
#include "ui/tools/tool_catalog.h"
#include "ui/tools/tool_strip_view.h"
#include "ui/tools/panel_tool_options.h"
#include "ui/tools/vector_tool_options.h"

namespace quoril {

namespace {

using T = ActionTag;

constexpr char32_t kUndoGlyph = 0xE038, kRedoGlyph = 0xE036, kMoreGlyph = 0xE1FE, kEraseGlyph = 0xE21E,
                   kRecolorLinesGlyph = 0xE6C8, kApplyBrushGlyph = 0xE6F0, kDeleteLinesGlyph = 0xE4A6,
                   kToolSettingsGlyph = 0xE228, kReplaceGlyph = 0xE69A, kAddGlyph = 0xE3D4, kSubtractGlyph = 0xE32A,
                   kIntersectGlyph = 0xE2D2;

// What one pass over the rows draws with, and what it learns.
struct Pass {
  UiContext& ui;
  const ToolOptionsBarInput& in;
  // Where the widgets' edits go: the caller's list when drawing, a throwaway list when measuring.
  // It is a reference, so a copied Pass still appends to the same list.
  std::vector<AppAction>& actions;
  float slider_width = 60.0f;
  // Subtracted from screen positions before a fold point is stored, which makes points from a
  // measuring pass usable wherever the bar is drawn later. The column passes set it to 0, as they
  // record no points.
  float left = 0;  // the bar's left edge, for fold points
  // Set in measuring passes alone. When null, separators are still drawn but nothing is recorded,
  // so the drawing passes leave the measured fold points as they were.
  std::vector<FoldPoint>* folds = nullptr;
  // True when the rows are stacked in a column, as in the More menu. draw_rows then puts no
  // SameLine between rows, the transform fields and line edit modes wrap to the column's width,
  // and the liquefy mode row gets a label.
  bool overflow = false;
};

// The joined text is also the ImGui ID of the button that shows it, so two buttons with the same
// glyph and text need different ID scopes around them.
std::string glyph_text(char32_t glyph, std::string_view text) {
  std::string s = icon_utf8(glyph);
  s += "  ";
  s += text;
  return s;
}

// Applies to the item submitted last, so the call must come straight after the widget it
// describes. The hover flag lets a greyed widget explain itself too. The text is printed with an
// explicit length because a string_view need not end in a null, and through a %s format so that a
// percent sign in a translation stays literal.
void tooltip(std::string_view text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

// Of the four sizes the mesh row offers, 3 gets the coarse text, 9 the fine one, and 5 and 7 share
// the one in between.
std::string_view mesh_grid_hover_key(std::uint64_t count) {
  if (count <= 3) return "tooloptions.coarse_whole_shape_bends";
  if (count >= 9) return "tooloptions.fine_local_detail_more_points_to_2ea3";
  return "tooloptions.a_balance_of_reach_and_control";
}

// A linear search by exact name. An unknown name gives id 0 instead of an error, so a slider with
// a misspelt name would quietly bind to the first parameter.
ParamId param_named(std::string_view name) {
  for (int i = 0; i < kParamCount; ++i)
    if (param_name(static_cast<ParamId>(i)) == name) return static_cast<ParamId>(i);
  return 0;
}

// ---------------------------------------------------------------------------------------
// widgets

// The program's parameter slider (its word, a track and a number field that can be dragged
// or typed into) at the bar's slider width. The bar's rows hold fraction-percent parameters
// in percent; the slider takes them as fractions. True when the value changed this frame.
bool param_slider(Pass& p, std::string_view param, float& value, float lo, float hi, bool log,
                  std::string_view hover = {}) {
  // The width is set here for one slider and popped again below, so rows that draw their slider
  // through a narrowed Pass do not affect their neighbours.
  ImGui::PushItemWidth(p.slider_width);
  // Value and range are in the unit the row shows, so an opacity row passes 35 with a range of 0
  // to 100, not 0.35. An empty hover text is handed on as no hover at all rather than as an empty
  // tip.
  const bool changed = param_rows::percent_param_slider(p.ui, param_named(param), value, lo, hi, log,
                                                        hover.empty() ? std::nullopt : std::optional<std::string>(hover));
  ImGui::PopItemWidth();
  return changed;
}

// A slider that edits a held copy while it is dragged or typed into and hands the value over
// once, when it is let go: a restyle of lines is one undo step, not one per frame.
std::optional<float> released_slider(Pass& p, std::string_view param, float shown, float lo, float hi, bool log,
                                     std::string_view hover) {
  // The window's state storage keeps two entries per slider between frames: the held value under
  // the ID of the parameter name, and a pending flag under the number after it. GetID mixes in the
  // current ID stack, so the same slider in a measuring pass, which has its own scope, does not
  // touch the entries of the drawn one.
  ImGuiStorage* held = ImGui::GetStateStorage();
  const ImGuiID value_key = ImGui::GetID(param.data(), param.data() + param.size());
  const ImGuiID pending_key = value_key + 1;
  // While an edit is pending, the held copy wins over the caller's value. The lines keep their old
  // width during the drag: if they are 4 wide and the user has dragged to 9, the caller still
  // passes 4, and without the copy the slider would jump back on the next frame.
  float v = held->GetBool(pending_key) ? held->GetFloat(value_key) : shown;
  if (param_slider(p, param, v, lo, hi, log, hover)) {
    held->SetFloat(value_key, v);
    held->SetBool(pending_key, true);
  }
  // Release is recognised by no item at all being active, which covers the track and the number
  // field alike. The flag is cleared before the value is returned, so a drag from 4 to 9 answers 9
  // exactly once and nullopt on the frames before and after.
  if (held->GetBool(pending_key) && !ImGui::IsAnyItemActive()) {
    held->SetBool(pending_key, false);
    return held->GetFloat(value_key);
  }
  return std::nullopt;
}

// A text label in the row, then the next widget beside it.
void row_label(const char* key) {
  const std::string_view text = tr(key);
  // Plain text sits higher than a framed widget on the same line; this lowers it by the frame
  // padding so that the label and the field after it share a baseline.
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::SameLine();
}

// A whole-number field in canvas pixels, dragged or typed, held to [lo, hi].
bool px_field(const char* id, int& value, int lo, int hi) {
  ImGui::SetNextItemWidth(64.0f);
  // The translated unit becomes part of a printf format, so a percent sign in that translation
  // would be read as a conversion.
  const std::string format = "%d" + std::string(tr("tooloptions.px"));
  // At a speed of 0.2, five pixels of dragging change the number by one. AlwaysClamp is what holds
  // typed numbers to the range; without it ImGui limits the drag but accepts any typed value.
  return ImGui::DragInt(id, &value, 0.2f, lo, hi, format.c_str(), ImGuiSliderFlags_AlwaysClamp);
}

// Writes the box's state to out whether or not it changed, and returns true on the frame of a
// click. Callers can therefore reuse one flag for several boxes, as long as they read it before
// the next call. The setting itself is not written: the box starts again from value in the next
// frame.
bool check(const char* key, bool value, std::string_view tip, bool* out) {
  bool v = value;
  const std::string_view label = tr(key);
  const std::string text(label);
  const bool changed = ImGui::Checkbox(text.c_str(), &v);
  if (!tip.empty()) tooltip(tip);
  *out = v;
  return changed;
}

void vertical_separator(Pass& p) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetFrameHeight();
  ImGui::Dummy(ImVec2(1.0f, h));
  // The point runs from the separator's left edge to where the next item begins. With the
  // separator at 200, the bar's edge at 10 and a spacing of 8, it is stored as 190 to 199. A bar
  // split here ends the left part at 190 and starts the right part at 199, so the line shows in
  // neither.
  if (p.folds) p.folds->push_back({at.x - p.left, at.x + 1.0f + ImGui::GetStyle().ItemSpacing.x - p.left});
  const ImU32 c = straight_color(ui_palette(p.ui).border_color);
  // The half-pixel offset centres the one-pixel line on the pixel column reserved by the Dummy
  // above, which keeps it from being smeared over two columns.
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x + 0.5f, at.y), ImVec2(at.x + 0.5f, at.y + h), c, 1.0f);
}

// Records a plain gap between two rows as a place to split, without a line. A row ending at 150
// and the next starting at 158, with the bar's edge at 10, give 140 to 148.
void mark_fold_point(Pass& p, float end_x, float next_x) {
  if (p.folds) p.folds->push_back({end_x - p.left, next_x - p.left});
}

// A short list of values: a combo box (compact) or a row of selectable buttons.
struct Choice {
  // Sent with the action and compared with the current setting. It need not follow the position in
  // the list: kExpandModes runs 2, 1, 0.
  std::uint8_t value;
  const char* key;
  // Translation key of the tooltip, or null for a choice that has none; choice_row tests for null
  // before looking it up.
  const char* tip;
};

// `shared_list`: the shared choice list that fills the compact form's popup instead.
std::optional<std::uint8_t> choice_row(const char* id, std::span<const Choice> choices, std::uint8_t current,
                                       bool compact, const char* fallback_key,
                                       bool (*shared_list)(std::uint8_t&) = nullptr) {
  // Stays empty unless the user picks something other than the current value, so a click on the
  // selected choice sends no action. With a shared list, that list's own answer decides instead.
  std::optional<std::uint8_t> picked;
  // Several rows use the same labels, such as the point sample of both the fill and the
  // eyedropper. The id keeps their ImGui IDs apart, and the popup "##choice" as well.
  ImGui::PushID(id);
  if (compact) {
    const Choice* shown = nullptr;
    for (const Choice& c : choices)
      if (c.value == current) shown = &c;
    // A current value that is not in the list leaves shown null, and the combo then previews the
    // fallback. The eyedropper row depends on this to show its custom text.
    const std::string preview(tr(shown ? shown->key : fallback_key));
    // Wide enough for the preview plus two frame heights, which leaves room for the arrow button
    // and the padding. A text 50 wide with a frame height of 20 gives a box of 90.
    ImGui::SetNextItemWidth(ImGui::CalcTextSize(preview.c_str()).x + ImGui::GetFrameHeight() * 2.0f);
    if (begin_click_combo("##choice", preview.c_str())) {
      std::uint8_t v = current;
      if (shared_list) {
        // The shared list edits the copy v, and its true answer means that v now holds the pick.
        if (shared_list(v)) picked = v;
      } else {
        for (const Choice& c : choices) {
          const std::string label(tr(c.key));
          if (ImGui::Selectable(label.c_str(), c.value == current) && c.value != current) picked = c.value;
          if (c.tip) tooltip(tr(c.tip));
        }
      }
      ImGui::EndCombo();
    }
  } else {
    bool first = true;
    for (const Choice& c : choices) {
      if (!first) ImGui::SameLine();
      first = false;
      const std::string label(tr(c.key));
      const ImVec2 size = ImGui::CalcTextSize(label.c_str());
      // The explicit size matters: with a size of zero a Selectable stretches over the rest of the
      // line, and the next choice would have no room beside it.
      if (ImGui::Selectable(label.c_str(), c.value == current, 0, size) && c.value != current) picked = c.value;
      if (c.tip) tooltip(tr(c.tip));
    }
  }
  ImGui::PopID();
  return picked;
}

// ---------------------------------------------------------------------------------------
// rows

constexpr std::array<Choice, 3> kExpandModes = {{{2, "tooloptions.under_line", "tooloptions.follow_the_line_s_own_shape_6367"},
                                                 {1, "tooloptions.to_darkest", "tooloptions.grow_the_full_distance_then_keep_b508"},
                                                 {0, "tooloptions.even", "tooloptions.grow_the_same_distance_in_every_1010"}}};
// The values are side lengths of the sampled square, unlike the radii in kEyedropperPresets.
constexpr std::array<Choice, 3> kFillSamples = {{{1, "tooloptions.point", nullptr},
                                                 {3, "tooloptions.3_x_3", nullptr},
                                                 {5, "tooloptions.5_x_5", nullptr}}};
constexpr std::array<Choice, 4> kAntiAliasing = {{{0, "tooloptions.aa_none", nullptr},
                                                  {1, "tooloptions.aa_weak", nullptr},
                                                  {2, "tooloptions.aa_middle", nullptr},
                                                  {3, "tooloptions.aa_strong", nullptr}}};
// The values are radii, and the square's side is 2r + 1: 1 stands for 3 x 3, 2 for 5 x 5 and 5 for
// 11 x 11. The eyedropper row repeats these four numbers in its own preset test, so a new entry
// has to be added there too.
constexpr std::array<Choice, 4> kEyedropperPresets = {{{0, "tooloptions.point", nullptr},
                                                       {1, "tooloptions.3_x_3", nullptr},
                                                       {2, "tooloptions.5_x_5", nullptr},
                                                       {5, "tooloptions.11_x_11", nullptr}}};
constexpr std::array<Choice, 4> kLiquefyModes = {{{0, "tool.push", "tooloptions.drag_to_push_pixels_reverse_flips_5e40"},
                                                  {1, "tool.pinch", "tooloptions.drag_or_hold_to_accumulate_this_effect"},
                                                  {2, "tool.expand", "tooloptions.drag_or_hold_to_accumulate_this_effect"},
                                                  {3, "tool.twirl", "tooloptions.drag_or_hold_to_accumulate_this_effect"}}};
// The transform row shows a prefix of this table, as long as the placed row's count says. The
// order therefore decides which modes disappear when fewer are shown.
constexpr std::array<Choice, 4> kTransformModes = {{{0, "tool.free", nullptr},
                                                    {1, "tool.distort", nullptr},
                                                    {2, "tool.perspective", nullptr},
                                                    {3, "tool.skew", nullptr}}};

// LineEditSetting picks its widget by two of these numbers: 0 gets the snap box and 6 the pinch
// slider. Renumbering the modes means changing that row as well.
constexpr std::array<Choice, 9> kLineEditModeChoices = {{{0, "line_edit.move", "line_edit.move.hover"},
                                                        {1, "line_edit.add", "line_edit.add.hover"},
                                                        {2, "line_edit.delete", "line_edit.delete.hover"},
                                                        {3, "line_edit.width", "line_edit.width.hover"},
                                                        {4, "line_edit.opacity", "line_edit.opacity.hover"},
                                                        {5, "line_edit.split", "line_edit.split.hover"},
                                                        {6, "line_edit.pinch", "line_edit.pinch.hover"},
                                                        {7, "line_edit.simplify", "line_edit.simplify.hover"},
                                                        {8, "line_edit.connect", "line_edit.connect.hover"}}};

void push(Pass& p, AppAction a) { p.actions.push_back(std::move(a)); }

// The tool gradient over a checkerboard: 64 bands, each the ramp's colour at its middle.
void paint_gradient_swatch(const Pass& p, ImVec2 at, ImVec2 size) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const UiPalette palette = ui_palette(p.ui);
  // Cells of 5 by 5 are cut at the right and bottom edges so they do not stick out of the swatch.
  // In the bar's 18-high swatch the cell rows start at 0, 5, 10 and 15, and the last one is 3
  // tall.
  for (float y = 0; y < size.y; y += 5.0f)
    for (float x = 0; x < size.x; x += 5.0f) {
      const bool dark = (static_cast<int>(x / 5.0f) + static_cast<int>(y / 5.0f)) % 2 != 0;
      dl->AddRectFilled(ImVec2(at.x + x, at.y + y), ImVec2(at.x + std::min(x + 5.0f, size.x), at.y + std::min(y + 5.0f, size.y)),
                        dark ? IM_COL32(153, 153, 153, 255) : IM_COL32(204, 204, 204, 255));
    }
  // Without a gradient, or with fewer than two stops, just the checkerboard and the border are
  // drawn.
  if (p.in.gradient != nullptr && p.in.gradient->stops.size() >= 2) {
    // A copy is sanitised, so drawing leaves the input gradient as it is. The search below counts
    // on the stops rising in position.
    std::vector<ToolGradientStop> stops = p.in.gradient->stops;
    sanitize_gradient_stops(stops);
    auto colour_at = [&](float t) {
      auto rgba = [&](const ToolGradientStop& s) {
        // A stop tied to the main colour takes that colour at drawing time but keeps its own
        // alpha, so the swatch follows the main colour without the gradient being edited.
        const Rgb8 c = s.use_main ? p.in.main_color : s.color;
        return std::array<float, 4>{float(c[0]), float(c[1]), float(c[2]), float(s.alpha)};
      };
      // Positions before the first stop take its colour, and those past the last stop fall through
      // the loop to the last one, so the ramp is flat beyond its ends.
      if (t <= stops.front().pos) return rgba(stops.front());
      for (std::size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].pos) {
          const float span = stops[i].pos - stops[i - 1].pos;
          // For stops at 0.2 and 0.6, t = 0.3 gives f = 0.1 / 0.4 = 0.25, a quarter of the way
          // from the first colour to the second. Alpha is blended in the same straight way as the
          // colour channels. The test on span keeps the division from running into zero.
          const float f = span > 0 ? (t - stops[i - 1].pos) / span : 1.0f;
          const auto a = rgba(stops[i - 1]), b = rgba(stops[i]);
          return std::array<float, 4>{a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f,
                                      a[3] + (b[3] - a[3]) * f};
        }
      }
      return rgba(stops.back());
    };
    const float band = size.x / 64.0f;
    for (int i = 0; i < 64; ++i) {
      // Sampling at band centres puts the first sample at 0.5 / 64, about 0.008, and the last at
      // about 0.992, so neither exact end of the ramp is read.
      const auto c = colour_at((static_cast<float>(i) + 0.5f) / 64.0f);
      dl->AddRectFilled(ImVec2(at.x + band * i, at.y), ImVec2(at.x + band * (i + 1), at.y + size.y),
                        IM_COL32(static_cast<int>(c[0]), static_cast<int>(c[1]), static_cast<int>(c[2]), static_cast<int>(c[3])));
    }
  }
  // Drawn last so that it lies on top of the bands, which fill the rectangle up to its edges.
  dl->AddRect(at, ImVec2(at.x + size.x, at.y + size.y), straight_color(palette.border_color), 4.0f, 0, 1.0f);
}

void selection_mode_button(Pass& p, std::uint8_t mode, char32_t glyph, const char* key, bool labelled) {
  const ToolSettings& s = *p.in.settings;
  const std::string label(tr(key));
  const std::string text = labelled ? glyph_text(glyph, label) : icon_utf8(glyph);
  // The mode number is the ID, so the buttons stay distinct whatever their translated text is, and
  // the selection row and the separate intersect row can share this function.
  ImGui::PushID(mode);
  // There is no test for the mode already in use: a click on the highlighted button sends the same
  // mode again.
  if (ImGui::Selectable(text.c_str(), s.selection_mode == mode, 0, ImGui::CalcTextSize(text.c_str())))
    push(p, make_action<T::SetSelectionMode>(mode));
  // An icon alone needs its name in a tooltip; a labelled button already shows it.
  if (!labelled) tooltip(label);
  ImGui::PopID();
}

// Draws one row from the input's values and turns edits into actions. The settings are read
// through a const reference, so a widget falls back to the old value in the next frame unless the
// action has been applied by then. flag and v are scratch variables that the cases share; a case
// has to set v before it passes it to a slider.
void draw_row(Pass& p, const PlacedRow& r) {
  const ToolSettings& s = *p.in.settings;
  const BrushToolValues& brush = p.in.brush;
  const bool compact = r.form == RowForm::Compact;
  bool flag = false;
  float v = 0;
  switch (r.row) {
    case OptionRow::BrushPreview: break;  // the brush library hands in its preview
    case OptionRow::BrushSize:
      v = brush.size;
      if (param_slider(p, "BrushSize", v, kBrushSizeMin, kBrushSizeMax, true)) push(p, make_action<T::SetBrushSize>(v));
      break;
    case OptionRow::BrushHardness: {
      // Stored as 0 to 1 but edited as 0 to 100: 0.35 is shown as 35, and a drag to 40 sends 0.4.
      // The opacity, flow and liquefy strength rows convert in the same way.
      v = brush.hardness * 100.0f;
      ImGui::BeginDisabled(!p.in.round_tip);
      // A round tip needs no explanation, so the hover text is passed just while the slider is
      // disabled.
      const std::string_view hover = p.in.round_tip ? std::string_view{} : tr("tooloptions.hardness_shapes_the_round_tip_s_ebe9");
      if (param_slider(p, "BrushHardness", v, 0.0f, 100.0f, false, hover))
        push(p, make_action<T::SetBrushHardness>(v / 100.0f));
      ImGui::EndDisabled();
      break;
    }
    case OptionRow::BrushOpacity:
      v = brush.opacity * 100.0f;
      if (param_slider(p, "BrushOpacity", v, 0.0f, 100.0f, false)) push(p, make_action<T::SetBrushOpacity>(v / 100.0f));
      break;
    case OptionRow::BrushFlow:
      v = brush.flow * 100.0f;
      if (param_slider(p, "BrushFlow", v, 0.0f, 100.0f, false)) push(p, make_action<T::SetBrushFlow>(v / 100.0f));
      break;
    case OptionRow::SmartShape:
      if (check("tooloptions.smart_shape", s.smart_shape, tr("tooloptions.hold_the_pen_still_at_the_efa3"), &flag))
        push(p, make_action<T::SetSmartShape>(static_cast<std::uint8_t>(flag)));
      break;
    case OptionRow::ToolSettingsButton:
      if (ImGui::Button(glyph_text(kToolSettingsGlyph, tr("tooloptions.tool_settings")).c_str()))
        push(p, make_action<T::ShowPanel>(payload::U8x2{static_cast<std::uint8_t>(PanelTab::BrushSettings), 1}));
      tooltip(tr("tooloptions.open_the_tool_settings_panel_pressure_4929"));
      break;
    case OptionRow::CloneAligned:
      if (check("tooloptions.aligned", s.clone_aligned, tr("tooloptions.keep_one_source_offset_across_strokes_1b4e"), &flag))
        push(p, make_action<T::SetCloneAligned>(static_cast<std::uint8_t>(flag)));
      break;
    case OptionRow::EraserVectorMode: {
      static constexpr std::array<Choice, 3> kModes = {{{0, "tooloptions.eraser_mode.touched", "tooloptions.erase_only_where_the_eraser_passes_2b31"},
                                                        {1, "tooloptions.eraser_mode.intersection", "tooloptions.erase_the_touched_part_outward"},
                                                        {2, "tooloptions.eraser_mode.whole_line", "tooloptions.one_touch_deletes_the_whole_line"}}};
      if (auto m = choice_row("eraser_mode", kModes, s.eraser_vector_mode, compact, "tooloptions.eraser_mode.touched"))
        push(p, make_action<T::SetEraserVectorMode>(*m));
      break;
    }
    case OptionRow::SmudgeSampleAllLayers:
      if (check("tooloptions.sample_all_layers", s.smudge_sample_all_layers, tr("tooloptions.smear_color_picked_up_from_every_8860"), &flag))
        push(p, make_action<T::SetSmudgeSampleAllLayers>(static_cast<std::uint8_t>(flag)));
      break;
    case OptionRow::SmudgeSampleRadius:
      // Rounded to a whole percent for display, so a stored 0.333 is shown as 33. Because the
      // slider starts from the rounded value, an edit sends whole percents plus the drag, not the
      // old fraction.
      v = std::round(s.smudge_sample_radius * 100.0f);
      if (param_slider(p, "SmudgeSampleRadius", v, 5.0f, 100.0f, false, tr("tooloptions.how_much_of_the_tip_the_5df5")))
        push(p, make_action<T::SetSmudgeSampleShare>(v / 100.0f));
      break;
    case OptionRow::FillTolerance:
      v = s.fill_tolerance;
      if (param_slider(p, "Tolerance", v, 0.0f, 100.0f, false, tr("tooloptions.how_different_a_color_can_be_9a9e")))
        push(p, make_action<T::SetFillTolerance>(static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 100l))));
      break;
    case OptionRow::FillErase: {
      const std::string text = glyph_text(kEraseGlyph, tr("tooloptions.erase"));
      // A Selectable used as a toggle: it is highlighted while erasing is on, and a click sends
      // the opposite of the current setting.
      if (ImGui::Selectable(text.c_str(), s.erase_mode, 0, ImGui::CalcTextSize(text.c_str())))
        push(p, make_action<T::SetEraseMode>(static_cast<std::uint8_t>(!s.erase_mode)));
      tooltip(tr("tooloptions.fill_transparently_clear_the_matched_region_77d3"));
      break;
    }
    case OptionRow::FillContiguous:
      // Both forms end in the same action. The compact icon has no box of its own, so it sends the
      // negated setting, and its tooltip has to say which state is on; the wide form sends the new
      // state of its check box.
      if (compact) {
        const std::string glyph = icon_utf8(kIntersectGlyph);
        if (ImGui::Selectable(glyph.c_str(), s.fill_contiguous, 0, ImGui::CalcTextSize(glyph.c_str())))
          push(p, make_action<T::SetFillContiguous>(static_cast<std::uint8_t>(!s.fill_contiguous)));
        tooltip(tr(s.fill_contiguous ? "tooloptions.contiguous_filling_connected_pixels_only_click_096b"
                                     : "tooloptions.contiguous_is_off_filling_every_matching_4f87"));
      } else if (check("tooloptions.contiguous", s.fill_contiguous, tr("tooloptions.fill_connected_pixels_only_off_every_1d45"), &flag)) {
        push(p, make_action<T::SetFillContiguous>(static_cast<std::uint8_t>(flag)));
      }
      break;
    case OptionRow::FillExpand: {
      row_label("tooloptions.expand");
      int expand = s.fill_expand;
      // Negative numbers are accepted down to -20, so the action carries a signed value.
      if (px_field("##expand", expand, -20, 20))
        push(p, make_action<T::SetFillExpand>(static_cast<std::int32_t>(expand)));
      tooltip(tr("tooloptions.the_furthest_the_fill_may_reach_35a7"));
      // Tests the local number that the field has just edited, not the stored setting. The mode
      // list thus appears in the same frame in which a drag goes from 0 to 1, and it stays hidden
      // at 0 and below.
      if (expand > 0) {
        ImGui::SameLine();
        if (auto m = choice_row("expand_mode", kExpandModes, s.fill_expand_mode, compact, "tooloptions.under_line"))
          push(p, make_action<T::SetFillExpandMode>(*m));
      }
      break;
    }
    case OptionRow::FillCloseGap: {
      row_label("tooloptions.close_gap");
      int gap = static_cast<int>(s.fill_close_gap);
      if (px_field("##close_gap", gap, 0, 16))
        push(p, make_action<T::SetFillCloseGap>(static_cast<std::uint8_t>(std::clamp(gap, 0, 255))));
      tooltip(tr("tooloptions.treat_gaps_in_line_art_up_0b91"));
      break;
    }
    case OptionRow::FillReference:
      // The two boxes share flag. That works because check rewrites it on each call and the action
      // is built before the second box is drawn.
      if (check("tooloptions.reference_all_layers", s.fill_sample_all_layers, tr("tooloptions.match_the_fill_region_against_every_a4ea"), &flag))
        push(p, make_action<T::SetFillReferenceAllLayers>(static_cast<std::uint8_t>(flag)));
      ImGui::SameLine();
      if (check("tooloptions.refer_image_border", s.fill_wall_canvas_edge, tr("tooloptions.treat_the_canvas_edge_as_a_fc93"), &flag))
        push(p, make_action<T::SetFillReferImageBorder>(static_cast<std::uint8_t>(flag)));
      break;
    case OptionRow::FillSample:
      row_label("tooloptions.sample");
      if (auto m = choice_row("fill_sample", kFillSamples, s.fill_sample, compact, "tooloptions.point"))
        push(p, make_action<T::SetEyedropperSample>(*m));
      break;
    case OptionRow::FillAntiAliasing:
      row_label("tooloptions.anti_aliasing");
      // A stored level above 3 is shown as the strongest choice; without the cap it would match no
      // entry and be previewed as none.
      if (auto m = choice_row("fill_aa", kAntiAliasing, std::min<std::uint8_t>(s.fill_anti_aliasing, 3), compact, "tooloptions.aa_none"))
        push(p, make_action<T::SetFillAntiAlias>(*m));
      break;
    case OptionRow::FillSoftEdge:
      if (check("tooloptions.soft_edge", s.fill_soft_edge, tr("tooloptions.blend_the_fill_into_anti_aliased_00df"), &flag))
        push(p, make_action<T::SetFillSoftEdge>(static_cast<std::uint8_t>(flag)));
      break;
    case OptionRow::FillGradient:
      if (check("tooloptions.gradient_fill", s.fill_gradient, tr("tooloptions.fill_with_the_active_gradient_ramp_090e"), &flag))
        push(p, make_action<T::SetFillGradient>(static_cast<std::uint8_t>(flag)));
      break;
    case OptionRow::SelectionModes: {
      // Holds modes 0 to 2. Intersect, mode 3, is a row kind of its own, so the row list can place
      // it apart from these three.
      const bool labelled = r.form == RowForm::Labelled;
      if (labelled) {
        row_label("tooloptions.mode");
      }
      selection_mode_button(p, 0, kReplaceGlyph, "tooloptions.replace", labelled);
      ImGui::SameLine();
      selection_mode_button(p, 1, kAddGlyph, "tooloptions.add", labelled);
      ImGui::SameLine();
      selection_mode_button(p, 2, kSubtractGlyph, "tooloptions.subtract", labelled);
      break;
    }
    case OptionRow::SelectionIntersect:
      selection_mode_button(p, 3, kIntersectGlyph, "tooloptions.intersect", r.form == RowForm::Labelled);
      break;
    case OptionRow::SelectionFeather:
      v = s.selection_feather;
      if (param_slider(p, "Feather", v, 0.0f, 250.0f, false, tr("tooloptions.soften_the_next_selection_s_edge_f92c")))
        push(p, make_action<T::SetSelectionFeather>(v));
      break;
    case OptionRow::TransformModes:
      // The placed row says how many modes are shown; a count of 2 gives free and distort. The
      // minimum stops a larger count at the end of the table.
      for (std::size_t i = 0; i < std::min<std::size_t>(r.count, kTransformModes.size()); ++i) {
        if (i > 0) ImGui::SameLine();
        const std::string label(tr(kTransformModes[i].key));
        ImGui::PushID(static_cast<int>(i));
        // A click on the selected mode sends it again: a running session takes it anew.
        if (ImGui::Selectable(label.c_str(), s.transform_mode == kTransformModes[i].value, 0, ImGui::CalcTextSize(label.c_str())))
          push(p, make_action<T::SetTransformMode>(kTransformModes[i].value));
        ImGui::PopID();
      }
      break;
    case OptionRow::TransformFields: {
      // Without numbers to show, the row draws nothing instead of showing zeros that could be
      // edited.
      if (!p.in.transform_numbers) break;
      struct Field {
        const char* label;  // a key, or the letter itself
        // The place in transform_numbers, and the number sent with the action. It differs from the
        // order on screen: X reads entry 3, Y entry 4, W entry 0, H entry 1 and the angle entry 2.
        std::uint32_t index;
        const char* format;
        float speed;
        const char* tip;
      };
      static constexpr std::array<Field, 5> kFields = {{
          {"X", 3, "%.0f px", 1.0f, "tooloptions.horizontal_offset"},
          {"Y", 4, "%.0f px", 1.0f, "tooloptions.vertical_offset"},
          {"W", 0, "%.1f%%", 0.5f, "tooloptions.horizontal_scale"},
          {"H", 1, "%.1f%%", 0.5f, "tooloptions.vertical_scale"},
          {"tooloptions.angle", 2, "%.1f°", 0.5f, "tooloptions.rotation_shift_while_dragging_the_on_165b"},
      }};
      constexpr float kFieldWidth = 58.0f;
      auto label_of = [](const Field& f) {
        // A letter is told from a translation key by its length: the second character of "X" is
        // the terminator. A label therefore needs at least one character.
        return std::string(f.label[1] == '\0' ? std::string_view(f.label) : tr(f.label));
      };
      // In a column (the Tool Settings panel, the More menu) the fields wrap to its width;
      // in the bar they stay on one line, which the bar's fitting folds.
      std::vector<bool> starts(kFields.size(), false);
      if (p.overflow) {
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        std::vector<float> widths;
        // The width of one label and field pair as drawn below. A label 10 wide with a spacing of
        // 8 needs 10 + 8 + 58 = 76. If the field width or the spacing in the drawing loop changes,
        // this sum has to change with it, or lines will break in the wrong place.
        for (const Field& f : kFields) widths.push_back(ImGui::CalcTextSize(label_of(f).c_str()).x + gap + kFieldWidth);
        starts = wrapped_line_starts(widths, gap, ImGui::GetContentRegionAvail().x);
      }
      for (std::size_t i = 0; i < kFields.size(); ++i) {
        const Field& f = kFields[i];
        // Leaving out SameLine is what starts a new line. In the bar the list stays all false, so
        // the five fields share one line.
        if (i > 0 && !starts[i]) ImGui::SameLine();
        const std::string label = label_of(f);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(label.c_str());
        ImGui::SameLine();
        // The five fields use the same "##field" name, so the index has to separate their IDs.
        ImGui::PushID(static_cast<int>(i));
        v = (*p.in.transform_numbers)[f.index];
        ImGui::SetNextItemWidth(kFieldWidth);
        // Equal limits of 0 and 0 mean no limit in ImGui: offsets may become negative and scales
        // may pass 100. Just the edited field is sent, with its index, not the whole set.
        if (ImGui::DragFloat("##field", &v, f.speed, 0.0f, 0.0f, f.format))
          push(p, make_action<T::SetTransformField>(payload::U32F32{f.index, v}));
        tooltip(tr(f.tip));
        ImGui::PopID();
      }
      break;
    }
    case OptionRow::CropButtons:
      if (ImGui::Button(std::string(tr("tooloptions.apply")).c_str())) push(p, make_action<T::ApplyCrop>());
      ImGui::SameLine();
      if (ImGui::Button(std::string(tr("tooloptions.cancel")).c_str())) push(p, make_action<T::CancelCrop>());
      break;
    case OptionRow::ShapeFilled:
      if (check("tooloptions.filled", s.shape_filled, tr("tooloptions.fill_the_shape_with_the_paint_491e"), &flag))
        push(p, make_action<T::SetShapeFilled>(static_cast<std::uint8_t>(flag)));
      break;
    case OptionRow::ShapeLineWidth:
      v = s.shape_line_width;
      if (param_slider(p, "LineWidth", v, 1.0f, 200.0f, true)) push(p, make_action<T::SetShapeLineWidth>(v));
      break;
    case OptionRow::MeshGrid: {
      row_label("tooloptions.grid");
      // The size cannot be changed while a session is open, so the four buttons are greyed; each
      // still shows its tooltip, because tooltip also answers for disabled items.
      ImGui::BeginDisabled(s.mesh_session_open);
      for (std::uint64_t n : {3u, 5u, 7u, 9u}) {
        const std::string label = std::to_string(n) + " × " + std::to_string(n);
        ImGui::PushID(static_cast<int>(n));
        if (ImGui::Selectable(label.c_str(), s.mesh_grid_size == n, 0, ImGui::CalcTextSize(label.c_str())))
          push(p, make_action<T::SetMeshGridSize>(n));
        // While a mesh is being edited every count says why it cannot be picked now.
        tooltip(tr(s.mesh_session_open ? "tooloptions.applies_to_the_next_mesh_confirm_cc88" : mesh_grid_hover_key(n)));
        ImGui::PopID();
        // 9 is the last size in the list. A SameLine after it would pull whatever is drawn next
        // onto this line.
        if (n != 9) ImGui::SameLine();
      }
      ImGui::EndDisabled();
      break;
    }
    case OptionRow::LiquefyMode:
      // This row and the three after it are greyed while a liquefy session is open. BeginDisabled
      // and EndDisabled must pair up on each path, so a case must not break out between the two.
      ImGui::BeginDisabled(s.liquefy_session_open);
      if (compact || p.overflow) {
        row_label("tooloptions.mode");
      }
      if (auto m = choice_row("liquefy_mode", kLiquefyModes, s.liquefy_mode, compact, "tool.push"))
        push(p, make_action<T::SetLiquefyMode>(*m));
      ImGui::EndDisabled();
      break;
    case OptionRow::LiquefySize:
      ImGui::BeginDisabled(s.liquefy_session_open);
      v = s.liquefy_size;
      if (param_slider(p, "LiquefySize", v, 12.0f, 1024.0f, true)) push(p, make_action<T::SetLiquefySize>(v));
      ImGui::EndDisabled();
      break;
    case OptionRow::LiquefyStrength:
      ImGui::BeginDisabled(s.liquefy_session_open);
      v = s.liquefy_strength * 100.0f;
      if (param_slider(p, "LiquefyStrength", v, 0.0f, 100.0f, false))
        push(p, make_action<T::SetLiquefyStrength>(v / 100.0f));
      ImGui::EndDisabled();
      break;
    case OptionRow::LiquefyReverse:
      ImGui::BeginDisabled(s.liquefy_session_open);
      if (check("tooloptions.reverse", s.liquefy_reverse, {}, &flag)) push(p, make_action<T::SetLiquefyReverse>(static_cast<std::uint8_t>(flag)));
      ImGui::EndDisabled();
      break;
    case OptionRow::RulerReset:
      if (ImGui::Button(std::string(tr("tooloptions.reset")).c_str())) push(p, make_action<T::RecenterRuler>());
      tooltip(tr("tooloptions.recenter_the_active_ruler"));
      break;
    case OptionRow::GuidesCount: {
      ImGui::AlignTextToFramePadding();
      const std::string text = tr_args("tooloptions.guides_value", {TrArg{"value", std::to_string(s.guide_count)}});
      ImGui::TextUnformatted(text.c_str());
      break;
    }
    case OptionRow::AddGuides:
      // The payload tells the two apart: 0 adds a horizontal guide and 1 a vertical one.
      if (ImGui::Button(std::string(tr("tooloptions.h")).c_str())) push(p, make_action<T::AddGuide>(std::uint8_t{0}));
      tooltip(tr("tooloptions.add_a_horizontal_guide"));
      ImGui::SameLine();
      if (ImGui::Button(std::string(tr("tooloptions.v")).c_str())) push(p, make_action<T::AddGuide>(std::uint8_t{1}));
      tooltip(tr("tooloptions.add_a_vertical_guide"));
      break;
    case OptionRow::ClearGuides:
      if (ImGui::Button(std::string(tr("tooloptions.clear")).c_str())) push(p, make_action<T::ClearGuides>());
      tooltip(tr("tooloptions.remove_all_guides"));
      break;
    case OptionRow::GridSnap:
      // The stored flag is inverted whatever the box now shows.
      if (check("tooloptions.grid_snap", s.grid_snap, tr("tooloptions.rail_strokes_to_the_nearest_view_a62d"), &flag))
        push(p, make_action<T::ToggleGridSnap>());
      break;
    case OptionRow::EyedropperRadius: {
      row_label("tooloptions.sample");
      const std::uint16_t radius = s.eyedropper_radius;
      // The test has to come before the narrowing to a byte. Radii go up to 300, and a plain cast
      // would turn 257 into 1 and highlight 3 x 3. A radius such as 7 becomes 255 instead, which
      // matches no entry, and the compact list then shows the custom text.
      const bool preset = radius == 0 || radius == 1 || radius == 2 || radius == 5;
      if (auto m = choice_row("eyedropper_sample", kEyedropperPresets, preset ? static_cast<std::uint8_t>(radius) : 255,
                              compact, "tooloptions.custom"))
        push(p, make_action<T::SetEyedropperRadius>(static_cast<std::uint16_t>(*m)));
      ImGui::SameLine();
      row_label("tooloptions.radius");
      int r_value = radius;
      // Edits the same radius as the presets and sends the same action, so typing 2 here makes the
      // 5 x 5 entry the selected one once the action is applied.
      if (px_field("##radius", r_value, 0, 300))
        push(p, make_action<T::SetEyedropperRadius>(static_cast<std::uint16_t>(std::clamp(r_value, 0, 300))));
      tooltip(tr("tooloptions.average_a_square_window_around_the_590c"));
      break;
    }
    case OptionRow::GradientSwatch: {
      // Read before the button is submitted, because that moves the cursor on. The invisible
      // button takes up the space and the click, and the swatch is then painted over the same
      // rectangle.
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ImVec2 size(p.slider_width, 18.0f);
      if (ImGui::InvisibleButton("##gradient", size))
        push(p, make_action<T::ShowPanel>(payload::U8x2{static_cast<std::uint8_t>(PanelTab::BrushSettings), 1}));
      tooltip(tr("tooloptions.edit_the_gradient_stops_and_presets_e179"));
      paint_gradient_swatch(p, at, size);
      break;
    }
    case OptionRow::GradientShape: {
      // The shape is edited as a change to the whole gradient, so without one there is nothing to
      // show or send.
      if (p.in.gradient == nullptr) break;
      const std::span<const ChoiceItem> shape_items = gradient_shape_items();
      std::array<std::string, 5> shapes;
      // Names are looked up by shape value, 0 to 4, so the position in this array is the value
      // that is sent.
      for (std::size_t i = 0; i < shapes.size(); ++i) shapes[i] = choice_shown_label(shape_items, std::uint8_t(i));
      const auto current = static_cast<std::size_t>(p.in.gradient->shape);
      std::optional<std::size_t> picked;
      if (compact) {
        // As wide as the longest name, so no shape's name is cut in a narrow bar.
        float widest = 0;
        for (const std::string& name : shapes) widest = std::max(widest, ImGui::CalcTextSize(name.c_str()).x);
        ImGui::SetNextItemWidth(std::max(p.slider_width, widest + ImGui::GetFrameHeight() * 2.0f));
        // The cap at 4 keeps a larger shape value inside the five names; the last name is then
        // shown.
        if (begin_click_combo("##shape", shapes[std::min<std::size_t>(current, 4)].c_str())) {
          // The shared list edits a local byte, and its true answer means the byte holds the pick.
          // This v hides the float v of the function.
          if (auto v = static_cast<std::uint8_t>(std::min<std::size_t>(current, 255)); gradient_shape_choices(v)) picked = v;
          ImGui::EndCombo();
        }
      } else {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(std::string(tr("tooloptions.shape")).c_str());
        for (std::size_t i = 0; i < shapes.size(); ++i) {
          ImGui::SameLine();
          // ImGui builds the ID from the part after "###" alone, so the button keeps its identity
          // when the translated name in front of it changes.
          const std::string id = shapes[i] + "###" + shape_items[i].label;
          if (ImGui::Selectable(id.c_str(), i == current, 0, ImGui::CalcTextSize(shapes[i].c_str())) && i != current)
            picked = i;
        }
      }
      if (picked) {
        // The action carries the full gradient, so a copy is altered in one field and the stops
        // and the rest go along unchanged. The reverse row works the same way.
        ToolGradient g = *p.in.gradient;
        g.shape = static_cast<ToolGradientShape>(*picked);
        push(p, make_action<T::SetToolGradient>(RecordPayload::of(std::move(g))));
      }
      break;
    }
    case OptionRow::GradientReverse:
      if (p.in.gradient == nullptr) break;
      if (check("tooloptions.reverse", p.in.gradient->reverse, tr("tooloptions.mirror_the_ramp_end_color_at_03df"), &flag)) {
        ToolGradient g = *p.in.gradient;
        g.reverse = flag;
        push(p, make_action<T::SetToolGradient>(RecordPayload::of(std::move(g))));
      }
      break;
    case OptionRow::SymmetryKind: {
      static constexpr std::array<Choice, 5> kKinds = {{{0, "choice.symmetry.off", nullptr},
                                                        {1, "choice.symmetry.vertical", nullptr},
                                                        {2, "choice.symmetry.horizontal", nullptr},
                                                        {3, "choice.symmetry.both", nullptr},
                                                        {4, "choice.symmetry.radial", nullptr}}};
      // The compact form fills its popup from symmetry_mode_choices, the wide one from kKinds.
      // Both feed the same action, so they have to number the kinds alike.
      if (auto k = choice_row("symmetry_kind", kKinds, p.in.symmetry_kind, compact, "choice.symmetry.off",
                              symmetry_mode_choices))
        push(p, make_action<T::SetSymmetryMode>(*k));
      break;
    }
    case OptionRow::SymmetrySegments:
      v = static_cast<float>(s.symmetry_segments);
      // The slider moves through fractions while the count is whole: 7.6 is sent as 8. The
      // perspective density below rounds the same way.
      if (param_slider(p, "SymmetrySectors", v, 2.0f, 24.0f, false))
        push(p, make_action<T::SetSymmetrySegments>(static_cast<std::uint32_t>(std::lround(v))));
      break;
    case OptionRow::SymmetryMirror:
      // The action is a toggle without a value, so flag is not looked at.
      if (check("tooloptions.mirror", s.symmetry_mirror, tr("tooloptions.also_mirror_within_each_sector_kaleidoscope"), &flag))
        push(p, make_action<T::ToggleSymmetryMirror>());
      break;
    case OptionRow::SymmetryRecenter:
      if (ImGui::Button(std::string(tr("tooloptions.recenter")).c_str())) push(p, make_action<T::RecenterSymmetry>());
      tooltip(tr("tooloptions.reset_the_symmetry_axis_to_the_e0e4"));
      break;
    case OptionRow::PerspectiveMode: {
      static constexpr std::array<Choice, 4> kModes = {{{0, "choice.perspective.off", nullptr},
                                                        {1, "choice.perspective.one", nullptr},
                                                        {2, "choice.perspective.two", nullptr},
                                                        {3, "choice.perspective.three", nullptr}}};
      if (auto m = choice_row("perspective_mode", kModes, p.in.perspective_mode, compact, "choice.perspective.off",
                              perspective_mode_choices))
        push(p, make_action<T::SetPerspectiveKind>(*m));
      break;
    }
    case OptionRow::PerspectivePoints:
      // The mode number doubles as the number of points: 0 draws no button, 2 draws points 1 and
      // 2. The cap at 3 bounds the loop, and with it the reads of vanishing_placed.
      for (std::uint64_t i = 0; i < std::min<std::uint64_t>(p.in.perspective_mode, 3); ++i) {
        if (i > 0) ImGui::SameLine();
        const bool armed = p.in.vanishing_armed == i;
        // Armed takes precedence over placed, so a point that is already placed and is being
        // placed again shows the armed icon.
        const char32_t glyph = armed ? 0xE1D6 : (p.in.vanishing_placed[i] ? 0xE182 : 0xE3D4);
        const std::string text =
            icon_utf8(glyph) + " " + tr_args("tooloptions.vanishing_point_n", {TrArg{"n", std::to_string(i + 1)}});
        ImGui::PushID(static_cast<int>(i));
        // The button text counts from 1 and the action from 0: the button for point 1 sends 0.
        if (ImGui::Selectable(text.c_str(), armed, 0, ImGui::CalcTextSize(text.c_str())))
          push(p, make_action<T::ArmVanishingPoint>(i));
        tooltip(tr("tooloptions.click_then_press_on_the_canvas_942a"));
        ImGui::PopID();
      }
      break;
    case OptionRow::PerspectiveSnap:
      if (check("tooloptions.snap_to_perspective", p.in.perspective_snap, tr("tooloptions.snap_strokes_onto_the_lines_toward_3cc5"), &flag))
        push(p, make_action<T::ToggleSnapToPerspective>());
      break;
    case OptionRow::PerspectiveGrid: {
      // The density slider goes by the stored setting and not by the box. On the frame of the
      // click it therefore still shows or hides as before, and it follows once the toggle has been
      // applied.
      const bool was_on = s.perspective_grid;
      if (check("tooloptions.grid", s.perspective_grid, tr("tooloptions.draw_a_denser_perspective_grid"), &flag))
        push(p, make_action<T::TogglePerspectiveGrid>());
      if (was_on) {
        ImGui::SameLine();
        v = static_cast<float>(s.perspective_grid_density);
        // A copy of the pass changes the width for this one slider. Its action list is a
        // reference, so the edit still lands in the caller's list, and the rows after this one
        // keep the normal width.
        Pass narrow = p;
        narrow.slider_width = 80.0f;
        if (param_slider(narrow, "PerspectiveGridDensity", v, 2.0f, 24.0f, false))
          push(p, make_action<T::SetPerspectiveGridDensity>(static_cast<std::uint32_t>(std::lround(v))));
      }
      break;
    }
    case OptionRow::PerspectiveEyeLevel:
      if (ImGui::Button(std::string(tr("tooloptions.eye_level")).c_str())) push(p, make_action<T::ResetEyeLevel>());
      tooltip(tr("tooloptions.reset_the_eye_level_line_to_113c"));
      ImGui::SameLine();
      if (ImGui::Button(std::string(tr("tooloptions.clear")).c_str())) push(p, make_action<T::ClearVanishingPoints>());
      tooltip(tr("tooloptions.clear_all_vanishing_points"));
      break;
    case OptionRow::ColorizeWidth: {
      row_label("tooloptions.colorize_width");
      v = s.colorize_width;
      ImGui::SetNextItemWidth(64.0f);
      if (ImGui::DragFloat("##colorize_width", &v, 0.5f, 1.0f, 256.0f, "%.0f px", ImGuiSliderFlags_AlwaysClamp))
        push(p, make_action<T::SetColorizeWidth>(v));
      tooltip(tr("tooloptions.colorize_width_hover"));
      break;
    }
    case OptionRow::ColorizeClearHint: {
      const std::string label(tr("tooloptions.colorize_clear"));
      // Like the erase toggles: highlighted while the mode is on, and a click sends the opposite
      // of the current setting.
      if (ImGui::Selectable(label.c_str(), s.colorize_clear_mode, 0, ImGui::CalcTextSize(label.c_str())))
        push(p, make_action<T::ColorizeClear>(static_cast<std::uint8_t>(!s.colorize_clear_mode)));
      tooltip(tr("tooloptions.colorize_clear_hover"));
      break;
    }
    case OptionRow::ColorizeWalls: {
      // With a colorize target the box shows the target's own state, otherwise the tool's setting.
      // The action is the same in both cases.
      const bool walls = p.in.colorize_target ? p.in.colorize_target->walls : s.colorize_walls;
      if (check("tooloptions.colorize_walls", walls, tr("tooloptions.colorize_walls_hover"), &flag))
        push(p, make_action<T::ColorizeWalls>(static_cast<std::uint8_t>(flag)));
      break;
    }
    case OptionRow::ColorizeDropLeaks: {
      // An empty optional means the option is off; a value is the amount from 0 to 1. As with the
      // walls, the target's state goes before the tool's setting.
      const std::optional<float> leaks = p.in.colorize_target ? p.in.colorize_target->drop_leaks : s.colorize_drop_leaks;
      // Turning it on always starts at half.
      if (check("tooloptions.colorize_drop_leaks", leaks.has_value(), tr("tooloptions.colorize_drop_leaks_hover"), &flag))
        push(p, make_action<T::ColorizeDropLeaks>(payload::I32F32{flag ? 1 : 0, 0.5f}));
      // The amount field exists while the option is on in the stored state, so after the box is
      // ticked it appears once that change has been applied.
      if (!leaks) break;
      ImGui::SameLine();
      v = *leaks * 100.0f;
      ImGui::SetNextItemWidth(56.0f);
      const bool changed = ImGui::DragFloat("##drop_leaks", &v, 1.0f, 0.0f, 100.0f, "%.0f%%", ImGuiSliderFlags_AlwaysClamp);
      tooltip(tr("tooloptions.colorize_drop_leaks_amount_hover"));
      // Dragged or typed into (a typed amount applies with each character), the field
      // previews every amount as one step, the amount Escape puts back too; letting go
      // sends the last one as a settled change, which is what ends the live adjustment.
      const bool held = ImGui::IsItemActive() || ImGui::IsItemDeactivated();
      // Dragging from 50 to 62 percent sends a ColorizeRecompute for each change, with 0.62 as the
      // last amount. A change that arrives while the field is neither active nor just released is
      // settled at once.
      if (changed && held) push(p, make_action<T::ColorizeRecompute>(v / 100.0f));
      else if (changed) push(p, make_action<T::ColorizeDropLeaks>(payload::I32F32{1, v / 100.0f}));
      // Has to come after the preview: on a frame that both changes the amount and lets go, the
      // settled change must be the later action in the list.
      if (ImGui::IsItemDeactivatedAfterEdit()) push(p, make_action<T::ColorizeDropLeaks>(payload::I32F32{1, v / 100.0f}));
      break;
    }
    case OptionRow::ColorizeDeleteLast:
    case OptionRow::ColorizeClearHints: {
      const bool last = r.row == OptionRow::ColorizeDeleteLast;
      // Having no target counts as having no hints, so the buttons are greyed in both cases. The
      // two rows differ just in their texts and in the action they send.
      const std::uint64_t hints = p.in.colorize_target ? p.in.colorize_target->hint_count : 0;
      ImGui::BeginDisabled(hints == 0);
      if (ImGui::Button(std::string(tr(last ? "tooloptions.colorize_delete_last" : "tooloptions.colorize_clear_hints")).c_str()))
        push(p, last ? make_action<T::ColorizeDeleteLast>() : make_action<T::ColorizeClearHints>());
      ImGui::EndDisabled();
      tooltip(tr(last ? "tooloptions.colorize_delete_last_hover" : "tooloptions.colorize_clear_hints_hover"));
      break;
    }
    case OptionRow::ColorizeHintCount: {
      const std::string text = p.in.colorize_target
                                   ? tr_args("tooloptions.colorize_hint_count",
                                             {TrArg{"n", std::to_string(p.in.colorize_target->hint_count)}})
                                   : std::string(tr("tooloptions.colorize_no_target"));
      ImGui::AlignTextToFramePadding();
      ImGui::TextDisabled("%s", text.c_str());
      break;
    }
    case OptionRow::TextPlaceHint:
      ImGui::AlignTextToFramePadding();
      ImGui::TextDisabled("%s", std::string(tr("tooloptions.text_place_hint")).c_str());
      break;
    case OptionRow::TextStyle:
      // This row is drawn by a callback from the input; when none is set, the row stays empty.
      if (p.in.text_style_row) p.in.text_style_row();
      break;
    case OptionRow::LinesSelectedCount: {
      // One line has a sentence of its own, so the counted text needs to cover zero and the
      // plurals alone.
      const std::string text = p.in.facts.lines_selected == 1
                                   ? std::string(tr("tooloptions.one_line_selected"))
                                   : tr_args("tooloptions.lines_selected", {TrArg{"n", std::to_string(p.in.facts.lines_selected)}});
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(text.c_str());
      break;
    }
    case OptionRow::LinesWidth:
      // Borrows the brush size parameter for the slider, but the range, the tip and the action are
      // those of the selected lines. The value is sent on release, through released_slider, so
      // dragging does not restyle the lines on each frame.
      if (auto w = released_slider(p, "BrushSize", p.in.line_width, 0.5f, 512.0f, true,
                                   tr("tooloptions.how_wide_the_selected_lines_are_a0df")))
        push(p, make_action<T::SetSelectedLineWidth>(*w));
      break;
    case OptionRow::LinesOpacity:
      // The factor of 100 is applied before the slider and taken off after release: lines at 0.8
      // are shown as 80, and letting go at 65 sends 0.65.
      if (auto o = released_slider(p, "BrushOpacity", p.in.line_opacity * 100.0f, 0.0f, 100.0f, false,
                                   tr("tooloptions.how_much_of_the_selected_lines_b448")))
        push(p, make_action<T::SetSelectedLineOpacity>(*o / 100.0f));
      break;
    case OptionRow::LinesRecolor:
      if (ImGui::Button(glyph_text(kRecolorLinesGlyph, tr("tooloptions.color")).c_str()))
        push(p, make_action<T::RecolorSelectedLines>());
      tooltip(tr("tooloptions.recolor_the_selected_lines_with_the_6f6e"));
      break;
    case OptionRow::LinesApplyBrush:
      if (ImGui::Button(glyph_text(kApplyBrushGlyph, tr("tooloptions.apply_brush")).c_str()))
        push(p, make_action<T::ApplyBrushToLines>());
      tooltip(tr("tooloptions.redraw_the_selected_lines_with_the_e806"));
      break;
    case OptionRow::LinesDelete:
      if (ImGui::Button(glyph_text(kDeleteLinesGlyph, tr("tooloptions.delete")).c_str()))
        push(p, make_action<T::DeleteSelectedLines>());
      tooltip(tr("tooloptions.delete_the_selected_lines"));
      break;
    case OptionRow::LinesScaleWidth:
      if (check("tooloptions.scale_width", p.in.line_scale_width, tr("tooloptions.scaling_the_selection_also_scales_its_117a"), &flag))
        push(p, make_action<T::SetScaleWidthWithSelection>(static_cast<std::uint8_t>(flag)));
      break;
    case OptionRow::LinesSelectAll:
      if (ImGui::Button(std::string(tr("tooloptions.select_all")).c_str())) push(p, make_action<T::SelectAllLines>());
      tooltip(tr("tooloptions.select_every_line_on_the_active_e9b6"));
      break;
    case OptionRow::LineEditModes: {
      std::optional<std::uint8_t> picked;
      if (p.overflow) {
        // Nine buttons outgrow a menu or a side panel: they wrap to its width.
        const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
        for (std::size_t i = 0; i < kLineEditModeChoices.size(); ++i) {
          const Choice& c = kLineEditModeChoices[i];
          const std::string label(tr(c.key));
          const ImVec2 size = ImGui::CalcTextSize(label.c_str());
          if (i > 0) {
            ImGui::SameLine();
            // SameLine puts the cursor where the button would start, and NewLine takes that back
            // when it would not fit. With the edge at 300, a button 50 wide starting at 270 would
            // end at 320 and so moves to the next line. The first button is exempt, so one that is
            // too wide cannot leave an empty line above it.
            if (ImGui::GetCursorScreenPos().x + size.x > right) ImGui::NewLine();
          }
          // A click on the current mode is picked up here, unlike in choice_row. The comparison
          // after both branches drops it, so neither layout sends an unchanged mode.
          if (ImGui::Selectable(label.c_str(), c.value == p.in.facts.line_edit_mode, 0, size)) picked = c.value;
          tooltip(tr(c.tip));
        }
      } else {
        picked = choice_row("line_edit_modes", kLineEditModeChoices, p.in.facts.line_edit_mode, r.form == RowForm::Compact,
                            "line_edit.move");
      }
      if (picked && *picked != p.in.facts.line_edit_mode) push(p, make_action<T::SetLineEditOption>(*picked));
      break;
    }
    case OptionRow::LineEditAllAndMagnet:
      if (check("tooloptions.edit_all_lines", p.in.line_edit_all, tr("tooloptions.off_click_a_line_once_to_7afa"), &flag))
        push(p, make_action<T::SetEditAllLines>(static_cast<std::uint8_t>(flag)));
      ImGui::SameLine();
      if (check("tooloptions.magnet", p.in.line_magnet, tr("tooloptions.vector_magnet_a_new_line_you_2567"), &flag))
        push(p, make_action<T::SetVectorMagnet>(static_cast<std::uint8_t>(flag)));
      break;
    case OptionRow::LineEditSetting: {
      const std::uint8_t mode = p.in.facts.line_edit_mode;
      // The row's widget depends on the edit mode. Mode 0 has the snap box and leaves here; mode 6
      // has the pinch range, 5 to 500 on a logarithmic track; other modes fall to the simplify
      // tolerance, 0.2 to 20 on a linear one.
      if (mode == 0) {
        if (check("tooloptions.snap_to_control_points", p.in.line_snap_to_points,
                  tr("tooloptions.snap_a_dragged_point_onto_a_e062"), &flag))
          push(p, make_action<T::SetSnapToControlPointsSave>(static_cast<std::uint8_t>(flag)));
        break;
      }
      const bool pinch = mode == 6;
      v = pinch ? p.in.line_pinch_range : p.in.line_simplify_tolerance;
      Pass narrow = p;
      if (r.form == RowForm::Compact) narrow.slider_width = 80.0f;
      if (param_slider(narrow, pinch ? "VectorPinchRange" : "VectorSimplifyTolerance", v, pinch ? 5.0f : 0.2f,
                       pinch ? 500.0f : 20.0f, pinch))
        push(p, pinch ? make_action<T::SetLinePinchRange>(v) : make_action<T::SetLineSimplifyTolerance>(v));
      break;
    }
    case OptionRow::EyedropperSampleMerged:
      if (check("tooloptions.sample_merged", s.eyedropper_sample_merged, tr("tooloptions.sample_the_visible_composite_instead_of_febb"), &flag))
        push(p, make_action<T::SetEyedropperSampleMerged>(static_cast<std::uint8_t>(flag)));
      break;
  }
}

// The rows inline on one line, or in overflow each in its own line.
void draw_rows(Pass& p, const ToolRows& rows) {
  for (std::size_t i = 0; i < rows.rows.size(); ++i) {
    const PlacedRow& r = rows.rows[i];
    // Rows can contain widgets with equal labels, such as two clear buttons, and the index keeps
    // their IDs apart. It also means that a widget's ID changes when rows before it are added or
    // folded away.
    ImGui::PushID(static_cast<int>(i));
    if (p.overflow) {
      draw_row(p, r);
    } else {
      // The first row gets no lead, since the caller has already placed the cursor. A separator
      // records its own fold point while it is drawn and a gap records one here; with other leads
      // nothing is recorded, so the bar has no place to split there.
      if (i > 0) {
        ImGui::SameLine();
        if (r.lead == RowLead::Separator) {
          vertical_separator(p);
          ImGui::SameLine();
        } else if (r.lead == RowLead::Gap) {
          // SameLine submits no item, so the last item is still the end of the previous row, while
          // the cursor already stands at the start of the next. The two positions are the edges of
          // the gap.
          const float end = ImGui::GetItemRectMax().x;
          mark_fold_point(p, end, ImGui::GetCursorScreenPos().x);
        }
      }
      draw_row(p, r);
    }
    ImGui::PopID();
  }
}

// ---------------------------------------------------------------------------------------
// header and groups

void snap_row(Pass& p, bool show_name) {
  const ToolId tool = p.in.settings->active;
  const std::string label = tool_label(tool);
  ImGui::AlignTextToFramePadding();
  if (tool_has_painted_icon(tool)) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    ImGui::Dummy(ImVec2(18.0f, h));
    // A painter draws straight to the screen and takes no layout space, which is why the Dummy
    // above reserves it. The 18-pixel square is centred vertically: in a frame 24 high it starts 3
    // below the top.
    paint_tool_square_icon(tool, at.x, at.y + (h - 18.0f) * 0.5f, 18.0f, false, p.ui);
    if (show_name) {
      ImGui::SameLine();
      ImGui::TextUnformatted(label.c_str());
    } else {
      // With the name folded away, the icon alone has to say which tool is active. A font glyph
      // further down is treated in the same way.
      tooltip(label);
    }
  } else if (show_name) {
    ImGui::TextUnformatted((tool_icon_glyph(tool) + " " + label).c_str());
  } else {
    ImGui::TextUnformatted(tool_icon_glyph(tool).c_str());
    tooltip(label);
  }
  ImGui::SameLine();
  // The header ends in a separator for each tool, so the caller follows it with SameLine and the
  // first row without a lead of its own.
  vertical_separator(p);
  // Two conditions have to hold: the input says that snapping applies at present, and the tool is
  // one for which the bar offers it. If either fails, the header stops at the separator above.
  if (p.in.snap_controls_apply && bar_shows_snap(tool)) {
    ImGui::SameLine();
    bool on = false;
    if (check("tooloptions.snap", p.in.settings->snap_enabled, tr("tooloptions.snap_strokes_to_the_active_ruler_bbd0"), &on))
      push(p, make_action<T::ToggleSnap>());
    ImGui::SameLine();
    // Magnetism is stored as 0 to 1 and edited in percent, like the opacity row.
    float m = p.in.settings->snap_magnetism * 100.0f;
    if (param_slider(p, "RulerMagnetism", m, 0.0f, 100.0f, false)) push(p, make_action<T::SetSnapMagnetism>(m / 100.0f));
    ImGui::SameLine();
    vertical_separator(p);
  }
}

constexpr std::uint64_t kHoldMemory = ui_id("tool_options_hold");

struct HoldRecord {
  bool running = false;
  double press = 0, last_repeat = 0;
  bool fast = false;
  bool repeated = false;
};

// Undo or Redo: one action per click, and while held one after 0.45 s and then every 0.09 s.
void repeat_button(Pass& p, char32_t glyph, bool redo, bool enabled, const std::string& tip, float height) {
  const std::uint64_t id = kHoldMemory + (redo ? 1 : 0);
  HoldRecord hold = p.ui.memory().get_or<HoldRecord>(id, HoldRecord{});
  ImGui::BeginDisabled(!enabled);
  const std::string text = icon_utf8(glyph);
  const bool clicked = ImGui::Button(text.c_str(), ImVec2(0, std::max(height, 16.0f)));
  // False for a disabled button, and also once the pointer slides off it while the mouse button is
  // still down.
  const bool held = enabled && ImGui::IsItemActive() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  ImGui::EndDisabled();
  // Comes after EndDisabled but still refers to the button, as EndDisabled submits no item. A
  // greyed button says that there is nothing to undo or redo instead of showing its shortcut.
  tooltip(enabled ? tip : std::string(tr(redo ? "cmd.nothing_to_redo" : "cmd.nothing_to_undo")));
  const double now = ImGui::GetTime();
  const AppAction action = redo ? make_action<T::Redo>() : make_action<T::Undo>();
  if (!hold.running) {
    hold = HoldRecord{};
    if (held) hold = HoldRecord{true, now, now, false, false};
  } else if (held) {
    const double wait = hold.fast ? 0.09 : 0.45;
    if (now - (hold.fast ? hold.last_repeat : hold.press) >= wait) {
      hold.last_repeat = now;
      hold.fast = true;
      hold.repeated = true;
      push(p, action);
    }
    p.ui.repaint().request_after(std::chrono::milliseconds(hold.fast ? 90 : 450));
  } else {
    hold.running = false;
  }
  if (clicked && !hold.repeated) push(p, action);
  if (!held && !clicked) hold.repeated = hold.running ? hold.repeated : false;
  if (!ImGui::IsMouseDown(0)) hold = HoldRecord{};
  p.ui.memory().set<HoldRecord>(id, hold);
}

void undo_redo_group(Pass& p, float height) {
  repeat_button(p, kUndoGlyph, false, p.in.can_undo, tr_args("tooloptions.undo_chord", {TrArg{"chord", p.in.undo_chord}}), height);
  ImGui::SameLine();
  repeat_button(p, kRedoGlyph, true, p.in.can_redo, tr_args("tooloptions.redo_chord", {TrArg{"chord", p.in.redo_chord}}), height);
}

void erase_and_color_row(Pass& p) {
  const ToolSettings& s = *p.in.settings;
  float rgb[3] = {s.brush_color[0] / 255.0f, s.brush_color[1] / 255.0f, s.brush_color[2] / 255.0f};
  // With inputs and label switched off, just the colour square remains; a click on it opens
  // ImGui's picker. The picker reports each change, so dragging in it sends a colour per changed
  // frame.
  if (ImGui::ColorEdit3("##brush_color", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
    // Rounds instead of cutting: 0.5 becomes 127.5 and is sent as 128. The clamp keeps the result
    // within a byte before the cast.
    auto byte = [](float c) { return static_cast<std::uint8_t>(std::clamp(std::lround(c * 255.0f), 0l, 255l)); };
    push(p, make_action<T::SetBrushColor>(payload::U8x3{byte(rgb[0]), byte(rgb[1]), byte(rgb[2])}));
  }
  tooltip(tr("tooloptions.brush_color"));
  ImGui::SameLine();
  const std::string text = glyph_text(kEraseGlyph, tr("tooloptions.erase"));
  if (ImGui::Selectable(text.c_str(), s.erase_mode, 0, ImGui::CalcTextSize(text.c_str())))
    push(p, make_action<T::SetEraseMode>(static_cast<std::uint8_t>(!s.erase_mode)));
  tooltip(tr("tooloptions.paint_transparently_the_current_brush_erases_d7a2"));
}

// ---------------------------------------------------------------------------------------
// container

ToolRows rows_for(const ToolOptionsBarInput& in, RenderMode mode, std::uint8_t fold) {
  return tool_option_rows(in.settings->active, in.facts, mode, fold);
}

// What the bar shows of the active tool in one pass.
struct BarContent {
  // Measure as the mode stands for the header alone: bar_options stops after snap_row.
  RenderMode mode = RenderMode::Inline;
  // 0 shows the rows unfolded. A vector tool's shape rows disappear from the bar at any level
  // above 0.
  std::uint8_t fold = 0;
  bool name = true;  // the header shows the tool's name beside its icon
};

// The header, then the active tool's rows: a vector tool's own rows and the Panel tool's rows
// first, then the rows the bar draws itself.
void bar_options(Pass& p, const BarContent& c) {
  snap_row(p, c.name);
  // Leaves the separator at the end of the header as the last item; the vector, panel and common
  // rows are skipped together.
  if (c.mode == RenderMode::Measure) return;
  const ToolId tool = p.in.settings->active;
  std::uint8_t ignored = 0;
  // Without vector state, the tool's own rows are left out and the common ones still follow. The
  // shape rows come second, because they continue the line that the vector rows begin.
  if (p.in.vector != nullptr && is_vector_tool(tool)) {
    ImGui::SameLine();
    vector_tool_options(p.ui, *p.in.vector, tool, c.mode, c.fold, ignored, p.actions);
    shape_tool_options(p.ui, *p.in.vector, tool, c.mode, c.fold, p.slider_width, p.actions);
  }
  if (p.in.panel != nullptr && tool == tool::kPanel) {
    ImGui::SameLine();
    panel_tool_options(p.ui, *p.in.panel, c.mode, c.fold, ignored, p.actions);
  }
  const ToolRows rows = rows_for(p.in, c.mode, c.fold);
  // Returns before SameLine, since a pending SameLine with nothing after it would place the
  // caller's next item on this line.
  if (rows.rows.empty()) return;
  ImGui::SameLine();
  draw_rows(p, rows);
}

// The measuring placement: the content drawn far above the window into an invisible area,
// its actions going to a scratch list that is dropped. Answers the width it took and its
// fold points, relative to the window's left edge.
template <class F>
BarMeasure measure(UiContext& ui, const ToolOptionsBarInput& in, float slider_width, const char* id, F&& body) {
  // Measuring draws real widgets, which could append actions; this list dies with the function, so
  // nothing from such a pass reaches the caller.
  std::vector<AppAction> scratch;
  std::vector<FoldPoint> folds;
  const ImVec2 origin = ImGui::GetWindowPos();
  // Starting at the window's left edge makes positions directly usable as widths. The distance
  // upwards puts the content outside the clip rectangle, where it is neither seen nor hovered.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y - 1000.0f));
  BarMeasure m;
  ImGui::BeginGroup();
  // The same widgets are submitted again when the bar is drawn, and several measuring passes run
  // in one frame. Each needs its own scope, or their IDs would collide.
  ImGui::PushID(id);
  Pass p{ui, in, scratch, slider_width, origin.x, &folds, false};
  body(p);
  ImGui::PopID();
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group, so this is the right edge of everything
  // drawn. A group ending at 460 in a window that starts at 10 measures 450.
  m.width = ImGui::GetItemRectMax().x - origin.x;
  m.folds = std::move(folds);
  return m;
}

BarMeasure tool_options_row_contents(UiContext& ui, const ToolOptionsBarInput& in, float slider_width,
                                     const char* id, const BarContent& c) {
  return measure(ui, in, slider_width, id, [&](Pass& p) { bar_options(p, c); });
}

// The drawing placement: the content from `at`, at least `min_height` tall, clipped to `clip`
// within the current clip rectangle. Two placements in one frame need their own ids.
void tool_options_strip_contents(UiContext& ui, const ToolOptionsBarInput& in, float slider_width, const char* id,
                                 ImVec2 at, float min_height, const UiRect& clip, const BarContent& c,
                                 std::vector<AppAction>& actions) {
  ImGui::SetCursorScreenPos(at);
  // The last argument intersects the clip with the one already in force, so the strip cannot draw
  // outside its parent. ImGui tests the pointer against the clip as well, so widgets cut away here
  // take no clicks.
  ImGui::PushClipRect(ImVec2(clip.min.x, clip.min.y), ImVec2(clip.max.x, clip.max.y), true);
  ImGui::BeginGroup();
  ImGui::PushID(id);
  // An item without width but with the bar's height opens the line, which gives the strip its
  // height even when the widgets are lower. SameLine with zero spacing then starts the content
  // exactly at the given x.
  ImGui::Dummy(ImVec2(0, std::max(min_height, 0.0f)));
  ImGui::SameLine(0, 0);
  // No fold list: the points were taken while measuring, and the drawing works from the result.
  Pass p{ui, in, actions, slider_width, at.x, nullptr, false};
  bar_options(p, c);
  ImGui::PopID();
  ImGui::EndGroup();
  ImGui::PopClipRect();
}

}  // namespace

void tool_options_popup_contents(UiContext& ui, const ToolOptionsBarInput& in, std::vector<AppAction>& actions) {
  // An item without height that holds the menu open to its least width, whatever the rows need.
  ImGui::Dummy(ImVec2(kMoreMenuMinWidth, 0));
  tool_options_rows_column(ui, in, kMoreMenuSliderWidth, actions);
}

// Stacks the active tool's options in the same order as the bar: vector and shape rows, then the
// Panel tool's, then the common ones. It asks for fold level 0, because a column has no need to
// fold. Edits go straight to the caller's list.
void tool_options_rows_column(UiContext& ui, const ToolOptionsBarInput& in, float slider_width,
                              std::vector<AppAction>& actions) {
  if (in.settings == nullptr) return;
  Pass p{ui, in, actions, slider_width, 0, nullptr, true};
  if (in.vector != nullptr && is_vector_tool(in.settings->active)) {
    std::uint8_t ignored = 0;
    vector_tool_options(ui, *in.vector, in.settings->active, RenderMode::Overflow, 0, ignored, actions);
    shape_tool_options(ui, *in.vector, in.settings->active, RenderMode::Overflow, 0, slider_width, actions);
  }
  if (in.panel != nullptr && in.settings->active == tool::kPanel) {
    std::uint8_t ignored = 0;
    panel_tool_options(ui, *in.panel, RenderMode::Overflow, 0, ignored, actions);
  }
  draw_rows(p, rows_for(in, RenderMode::Overflow, 0));
}

// Draws one row on its own, outside the bar, with the column layout. The remaining members of
// PlacedRow keep their defaults. The row's number is the ID scope, so several of these calls in
// one window stay apart, while the same row drawn twice there would need another scope around it.
void tool_option_row(UiContext& ui, const ToolOptionsBarInput& in, OptionRow row, float slider_width,
                     std::vector<AppAction>& actions) {
  if (in.settings == nullptr) return;
  Pass p{ui, in, actions, slider_width, 0, nullptr, true};
  ImGui::PushID(static_cast<int>(row));
  draw_row(p, PlacedRow{row});
  ImGui::PopID();
}

// A twentieth of the bar's width, held to 44..96: 1000 gives 50, 600 would give 30 and is raised
// to 44, and 2500 would give 125 and is cut to 96.
float bar_slider_width(float width) { return std::clamp(width * 0.05f, 44.0f, 96.0f); }

// Lays out the bar in three steps: measure Undo and Redo, the trailing group and the options; give
// each a region; then draw them clipped to it. Undo and Redo sit in the middle, erase, colour and
// More at the right, and the options at the left. When split, the options continue between the
// middle and the trailing group.
void tool_options_bar_container(UiContext& ui, const UiRect& area, const ToolOptionsBarInput& in,
                                std::vector<AppAction>& actions) {
  // Must stay ahead of the PushStyleVar below, which is popped just at the very end; a return in
  // between would leave the style changed.
  if (in.settings == nullptr || area.is_empty()) return;
  const ToolId tool = in.settings->active;
  const float left = area.min.x + 3.0f, right = area.max.x - 3.0f;
  const float W = right - left, H = area.height() - 6.0f;
  const float cx = (left + right) * 0.5f;
  const float s = ImGui::GetStyle().ItemSpacing.x;
  const float slider = bar_slider_width(W);
  // Lower frames let the widgets fit the bar's height. The change is made before the first
  // measuring pass and lasts until the drawing is done, so that measured and drawn sizes agree.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 2.0f));

  const bool is_brush = bar_shows_erase_and_color(tool);
  const bool show_more = bar_shows_more(tool);
  // These rows are not drawn; the call is made for the deepest fold level of the active tool.
  const ToolRows deep = rows_for(in, RenderMode::Measure, 0);
  // A vector tool's own rows come first and fold at level 1 at the latest.
  const bool vector_rows = in.vector != nullptr && is_vector_tool(tool);
  // A vector tool whose common rows cannot fold has a deepest level of 0, which is raised to 1
  // here. Without that, level 1, where its own rows fold, would count as past the end.
  std::uint8_t deepest = vector_rows ? std::max<std::uint8_t>(deep.deepest, 1) : deep.deepest;
  if (in.panel != nullptr && tool == tool::kPanel) deepest = std::max(deepest, panel_deepest_fold(*in.panel));
  const float w_undo = measure(ui, in, slider, "m_undo", [&](Pass& p) { undo_redo_group(p, H); }).width;
  // The measuring twin of the trailing group drawn at the end of this function, without tooltip
  // and popup. A widget added to one of them has to be added to the other, or the reserved width
  // no longer matches.
  auto trailing = [&](Pass& p) {
    if (is_brush) erase_and_color_row(p);
    if (is_brush && show_more) {
      ImGui::SameLine();
      vertical_separator(p);
      ImGui::SameLine();
    }
    if (show_more) ImGui::Button(glyph_text(kMoreGlyph, tr("tooloptions.more")).c_str(), ImVec2(0, std::max(H, 16.0f)));
  };
  const float w_trail = is_brush || show_more ? measure(ui, in, slider, "m_trail", trailing).width : 0.0f;

  // Worked numbers for the geometry: an area from 0 to 1006 gives left 3, right 1003, W 1000 and
  // cx 503. With Undo and Redo 60 wide, undo_left is 473, and with a spacing of 8 the left region
  // is 473 - 8 - 3 = 462 wide.
  const float u = std::min(W, std::max(w_undo, 0.0f));
  const float undo_left = cx - u / 2;
  // In a very narrow bar the middle group can reach the left edge; the maximum then gives a width
  // of 0 instead of a negative one.
  const float left_width = std::max(undo_left - s, left) - left;
  const float t = std::min(W, std::max(w_trail, 0.0f));
  const float trail_left = std::max(right - t, left);
  const float right_start = std::min(cx + u / 2 + s, right);
  // Continuing those numbers, right_start is 541. A trailing group of 200 begins at 803, so the
  // region ends at 795 and is 254 wide. With no trailing group it runs to the bar's right edge,
  // and when the groups collide it shrinks to nothing.
  const float right_end = std::max(right_start, t > 0 ? trail_left - s : right);
  const float right_width = right_end - right_start;

  int pass = 0;
  const BarFit fit = fit_tool_options(left_width, right_width, [&](std::uint8_t level, RenderMode mode) {
    char id[24];
    // The counter gives each trial of the fitting its own ID scope, m_opts0, m_opts1 and so on,
    // since all of them are submitted in the same frame.
    std::snprintf(id, sizeof id, "m_opts%d", pass++);
    // Each trial lays out the real widgets at the requested level and mode and reports width and
    // fold points. Up to the deepest level the tool's name stays; a level past it has no rows left
    // to fold and is measured without the name.
    return tool_options_row_contents(ui, in, slider, id, BarContent{mode, level, level <= deepest});
  }, deepest);

  // The options clipped to the left region (and, split, again to the right region shifted so
  // the part after the fold point starts there).
  const BarContent shown{fit.mode, fit.fold, fit.mode != RenderMode::Measure};
  const float top = area.min.y + 3.0f;
  // Without a split the options may use the whole left region. With one they end at the fold
  // point's first edge: a split at 300 to 309 with left at 3 cuts the left part at 303. The clamp
  // keeps the cut inside the region.
  const float left_clip = fit.split ? std::max(left, std::min(left + fit.split->a, left + left_width)) : left + left_width;
  // The complete options are drawn here, and again for the right region when split, just clipped
  // differently. In the example above the second copy starts at 541 - 309 = 232, so that what
  // stood at 309 appears at 541. The two ids keep the doubled widgets apart.
  tool_options_strip_contents(ui, in, slider, "bar_left", ImVec2(left, top), H,
                              UiRect::from_min_max(left, area.min.y, left_clip, area.max.y), shown, actions);
  if (fit.split)
    tool_options_strip_contents(ui, in, slider, "bar_right", ImVec2(right_start - fit.split->b, top), H,
                                UiRect::from_min_max(right_start, area.min.y, right_end, area.max.y), shown, actions);

  ImGui::SetCursorScreenPos(ImVec2(undo_left, area.min.y + 3.0f));
  {
    Pass p{ui, in, actions, slider, left, nullptr, false};
    // Clipped to the width given to the middle group, so that in a bar narrower than the buttons
    // they are cut instead of running over their neighbours.
    ImGui::PushClipRect(ImVec2(undo_left, area.min.y), ImVec2(undo_left + u, area.max.y), true);
    undo_redo_group(p, H);
    ImGui::PopClipRect();
  }
  // Drawn after the options and the middle group, straight into the caller's list and without a
  // clip of its own. The order of widgets must match the trailing lambda that measured it.
  if (is_brush || show_more) {
    ImGui::SetCursorScreenPos(ImVec2(trail_left, area.min.y + 3.0f));
    Pass p{ui, in, actions, slider, left, nullptr, false};
    if (is_brush) erase_and_color_row(p);
    if (is_brush && show_more) {
      ImGui::SameLine();
      vertical_separator(p);
      ImGui::SameLine();
    }
    if (show_more) {
      // The popup name here and in BeginPopup must be the same text in the same ID scope, or the
      // click would open a popup that is never drawn.
      open_popup_on_click(ImGui::Button(glyph_text(kMoreGlyph, tr("tooloptions.more")).c_str(), ImVec2(0, std::max(H, 16.0f))),
                          "##more_options");
      tooltip(tr("tooloptions.more_options"));
      // True while the menu is open, and EndPopup may be called in that case alone. The menu
      // repeats the tool's options in a column, including those folded away in the bar, and its
      // edits join the same action list.
      if (ImGui::BeginPopup("##more_options")) {
        tool_options_popup_contents(ui, in, actions);
        ImGui::EndPopup();
      }
    }
  }
  // Popped after the menu, so the rows inside it are drawn with the same lowered frame padding as
  // the bar.
  ImGui::PopStyleVar();
}

}  // namespace quoril
