/*
 * Draws the paint editing menu and holds the paint and transform arithmetic behind it.
 * paint_row_editor first lets the kind row or the pattern menu replace the paint, then shows the
 * controls of whichever kind it now holds. gradient_section and paint_placement_section write
 * straight into that paint, and the caller sees the result only by looking at it afterwards. The
 * helpers that need no UI, such as paint_of_kind, remove_paint_stop and set_placement, can be
 * called on their own.
 */
#include "ui/color_panels/paint_row_editor.h"

#include "ui/color_panels/gradient_section.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/color_panels/color_widgets.h"
#include "ui/color_panels/gradient_stop_editor.h"
#include "ui/color_panels/unit_slider.h"
#include "ui/commands/localisation.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

// Degrees in one radian, 180 / pi; multiply to get degrees, divide to get radians.
constexpr float kDegrees = 57.29578f;

std::string text_of(std::string_view key) { return std::string(tr(key)); }

// One selectable per choice on a line, labelled from the localisation table (the key keeps
// the identity, so the choice stays the same one in every language).
bool selectable_row(const char* const* keys, int count, int current, int& chosen, const char* const* hovers = nullptr) {
  bool clicked = false;
  for (int i = 0; i < count; ++i) {
    if (i > 0) ImGui::SameLine();
    const std::string shown = text_of(keys[i]);
    const std::string label = shown + "###" + keys[i];
    // The explicit size limits each choice to its text; by default a selectable takes the rest of
    // the line and leaves no room for its neighbours. A current of -1 highlights none, and chosen
    // is written only on a click.
    if (ImGui::Selectable(label.c_str(), current == i, 0, ImGui::CalcTextSize(shown.c_str()))) {
      chosen = i;
      clicked = true;
    }
    if (hovers != nullptr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text_of(hovers[i]).c_str());
  }
  return clicked;
}

void radial_highlight_row(std::array<float, 2>& focal) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text_of("paint_editor.highlight").c_str());
  const std::string hover = text_of("paint_editor.highlight.hover");
  const char* ids[] = {"##focal_x", "##focal_y"};
  const char* formats[] = {"X %.2f", "Y %.2f"};
  for (int i = 0; i < 2; ++i) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70);
    ImGui::DragFloat(ids[i], &focal[i], 0.01f, -1.0f, 1.0f, formats[i], ImGuiSliderFlags_AlwaysClamp);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover.c_str());
  }
  // The button appears once either coordinate is off zero. Written as a negated equality, the test
  // also holds for NaN, so the button can reset that too.
  if (!(focal[0] == 0.0f) || !(focal[1] == 0.0f)) {
    ImGui::SameLine();
    if (ImGui::Button((text_of("paint_editor.center") + "###center").c_str())) focal = {0, 0};
  }
}

void gradient_section(UiContext& context, GradientPaint& g, const PaintPanelContext& panel) {
  // Taken before any control runs, as unlink_if_edited at the end compares against it. A new
  // control must go between the two, or its edit would leave the shared link in place.
  const GradientPaint before = g;
  if (g.link) ImGui::TextWrapped("%s", text_of("paint_editor.linked_note").c_str());
  static constexpr const char* kKinds[] = {"paint_editor.linear", "paint_editor.radial"};
  static constexpr const char* kSpreads[] = {"paint_editor.pad", "paint_editor.reflect", "paint_editor.repeat"};
  int chosen = 0;
  // The index is cast to and from the enum, so the order of the keys must match the enum's values.
  // The same goes for the spreads below.
  if (selectable_row(kKinds, 2, static_cast<int>(g.kind), chosen)) g.kind = static_cast<GradientPaintKind>(chosen);
  // The in-place editor names the spreads only; the Gradient panel explains them.
  if (selectable_row(kSpreads, 3, static_cast<int>(g.spread), chosen)) g.spread = static_cast<GradientSpread>(chosen);
  ImGui::Checkbox((text_of("paint_editor.reverse") + "###reverse").c_str(), &g.ramp.reverse);
  const Rgb8 main{panel.main[0], panel.main[1], panel.main[2]};
  const StopEditorResult bar = gradient_stop_editor(context, g.ramp.stops, main);
  ImGui::TextWrapped("%s", text_of("paint_editor.stops_note").c_str());
  // Guards an empty stop list, where even a clamped selection of 0 points at nothing.
  if (bar.selected < g.ramp.stops.size()) {
    ToolGradientStop& stop = g.ramp.stops[bar.selected];
    Rgba8Bytes c{stop.color[0], stop.color[1], stop.color[2], stop.alpha};
    if (color_alpha_button("##stop_color", c).changed) {
      stop.color = {c[0], c[1], c[2]};
      stop.alpha = c[3];
      // A stop that follows the main colour would ignore the picked one, so picking a colour ends
      // that.
      stop.use_main = false;
    }
    stop_opacity_position_rows(context, g.ramp.stops, bar.selected);
  }
  // Matches the check in remove_paint_stop: with two stops the button is disabled, as a gradient
  // keeps at least two.
  ImGui::BeginDisabled(g.ramp.stops.size() < 3);
  if (ImGui::Button((text_of("paint_editor.remove_stop") + "###remove_stop").c_str())) remove_paint_stop(g, bar.selected);
  ImGui::EndDisabled();
  if (g.kind != GradientPaintKind::Linear) radial_highlight_row(g.focal);
  paint_placement_section(g.xform);
  unlink_if_edited(before, g);
}

}  // namespace

VectorPaint paint_of_kind(const VectorPaint& paint, PaintKindChoice kind, std::array<std::uint8_t, 4> main) {
  switch (kind) {
    case PaintKindChoice::None: return NoPaint{};
    case PaintKindChoice::Solid:
      // The whole paint is returned, so choosing Solid again keeps the swatch link and tint.
      if (std::holds_alternative<SolidPaint>(paint)) return paint;
      return SolidPaint{main, std::nullopt, 1.0f};
    case PaintKindChoice::Gradient: {
      if (std::holds_alternative<GradientPaint>(paint)) return paint;
      GradientPaint g;
      // Both stops are opaque; the alpha of main is not used here, while the solid above keeps it.
      g.ramp.stops = {{0.0f, {main[0], main[1], main[2]}, 255, false}, {1.0f, {255, 255, 255}, 255, false}};
      sanitize_gradient_stops(g.ramp.stops);
      // Two perpendicular axes of length 100 and no offset, which placement_scale reads as 100 and
      // placement_angle as 0.
      g.xform = {100, 0, 0, 100, 0, 0};
      return g;
    }
  }
  return paint;
}

std::string pattern_button_label(const VectorPaint& paint, std::span<const SymbolDefinitionView> symbols) {
  const auto* p = std::get_if<PatternPaint>(&paint);
  if (p == nullptr) return text_of("paint_editor.choose_pattern");
  for (const SymbolDefinitionView& s : symbols)
    if (s.id == p->symbol) return s.name;
  return text_of("paint_editor.missing_pattern");
}

VectorPaint pattern_of_symbol(const VectorPaint& paint, const SymbolDefinitionView& symbol) {
  PatternPaint out;
  if (const auto* p = std::get_if<PatternPaint>(&paint)) {
    // Only placement and opacity carry over from the old pattern; symbol, origin and size come
    // from the chosen definition, since they belong to the tile and not to how it is placed.
    out.xform = p->xform;
    out.opacity = p->opacity;
  }
  out.symbol = symbol.id;
  out.origin = symbol.origin;
  out.size = symbol.size;
  return out;
}

void unlink_if_edited(const GradientPaint& before, GradientPaint& after) {
  if (before.link && !gradient_paint_eq(before, after)) after.link.reset();
}

bool remove_paint_stop(GradientPaint& gradient, std::size_t selected) {
  auto& stops = gradient.ramp.stops;
  // Checked before the clamp, so size - 1 cannot wrap round on an empty list. With three stops and
  // a selection of 7, the stop at index 2 is removed.
  if (stops.size() < 3) return false;
  stops.erase(stops.begin() + static_cast<std::ptrdiff_t>(std::min(selected, stops.size() - 1)));
  return true;
}

// An axis of (3, 4) gives 5. The floor keeps the division in set_placement away from zero when the
// axis has collapsed.
float placement_scale(const PaintXform& x) { return std::max(std::hypot(x[0], x[1]), 0.001f); }

// Only the first axis counts: (0, 100) gives 90 degrees.
float placement_angle(const PaintXform& x) { return std::atan2(x[1], x[0]) * kDegrees; }

void paint_placement_section(PaintXform& x) {
  if (!ImGui::CollapsingHeader(text_of("paint_editor.placement").c_str())) return;
  pattern_placement_rows(x);
}

void pattern_symbol_list(std::span<const SymbolDefinitionView> symbols, VectorPaint& paint, bool keep_open) {
  bool any = false;
  for (const SymbolDefinitionView& s : symbols) any |= s.pattern;
  if (!any) ImGui::TextUnformatted(text_of("paint_editor.no_patterns").c_str());
  for (const SymbolDefinitionView& s : symbols) {
    ImGui::PushID(static_cast<int>(s.id));
    ImGui::BeginDisabled(!s.pattern);
    // The second test repeats the disabled state, so the paint can only become a pattern of a
    // symbol marked usable as one.
    if (ImGui::Button(s.name.c_str()) && s.pattern) {
      paint = pattern_of_symbol(paint, s);
      if (!keep_open) ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    ImGui::PopID();
  }
}

void pattern_origin_row(float& x, float& y) {
  // The offset from the object's origin, kept within a million pixels either way.
  constexpr float kOffsetReach = 1'000'000.0f;
  ImGui::SetNextItemWidth(90);
  ImGui::DragFloat("##offset_x", &x, 1.0f, -kOffsetReach, kOffsetReach, "X %.3f", ImGuiSliderFlags_AlwaysClamp);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90);
  ImGui::DragFloat("##offset_y", &y, 1.0f, -kOffsetReach, kOffsetReach, "Y %.3f", ImGuiSliderFlags_AlwaysClamp);
}

void pattern_placement_rows(PaintXform& x) {
  ImGui::TextDisabled("%s", text_of("paint_editor.placement.note").c_str());
  pattern_origin_row(x[4], x[5]);
  // Scale and angle are not stored but derived from the axes each frame. They are written back
  // only after a drag, since rounding in set_placement could otherwise alter the transform by
  // merely drawing it and unlink a shared gradient.
  float scale = placement_scale(x), angle = placement_angle(x);
  ImGui::SetNextItemWidth(90);
  const std::string scale_format = text_of("paint_editor.scale") + " %.3f";
  const std::string angle_format = text_of("paint_editor.angle") + " %.3f\xC2\xB0";
  bool changed =
      ImGui::DragFloat("##scale", &scale, 0.1f, 0.01f, 10000.0f, scale_format.c_str(), ImGuiSliderFlags_AlwaysClamp);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90);
  // With |= the angle control is drawn every frame; a short-circuiting || would make it vanish
  // while the scale is being dragged.
  changed |= ImGui::DragFloat("##angle", &angle, 1.0f, -180.0f, 180.0f, angle_format.c_str(), ImGuiSliderFlags_AlwaysClamp);
  if (changed) set_placement(x, scale, angle);
}

void set_placement(PaintXform& x, float scale, float angle_degrees) {
  // Turn and ratio are relative to the present placement, so both must be computed before the axes
  // change. From axes (100, 0) and (0, 100), scale 200 and angle 90 give a ratio of 2 and a
  // quarter turn: (0, 200) and (-200, 0). Any skew between the axes survives, as both get the same
  // turn and ratio.
  const float turn = (angle_degrees - placement_angle(x)) / kDegrees;
  const float ratio = scale / placement_scale(x);
  const float c = std::cos(turn) * ratio, s = std::sin(turn) * ratio;
  for (int axis = 0; axis < 4; axis += 2) {
    // Both components are copied first because the second assignment still needs the old u.
    const float u = x[axis], v = x[axis + 1];
    x[axis] = u * c - v * s;
    x[axis + 1] = u * s + v * c;
  }
}

void paint_row_editor(UiContext& context, VectorPaint& paint, const PaintPanelContext& panel) {
  ImGui::PushID("paint_row_editor");
  ImGui::Dummy(ImVec2(280, 0));  // the menu is at least 280 points wide
  static constexpr const char* kKinds[] = {"paint_editor.none", "paint_editor.solid", "paint_editor.gradient"};
  // A pattern gives -1, so no kind is highlighted; patterns are picked from the menu below this
  // row.
  const int current = std::holds_alternative<NoPaint>(paint)       ? 0
                      : std::holds_alternative<SolidPaint>(paint)    ? 1
                      : std::holds_alternative<GradientPaint>(paint) ? 2
                                                                     : -1;
  int chosen = 0;
  if (selectable_row(kKinds, 3, current, chosen))
    paint = paint_of_kind(paint, static_cast<PaintKindChoice>(chosen), panel.main);

  const std::string label = pattern_button_label(paint, panel.symbols);
  // The part after ### is the menu's identity, so it stays open when choosing another symbol
  // changes its label.
  if (ImGui::BeginMenu((label + "###pattern").c_str())) {
    pattern_symbol_list(panel.symbols, paint, false);
    ImGui::EndMenu();
  }

  // The kind is tested only after the row and menu above may have replaced the paint. The pointers
  // taken here therefore refer to the current content, and a new kind shows its controls in the
  // same frame.
  if (std::holds_alternative<NoPaint>(paint)) {
    ImGui::TextUnformatted(text_of("paint_editor.paints_nothing").c_str());
  } else if (auto* solid = std::get_if<SolidPaint>(&paint)) {
    if (color_alpha_button("##solid", solid->rgba).changed) {
      // A colour picked by hand no longer matches the swatch it came from, so the link is dropped
      // and the tint returns to full.
      solid->swatch.reset();
      solid->tint = 1.0f;
    }
  } else if (auto* g = std::get_if<GradientPaint>(&paint)) {
    gradient_section(context, *g, panel);
  } else if (auto* p = std::get_if<PatternPaint>(&paint)) {
    param_rows::ParamSliderSpec s;
    s.min = 0;
    s.max = 1;
    s.value = &p->opacity;
    s.param = param_rows::param_by_name("PatternOpacity");
    param_rows::fitted_param_slider_row(context, s);
    paint_placement_section(p->xform);
  }
  ImGui::PopID();
}

}  // namespace quoril
