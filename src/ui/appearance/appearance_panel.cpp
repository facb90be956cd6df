/*
 * Draws the appearance panel: the paint rows of a stack, the style buttons, the fill and stroke
 * rows, opacity, blend mode, pattern and layer lists. Its input is const; each editor changes a
 * local copy and appends an action describing the result, so the shown values follow once new
 * input arrives. A row's stroke details take a longer path: the row is described as a property
 * summary, the Stroke panel's rows record actions against it, and those are replayed onto the
 * row's copy. appearance_panel runs the sequence, and stacks that differ skip the parts that need
 * one common list of rows.
 */
#include "ui/appearance/appearance_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/appearance/artboards_panel.h"
#include "ui/color_panels/color_widgets.h"
#include "ui/color_panels/paint_row_menu.h"
#include "ui/commands/localisation.h"
#include "ui/dock/panel_tab.h"
#include "ui/gui/choice_lists.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/icons.h"
#include "ui/gui/palette.h"
#include "ui/gui/theme.h"
#include "ui/gui/widgets.h"
#include "ui/vector/vector_panel_rules.h"
#include "ui/vector/vector_panels.h"
#include "vector/vector_paint.h"
#include "vector/width_profiles.h"
#include "vector/selection_edits.h"

namespace quoril {

namespace {

// Copies the translation into an owned, terminated string. Its c_str() lasts until the end of the
// calling statement.
std::string text_of(std::string_view key) { return std::string(tr(key)); }

// A row's stroke width: the drag field stops at 4096 px.
constexpr float kRowStrokeWidthMax = 4096.0f;

// Indexed by the stored rule value: 0 is nonzero, 1 is even-odd.
constexpr const char* kFillRuleKeys[] = {"appearance.rule_nonzero", "appearance.rule_evenodd"};

// The stroke's width, then its details: the Stroke panel's rows on a scratch copy of this
// stroke, their recorded actions applied to it here.
void stroke_controls(AppearanceItem& row) {
  // Writes straight into the row it is given, which is the editor's working copy.
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text_of("appearance.width").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(120.0f);
  float width = row.width;
  // The finite test has to come first, because clamping a NaN gives a NaN back. A width that is
  // not finite leaves the row's old one in place.
  if (ImGui::DragFloat("##stroke_width", &width, 0.1f, 0.0f, kRowStrokeWidthMax, "%.2f px", ImGuiSliderFlags_AlwaysClamp))
    row.width = std::isfinite(width) ? std::clamp(width, 0.0f, kRowStrokeWidthMax) : row.width;
  // While the header is closed the detail rows are not drawn, so no action can be recorded from
  // them.
  if (!ImGui::CollapsingHeader(text_of("appearance.stroke_details").c_str())) return;
  stroke_details_body(row);
}

// The fill rule as two choices side by side.
void fill_rule_choice(std::uint8_t& rule) {
  for (std::uint8_t value = 0; value < 2; ++value) {
    if (value > 0) ImGui::SameLine();
    const std::string label = text_of(kFillRuleKeys[value]);
    // Sized to its text because a Selectable otherwise takes the rest of the line and would leave
    // no room for the second choice. A stored value above 1 highlights neither.
    if (ImGui::Selectable(label.c_str(), rule == value, 0, ImGui::CalcTextSize(label.c_str()))) rule = value;
  }
}

// A row's controls inside a box with rounded corners, as wide as the panel less a margin on
// each side. Full-width items inside (the stroke details header) end inside the box too: the
// window's work area is narrowed while the row draws. The selected row's box is outlined in
// the accent colour and tinted; true when a press lands inside the box (on its controls too).
template <typename Draw>
bool framed_row(UiContext& context, bool selected, Draw&& draw) {
  constexpr float kPad = 4.0f, kMargin = 6.0f;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The box's right edge, taken before the work area is narrowed. With a work area ending at 300,
  // the box ends at 294 and its contents at 290.
  const float right = window->WorkRect.Max.x - kMargin;
  ImGui::Dummy(ImVec2(0.0f, kPad));
  ImGui::Indent(kMargin + kPad);
  // The work area belongs to the window, not to this row. Without restoring it after the group,
  // each further row and the rest of the panel would be narrower.
  const float saved_right = window->WorkRect.Max.x;
  // Keeps at least one unit of width in a panel too narrow for the margins.
  window->WorkRect.Max.x = std::max(window->DC.CursorPos.x + 1.0f, right - kPad);
  // Grouping makes the contents count as one item, whose rectangle gives the size of the box
  // below. Nothing that submits an item may come between EndGroup and those reads.
  ImGui::BeginGroup();
  draw();
  ImGui::EndGroup();
  window->WorkRect.Max.x = saved_right;
  ImGui::Unindent(kMargin + kPad);
  const ImVec2 min(ImGui::GetItemRectMin().x - kPad, ImGui::GetItemRectMin().y - kPad);
  // Grows past the usual right edge when the contents are wider than the panel allows.
  const ImVec2 max(std::max(right, ImGui::GetItemRectMax().x + kPad), ImGui::GetItemRectMax().y + kPad);
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (selected) {
    const Rgba8 accent = ui_palette(context).accent_color;
    // The box is drawn after its contents, since its height is known only then, so the tint lies
    // over the controls. Its alpha is therefore low: the mask clears the accent's own alpha and
    // 0x24 sets 36 of 255, about 14 percent.
    list->AddRectFilled(min, max, (straight_color(accent) & 0x00FFFFFFu) | 0x24000000u, 6.0f);
    list->AddRect(min, max, straight_color(accent), 6.0f, 0, 2.0f);
  } else {
    list->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border), 6.0f);
  }
  ImGui::Dummy(ImVec2(0.0f, kPad));
  // Tests the mouse against the rectangle and not against an item, so a control that takes the
  // press does not hide it from the row.
  return ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
         ImGui::IsMouseHoveringRect(min, max);
}

}  // namespace

// What both panels show first: whose appearance it is, or why there is none to edit (no
// document, or selected stacks that differ). None without a document.
const StackSummary* appearance_panel_heading(const AppearancePanelInput& in) {
  // An open document without a stack summary is treated like no document.
  if (!in.document_open || in.stack == nullptr) {
    ImGui::TextDisabled("%s", text_of("appearance.no_document").c_str());
    return nullptr;
  }
  ImGui::TextDisabled("%s", text_of(in.stack->objects == 0 ? "appearance.defaults" : "appearance.selection").c_str());
  // Differing stacks get a note but are still returned, so a caller must check rows_differ itself
  // before it edits rows.
  if (in.stack->rows_differ) ImGui::TextWrapped("%s", text_of("appearance.mixed").c_str());
  return in.stack;
}

std::optional<std::size_t> targeted_row_of(const AppearancePanelInput& in, const std::vector<AppearanceItem>& rows) {
  // The drawing defaults have no chosen row.
  const bool selection = in.stack != nullptr && in.stack->objects > 0;
  // Passes on which paint is targeted together with the chosen row, or no chosen row when nothing
  // is selected, and leaves the pick to targeted_row_index.
  return targeted_row_index(rows, TargetedRow{in.stroke_targeted ? PaintTarget::Stroke : PaintTarget::Fill,
                                              selection ? in.chosen_row : std::nullopt});
}

// Searches from index 0, the bottom of the stack as drawn, so of several rows of one kind the
// lowest is found. For fill, stroke, fill, asking for a fill gives 0. A stack without that kind
// gives nullopt.
std::optional<std::size_t> first_row_index(const std::vector<AppearanceItem>& rows, AppearanceRowKind kind) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].kind == kind) return i;
  return std::nullopt;
}

// 0.25 becomes 25. Values outside 0 to 1 are clamped, and one that is not finite shows as fully
// opaque.
float opacity_percent(float opacity) { return std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) * 100.0f : 100.0f; }

// The inverse of opacity_percent, with the same fallback to fully opaque.
float opacity_from_percent(float percent) {
  return std::isfinite(percent) ? std::clamp(percent / 100.0f, 0.0f, 1.0f) : 1.0f;
}

// Builds a summary in which this one stroke stands in for a selected object, so that rows written
// for the Stroke panel can draw it. Both flags are set because there is no real selection behind
// it.
ObjectPropertiesSummary stroke_details_scratch(const AppearanceItem& row) {
  ObjectPropertiesSummary scratch;
  scratch.document_open = true;
  scratch.has_object_selection = true;
  describe_stroke(scratch.stroke, row, row.paint);
  return scratch;
}

// Replays recorded Stroke panel actions onto one row, in order, so a later action on the same
// field wins. A payload of another type yields a null pointer from get and leaves the row as it
// was.
void apply_stroke_detail_actions(AppearanceItem& row, const std::vector<AppAction>& recorded) {
  using T = ActionTag;
  // The taper follows the preset the stroke matched when the rows were drawn.
  const auto matched = row.width_profile ? match_width_profile_preset(*row.width_profile) : std::nullopt;
  // A uniform profile, or one that matches no preset, has no shape to rebuild at another taper.
  const bool preset = matched && matched->kind != WidthProfilePreset::Uniform;
  // Markers are numbered from 1. {1, 3} gives marker 3, while {0, 3}, {1, 0} and a number past the
  // table give none.
  const auto marker = [](const payload::U8x2& v) -> std::optional<std::uint64_t> {
    if (v.a == 0 || v.b < 1 || v.b > kMarkerKeys.size()) return std::nullopt;
    return v.b;
  };
  for (const AppAction& action : recorded) {
    switch (action.tag) {
      // Caps and joins accept 0 to 2. Another value is ignored and the old one kept.
      case T::SetStrokeCap:
        if (const auto* v = action.get<std::uint8_t>(); v && *v <= 2) row.cap = *v;
        break;
      case T::SetStrokeJoin:
        if (const auto* v = action.get<std::uint8_t>(); v && *v <= 2) row.join = *v;
        break;
      case T::SetStrokeMiterLimit:
        // The finite test guards the clamp, which would let a NaN through.
        if (const auto* v = action.get<float>(); v && std::isfinite(*v)) row.miter_limit = std::clamp(*v, 1.0f, 100.0f);
        break;
      case T::SetStrokeDash:
        // The lengths sit inside a record, so both the payload type and the record's content are
        // checked before the list is replaced.
        if (const auto* r = action.get<RecordPayload>())
          if (const auto* lengths = r->get<std::vector<float>>()) row.dash = *lengths;
        break;
      case T::SetStrokeDashOffset:
        if (const auto* v = action.get<float>(); v && std::isfinite(*v)) row.dash_offset = *v;
        break;
      case T::SetStrokeStartMarker:
        // Unlike a cap or join, a value that names no marker is applied too: it clears the one the
        // row had.
        if (const auto* v = action.get<payload::U8x2>()) row.start_marker = marker(*v);
        break;
      case T::SetStrokeEndMarker:
        if (const auto* v = action.get<payload::U8x2>()) row.end_marker = marker(*v);
        break;
      case T::SetWidthProfile:
        // A choice up to the last preset builds that profile at full taper. A higher number
        // removes the profile, which returns the stroke to its plain width.
        if (const auto* v = action.get<std::uint8_t>()) {
          if (*v <= std::uint8_t(WidthProfilePreset::Wave))
            row.width_profile = build_width_profile(WidthProfilePreset(*v), 1.0f);
          else
            row.width_profile.reset();
        }
        break;
      case T::SetWidthProfileTaper:
        // Rebuilds the matched preset at the new taper instead of scaling the stored points. A
        // taper of 1.4 is applied as 1, and so is one that is not finite.
        if (const auto* v = action.get<float>(); v && preset)
          row.width_profile = build_width_profile(matched->kind, std::isfinite(*v) ? std::clamp(*v, 0.0f, 1.0f) : 1.0f);
        break;
      default: break;  // a row of the Stroke panel this stroke has no field for
    }
  }
}

// Both groups of rows draw from one scratch summary made at the start, so neither sees an edit
// made in the same frame. The recorded actions reach the row after drawing is done.
void stroke_details_body(AppearanceItem& row) {
  const ObjectPropertiesSummary scratch = stroke_details_scratch(row);
  std::vector<AppAction> recorded;
  // With a width profile the ordinary settings are shown but disabled. The profile rows stay
  // outside the disabled block, since they are the way to remove the profile again.
  const bool banded = row.width_profile.has_value();
  if (banded) ImGui::TextWrapped("%s", text_of("vpanel.not_uniform").c_str());
  ImGui::BeginDisabled(banded);
  stroke_settings_rows(scratch, recorded);
  ImGui::EndDisabled();
  ImGui::Separator();
  stroke_width_profile_rows(scratch, recorded);
  apply_stroke_detail_actions(row, recorded);
}

void appearance_row_editor(UiContext& context, const AppearanceItem& row, const PaintPanelContext& panel,
                           const std::vector<AppearanceItem>& rows, std::size_t row_index,
                           const std::vector<AppearanceItem>& old_rows, std::vector<AppAction>& actions) {
  // The header and the controls write into this copy, and the original row stays available for
  // comparison at the end.
  AppearanceItem working = row;
  const bool fill = row.kind == AppearanceRowKind::Fill;
  const std::string title = text_of(fill ? "appearance.fill" : "appearance.stroke");
  ImGui::BeginGroup();
  PaintRowHeaderInput header;
  // The header gets pointers into the copy, so its visibility and paint edits land in the row that
  // is compared below.
  header.visible = &working.visible;
  header.label = title;
  header.panel = panel;
  header.menu = PaintRowMenuInput{&working.paint, &rows, row_index, &row, &actions, &old_rows};
  paint_row_header(context, header);
  ImGui::EndGroup();
  ImGui::BeginGroup();
  if (fill) {
    fill_rule_choice(working.fill_rule);
  } else {
    stroke_controls(working);
  }
  ImGui::EndGroup();
  // Compares once after all controls have drawn, so several edits in one frame travel as one
  // change. An empty result queues nothing.
  if (auto change = edited_row_change(rows, row_index, working, old_rows))
    actions.push_back(appearance_rows_action(std::move(*change)));
}

namespace {

// Where the tile starts, measured from the object's origin; true when a field changed it.
bool pattern_offset_fields(float& x, float& y) {
  constexpr float kReach = 1'000'000.0f;
  // The two fields share the line less the gap between them: 200 wide with a gap of 8 gives 96
  // each. Below 60 they stop shrinking.
  const float width = std::max((ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) * 0.5f, 60.0f);
  ImGui::SetNextItemWidth(width);
  bool changed = ImGui::DragFloat("##pattern_offset_x", &x, 1.0f, -kReach, kReach, "X %.1f px", ImGuiSliderFlags_AlwaysClamp);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(width);
  // Added with |= so that the Y field is drawn even when X has just changed.
  changed |= ImGui::DragFloat("##pattern_offset_y", &y, 1.0f, -kReach, kReach, "Y %.1f px", ImGuiSliderFlags_AlwaysClamp);
  return changed;
}

// The targeted row's pattern: the symbol it tiles (None for another paint), then, for a
// pattern, its scale in percent, its angle and its offset.
void pattern_rows(const std::vector<AppearanceItem>& rows, const AppearancePanelInput& in, std::vector<AppAction>& actions) {
  const auto index = targeted_row_of(in, rows);
  // Points into rows, and stays null when no row is targeted or when its paint is of another type.
  const PatternPaint* pattern = index ? std::get_if<PatternPaint>(&rows[*index].paint) : nullptr;
  ImGui::PushID("pattern_rows");
  // The None text stays when the row has no pattern, and also when the pattern's symbol id is not
  // in the list.
  std::string current = text_of("appearance.pattern.none");
  if (pattern)
    for (const SymbolDefinitionView& s : in.paint.symbols)
      if (s.id == pattern->symbol) current = s.name;
  ImGui::SetNextItemWidth(160.0f);
  const std::string label = text_of(in.stroke_targeted ? "appearance.pattern.stroke" : "appearance.pattern.fill");
  if (begin_click_combo(label.c_str(), current.c_str())) {
    // Picking None sends an action only if there is a pattern to take away.
    if (ImGui::Selectable(text_of("appearance.pattern.none").c_str(), !pattern) && pattern)
      actions.push_back(make_action<ActionTag::SetPatternPaint>(payload::U64x2{0, 0}));
    for (const SymbolDefinitionView& s : in.paint.symbols) {
      // Two symbols may share a name, so the id keeps their entries apart. The mask leaves 31
      // bits, which fit a non-negative int.
      ImGui::PushID(static_cast<int>(s.id & 0x7fffffff));
      const bool chosen = pattern && pattern->symbol == s.id;
      // A symbol that cannot serve as a pattern is still listed, but greyed out. Picking the
      // current one again sends nothing.
      if (ImGui::Selectable(s.name.c_str(), chosen, s.pattern ? 0 : ImGuiSelectableFlags_Disabled) && !chosen)
        actions.push_back(make_action<ActionTag::SetPatternPaint>(payload::U64x2{1, s.id}));
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text_of("appearance.pattern.hover").c_str());
  if (pattern) {
    const float a = pattern->xform[0], b = pattern->xform[1];
    // The first two matrix entries are where a unit step along x ends up, so their length is the
    // scale and their direction the angle. Entries 0 and 2 give 200 percent and 90 degrees. The
    // constant turns radians into degrees.
    float scale = std::hypot(a, b) * 100.0f, angle = std::atan2(b, a) * 57.29578f;
    // Gives the sliders usable values when the matrix holds something that is not finite.
    if (!std::isfinite(scale)) scale = 100.0f;
    if (!std::isfinite(angle)) angle = 0.0f;
    ImGui::SetNextItemWidth(160.0f);
    // The slider works in percent, the action in a plain factor: 150 is sent as 1.5.
    if (value_slider_float(text_of("appearance.pattern.scale").c_str(), &scale, 5.0f, 400.0f, "%.0f%%"))
      actions.push_back(make_action<ActionTag::SetPatternScale>(scale / 100.0f));
    ImGui::SetNextItemWidth(160.0f);
    if (value_slider_float(text_of("appearance.pattern.angle").c_str(), &angle, -180.0f, 180.0f, "%.0f\xC2\xB0"))
      actions.push_back(make_action<ActionTag::SetPatternRotation>(angle));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text_of("appearance.pattern.angle.hover").c_str());
    AppearanceItem working = rows[*index];
    // Cannot throw: pattern is set only when this row holds a PatternPaint, and working is a copy
    // of that row. The last two matrix entries are the offset, edited in place and sent as a row
    // change, not through an action of their own.
    PatternPaint& moved = std::get<PatternPaint>(working.paint);
    if (pattern_offset_fields(moved.xform[4], moved.xform[5]))
      if (auto change = edited_row_change(rows, *index, working, rows))
        actions.push_back(appearance_rows_action(std::move(*change)));
  }
  ImGui::PopID();
}

}  // namespace

// Takes the values to show from the first stack and compares the others with it. Presence,
// visibility and paint decide whether the row is mixed; the width is reported but not compared.
PaintRowState paint_row_state(std::span<const std::vector<AppearanceItem>* const> stacks, AppearanceRowKind kind) {
  PaintRowState state;
  const auto first_of = [kind](const std::vector<AppearanceItem>& rows) -> const AppearanceItem* {
    const auto index = first_row_index(rows, kind);
    return index ? &rows[*index] : nullptr;
  };
  // Null in three cases: no stacks, a null first entry, or a first stack without a row of this
  // kind.
  const AppearanceItem* first = stacks.empty() || !stacks.front() ? nullptr : first_of(*stacks.front());
  state.visible = first && first->visible;  // a missing row shows nothing
  if (first) {
    state.gradient = std::holds_alternative<GradientPaint>(first->paint);
    state.pattern = std::holds_alternative<PatternPaint>(first->paint);
    // A gradient or pattern leaves the colour at its default.
    if (const auto* solid = std::get_if<SolidPaint>(&first->paint)) state.rgba = solid->rgba;
    state.width = first->width;
  }
  // Skips the first stack, already used as the reference. The min matters for an empty span, where
  // starting at 1 would be out of range.
  for (const std::vector<AppearanceItem>* rows : stacks.subspan(std::min<std::size_t>(1, stacks.size()))) {
    const AppearanceItem* other = rows ? first_of(*rows) : nullptr;
    // A row present in one stack and missing in the other is a difference. Once past that test, a
    // non-null other means first is non-null as well, which is what lets the second part read it.
    if ((other == nullptr) != (first == nullptr) ||
        (other && (other->visible != first->visible || !paint_eq(other->paint, first->paint)))) {
      state.mixed = true;
      break;
    }
  }
  return state;
}

// Groups appear in the order their layers are first met, and names keep their order within a
// group. Objects on layers 5, 2, 5 give a group for 5 with the first and third object, then one
// for 2.
std::vector<AppearanceLayerGroup> group_objects_by_layer(const std::vector<AppearanceObjectEntry>& entries,
                                                         const std::vector<AppearanceLayerRow>& layers) {
  std::vector<AppearanceLayerGroup> groups;
  std::vector<std::uint64_t> handled;
  for (const AppearanceObjectEntry& entry : entries) {
    if (std::find(handled.begin(), handled.end(), entry.layer_id) != handled.end()) continue;
    handled.push_back(entry.layer_id);
    AppearanceLayerGroup group;
    const auto row = std::find_if(layers.begin(), layers.end(),
                                  [&](const AppearanceLayerRow& l) { return l.id == entry.layer_id; });
    // A layer id not found in the list leaves the group without a layer, but its objects are still
    // kept.
    if (row != layers.end()) group.layer = *row;
    for (const AppearanceObjectEntry& e : entries)
      if (e.layer_id == entry.layer_id) group.objects.push_back(e.name);
    groups.push_back(std::move(group));
  }
  return groups;
}

void appearance_layer_groups(const std::vector<AppearanceLayerGroup>& groups, std::vector<AppAction>& actions) {
  if (groups.empty()) return;
  ImGui::Separator();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const AppearanceLayerGroup& group = groups[g];
    // Layers may share a name, so the position in the list separates their buttons.
    ImGui::PushID(static_cast<int>(g));
    // A group without a layer shows its object names with no button above them.
    if (group.layer) {
      if (ImGui::Button(group.layer->name.c_str()))
        actions.push_back(make_action<ActionTag::SetActiveLayer>(group.layer->index));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text_of("appearance.layer.activate").c_str());
      // The note is information only; the button beside it can still be pressed.
      if (!group.layer->editable) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", text_of("appearance.layer.locked").c_str());
      }
    }
    ImGui::Indent();
    for (const std::string& name : group.objects) ImGui::TextUnformatted(name.c_str());
    ImGui::Unindent();
    ImGui::PopID();
  }
}

namespace {

// Save Style… always; Apply Style… once objects are selected.
void style_file_row(const StackSummary& stack, std::vector<AppAction>& actions) {
  if (ImGui::Button(text_of("appearance.save_style").c_str())) actions.push_back(make_action<ActionTag::VectorSaveStyle>());
  ImGui::SameLine();
  // The disabled block covers just the second button, since applying needs a target and saving
  // does not.
  ImGui::BeginDisabled(stack.objects == 0);
  if (ImGui::Button(text_of("appearance.apply_style").c_str())) actions.push_back(make_action<ActionTag::VectorApplyStyle>());
  ImGui::EndDisabled();
}

// The tabs that edit more of the same appearance, brought forward.
void appearance_panel_links_row(std::vector<AppAction>& actions) {
  constexpr std::pair<const char*, PanelTab> kLinks[] = {{"vpanel.stroke_settings", PanelTab::GStroke},
                                                         {"panel.title.ggradient", PanelTab::GGradient},
                                                         {"panel.title.gswatches", PanelTab::GSwatches}};
  ImGui::Separator();
  for (std::size_t i = 0; i < std::size(kLinks); ++i) {
    if (i > 0) ImGui::SameLine();
    // The suffix gives the button an ID apart from another widget that shows the same translated
    // text.
    const std::string label = text_of(kLinks[i].first) + "##link";
    if (ImGui::Button(label.c_str()))
      actions.push_back(make_action<ActionTag::ShowPanel>(payload::U8x2{static_cast<std::uint8_t>(kLinks[i].second), 1}));
  }
}

}  // namespace

void appearance_panel(UiContext& context, const AppearancePanelInput& in, std::vector<AppAction>& actions) {
  // The heading also decides whether to go on: it returns null when there is nothing to show,
  // after drawing the reason itself.
  const StackSummary* heading = appearance_panel_heading(in);
  if (heading == nullptr) return;
  const StackSummary& stack = *heading;
  ImGui::TextUnformatted(text_of("appearance.stack_title").c_str());
  ImGui::TextDisabled("%s", text_of("appearance.stack_note").c_str());
  // Without one common stack there is no list to edit or add to, so both parts are left out. The
  // style, fill, stroke, opacity and blend controls below still apply.
  if (!stack.rows_differ) {
    // Top of the stack first, as it is drawn. The targeted row shows selected; a press in
    // another row of the selection's stack selects that one.
    const auto targeted = targeted_row_of(in, stack.rows);
    // Counts down with the decrement inside the test, because an unsigned k would never fall below
    // 0. With three rows it visits 2, 1, 0.
    for (std::size_t k = stack.rows.size(); k-- > 0;) {
      ImGui::PushID(static_cast<int>(k));
      const bool selected = stack.objects > 0 && targeted == k;
      // framed_row comes first in the condition because it draws the row; behind a false test it
      // would vanish. An edit made by the same press is queued before the selection of that row.
      if (framed_row(context, selected,
                     [&] { appearance_row_editor(context, stack.rows[k], in.paint, stack.rows, k, stack.rows, actions); }) &&
          stack.objects > 0 && !selected)
        actions.push_back(make_action<ActionTag::SelectAppearanceRow>(std::uint64_t{k}));
      ImGui::PopID();
    }
    const auto add = [&](AppearanceItem row) {
      // An empty result means no row could be added, and then nothing is queued. Otherwise the
      // action carries the old rows along with the new ones.
      if (auto rows = rows_with_added(stack.rows, std::move(row)))
        actions.push_back(appearance_rows_action({true, stack.rows.size(), stack.rows, std::move(*rows)}));
    };
    // New rows take the colours the Fill and Stroke rows below show, and a stroke at least 1 px
    // wide so that it can be seen.
    ImGui::BeginDisabled(stack.rows.size() >= kAppearanceRowsMax);
    if (ImGui::Button(text_of("appearance.add_fill").c_str()))
      add(new_fill_row(SolidPaint{in.fill_row.rgba, std::nullopt, 1.0f}));
    ImGui::SameLine();
    if (ImGui::Button(text_of("appearance.add_stroke").c_str())) {
      AppearanceItem stroke = default_stroke_row(SolidPaint{in.stroke_row.rgba, std::nullopt, 1.0f});
      // A shown width of 0.25 becomes 1 and 3 stays 3. The finite test keeps a NaN or infinite
      // width out of the new row.
      stroke.width = std::isfinite(in.stroke_row.width) ? std::max(in.stroke_row.width, 1.0f) : 1.0f;
      add(std::move(stroke));
    }
    ImGui::EndDisabled();
  }
  style_file_row(stack, actions);
  ImGui::Separator();
  fill_row_contents(in.fill_row, actions);
  stroke_row_contents(in.stroke_row, actions);
  // With nothing selected the opacity and blend are those new objects take.
  {
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    // Converted to percent for the slider and back to a fraction when sent, so 50 on the slider
    // travels as 0.5.
    float percent = opacity_percent(stack.opacity);
    ImGui::SetNextItemWidth(160.0f);
    // When opacities differ, the translated text takes the place of the number format, so it must
    // not contain a bare percent sign.
    if (value_slider_float(text_of("appearance.opacity").c_str(), &percent, 0.0f, 100.0f,
                           stack.opacity_differs ? text_of("appearance.mixed_value").c_str() : "%.0f%%"))
      actions.push_back(make_action<ActionTag::SetObjectOpacity>(opacity_from_percent(percent)));
    // A mixed selection starts the list from Pass Through, which objects never take, so any
    // pick (the first object's mode included) reads as a change and unifies them.
    BlendMode blend = stack.blend_differs ? BlendMode::PassThrough : stack.blend;
    // The name comes from the mixed text and not from the placeholder mode, which would otherwise
    // be shown as if the objects had it.
    const std::string shown = stack.blend_differs ? text_of("appearance.mixed_value") : blend_mode_shown_name(blend);
    ImGui::SetNextItemWidth(160.0f);
    if (begin_click_combo(text_of("appearance.blend").c_str(), shown.c_str())) {
      if (blend_mode_choices(blend))
        actions.push_back(make_action<ActionTag::SetObjectBlendMode>(static_cast<std::uint8_t>(blend)));
      ImGui::EndCombo();
    }
  }
  // A pattern tiles a symbol into an object's own paint: new objects take none.
  if (stack.objects > 0) {
    // The pattern rows edit one targeted row of a common stack, so they need stacks that agree;
    // the layer list does not.
    if (!stack.rows_differ) pattern_rows(stack.rows, in, actions);
    if (in.layer_groups) appearance_layer_groups(*in.layer_groups, actions);
  }
  appearance_panel_links_row(actions);
}

}  // namespace quoril
