/*
 * Runs the fill editor as immediate-mode UI: fill_layer_window checks the open flag and the active
 * layer, brackets the mouse gesture, then lets fill_layer_editor choose the rows by the type held
 * in the fill variant. The rows edit local copies and hand the result to the small action
 * builders, so the layer itself is never written here. What must survive between frames, the open
 * flag and the press state, lives in the context's memory under the two keys below.
 */
#include "ui/layers/fill_layer_editor.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "document/fill_edit_records.h"
#include "records/doc_restore_records.h"
#include "ui/color_panels/gradient_stop_editor.h"
#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/choice_lists.h"
#include "ui/layers/layers_panel.h"

namespace quoril {

namespace {

using T = ActionTag;

constexpr char32_t kGlyphTrash = 0xE4A6, kGlyphHorizontal = 0xE06C, kGlyphVertical = 0xE03E, kGlyphDiagonal = 0xE042;
constexpr std::uint64_t kOpenKey = ui_id("fill_layer_editor.open");
constexpr std::uint64_t kGestureKey = ui_id("fill_layer_editor.pressed");
// Stops that follow the main colour show this grey in the editor.
constexpr Rgb8 kMainStandIn{128, 128, 128};

std::string t(std::string_view key) { return std::string(tr(key)); }

// ImGui does not report a disabled item as hovered unless asked, so a tooltip that explains a
// disabled button needs `disabled_too`.
void hover_text(const std::string& text, bool disabled_too = false) {
  if (ImGui::IsItemHovered(disabled_too ? ImGuiHoveredFlags_AllowWhenDisabled : 0)) ImGui::SetTooltip("%s", text.c_str());
}

void caption(const std::string& text) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextDisabled("%s", text.c_str());
}

// Converts bytes to ImGui's 0 to 1 floats and back. Rounding rather than truncating keeps
// untouched channels stable: 200 becomes about 0.784 and returns as 200. The colour is written
// only when the widget reports an edit.
bool color_button(const char* id, Rgb8& color) {
  std::array<float, 3> c{color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f};
  if (!ImGui::ColorEdit3(id, c.data(), ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) return false;
  for (int i = 0; i < 3; ++i) color[i] = static_cast<std::uint8_t>(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
  return true;
}

// Only red, green and blue are taken from the fill; its alpha byte plays no part in the edit.
void solid_fill_row(Rgba8Bytes fill, std::vector<AppAction>& actions) {
  caption(t("layers.fill"));
  ImGui::SameLine();
  Rgb8 color{fill[0], fill[1], fill[2]};
  if (color_button("##fill_color", color)) actions.push_back(fill_color_action(color));
}

// Every control except the direction buttons edits the local copies and raises `changed`; the
// whole gradient style is then sent once at the end, including the parts that were not touched.
void gradient_rows(UiContext& context, const FillGradient& fill, std::vector<AppAction>& actions) {
  std::vector<ToolGradientStop> stops = fill.gradient.stops;
  bool reverse = fill.gradient.reverse, dither = fill.dither;
  // A shape number above 4 falls back to 0, and any later edit in this frame sends that 0 along
  // with the rest.
  auto shape = static_cast<ToolGradientShape>(fill.shape <= 4 ? fill.shape : 0);
  bool changed = false;

  const StopEditorResult bar = gradient_stop_editor(context, stops, kMainStandIn);
  changed |= bar.changed;
  // The bar has already had the chance to edit the stops, so its selected index is checked against
  // the list as it is now.
  if (bar.selected < stops.size()) {
    ToolGradientStop& stop = stops[bar.selected];
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushID("fill_stop_row");
    Rgb8 shown = stop.use_main ? kMainStandIn : stop.color;
    if (color_button("##stop_color", shown)) {
      set_stop_color(stop, shown);
      changed = true;
    }
    ImGui::SameLine();
    // Rounded to one decimal: alpha 128 is 50.196 percent and shows as 50.2, which converts back
    // to 128.
    const float percent_before = std::round(stop.alpha / 255.0f * 1000.0f) / 10.0f;
    float percent = percent_before;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(t("param.GradientStopAlpha.word").c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(fill_stop_slider_width(ImGui::GetContentRegionAvail().x, style.ItemSpacing.x));
    // The slider's report alone is not enough; the percentage must also differ from its starting
    // value, or the alpha is left as it was.
    if (value_slider_float("##stop_alpha", &percent, 0.0f, 100.0f, "%.0f%%", ImGuiSliderFlags_AlwaysClamp) &&
        percent != percent_before) {
      stop.alpha = stop_alpha_from_percent(percent);
      changed = true;
    }
    hover_text(t("param.GradientStopAlpha.hover"));
    ImGui::SameLine();
    const bool can_remove = stops.size() > 2;
    ImGui::BeginDisabled(!can_remove);
    // Removing erases from the vector and invalidates the `stop` reference, so nothing after this
    // point may use it.
    if (ImGui::Button((icon_utf8(kGlyphTrash) + "##remove_stop").c_str()) && can_remove)
      changed |= remove_fill_stop(stops, bar.selected);
    ImGui::EndDisabled();
    hover_text(t("layers.remove_this_stop_a_gradient_keeps_d411"), true);
    ImGui::PopID();
  }

  // Shape, dither and reverse.
  ImGui::SetNextItemWidth(120.0f);
  // EndCombo belongs inside the branch, as ImGui allows it only after the combo has opened. The
  // list edits a byte copy that is cast back to the enum on a pick.
  if (begin_click_combo("##fill_gradient_shape", choice_shown_label(gradient_shape_items(), static_cast<std::uint8_t>(shape)).c_str())) {
    auto value = static_cast<std::uint8_t>(shape);
    if (gradient_shape_choices(value, changed)) shape = static_cast<ToolGradientShape>(value);
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  changed |= ImGui::Checkbox(t("layers.dither").c_str(), &dither);
  ImGui::SameLine();
  changed |= ImGui::Checkbox(t("layers.reverse").c_str(), &reverse);

  // Direction: the buttons apply at once and do not show the current one.
  caption(t("layers.direction"));
  const struct {
    char32_t glyph;
    const char* key;
  } directions[] = {{kGlyphHorizontal, "layers.horizontal"}, {kGlyphVertical, "layers.vertical"},
                    {kGlyphDiagonal, "layers.diagonal"}};
  // The index is both the table position and the direction number sent, so the table's order must
  // not change on its own.
  for (std::uint8_t d = 0; d < 3; ++d) {
    ImGui::SameLine();
    ImGui::PushID(d);
    if (ImGui::Button(icon_utf8(directions[d].glyph).c_str())) actions.push_back(fill_direction_action(d));
    hover_text(t(directions[d].key));
    ImGui::PopID();
  }

  // The stops are moved out here, which is why this has to be their last use.
  if (changed) actions.push_back(fill_gradient_action(std::move(stops), reverse, shape, dither));
}

// Scale and both offsets travel in one action, so changing one resends the other two as they
// stand.
void pattern_rows(const PatternFillData& fill, std::vector<AppAction>& actions) {
  ImGui::TextUnformatted(pattern_tile_text(fill.name, fill.width, fill.height).c_str());
  double scale = fill.scale, x = fill.phase[0], y = fill.phase[1];
  bool changed = false;
  // The slider needs a float, while the stored scale is a double. It is copied back only on a
  // slider edit, so dragging an offset does not round the scale.
  float shown = static_cast<float>(scale);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(t("param.PatternScale.word").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 40.0f));
  if (value_slider_float("##pattern_scale", &shown, 1.0f, 1000.0f, "%.0f%%",
                         ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp)) {
    scale = shown;
    changed = true;
  }
  hover_text(t("param.PatternScale.hover"));

  caption(t("layers.offset"));
  // DragScalar reads its limits through untyped pointers, so they must be doubles like the values.
  const double lo = -1000000.0, hi = 1000000.0;
  // The two fields share what is left after 140 pixels: 320 available gives 90 each, and neither
  // goes below 50.
  const float field = std::max((ImGui::GetContentRegionAvail().x - 140.0f) / 2.0f, 50.0f);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(field);
  changed |= ImGui::DragScalar("##origin_x", ImGuiDataType_Double, &x, 1.0f, &lo, &hi, "X %.0f px",
                               ImGuiSliderFlags_AlwaysClamp);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(field);
  changed |= ImGui::DragScalar("##origin_y", ImGuiDataType_Double, &y, 1.0f, &lo, &hi, "Y %.0f px",
                               ImGuiSliderFlags_AlwaysClamp);
  ImGui::SameLine();
  if (ImGui::Button(t("layers.reset").c_str())) {
    // Reset clears the offsets only; the scale keeps its value.
    x = y = 0;
    changed = true;
  }
  hover_text(t("layers.snap_the_tile_origin_back_to_a41e"));
  if (changed) actions.push_back(fill_pattern_action(scale, x, y));
}

}  // namespace

// ---- Rules ------------------------------------------------------------------------------

std::string_view fill_kind_key(const FillLayerRecord& fill) {
  if (std::holds_alternative<FillGradient>(fill.fill)) return "layers.gradient";
  if (std::holds_alternative<PatternFillData>(fill.fill)) return "layers.pattern";
  // Solid colour is the fallback once the other two types are ruled out.
  return "layers.solid_color";
}

std::string pattern_tile_text(std::string_view name, std::uint32_t width, std::uint32_t height) {
  if (!name.empty()) return fmt::format("{} ({} × {} px)", name, width, height);
  return tr_args("layers.px_tile", {{"w", std::to_string(width)}, {"h", std::to_string(height)}});
}

std::uint8_t stop_alpha_from_percent(float percent) {
  // NaN is caught before rounding, since lround has no defined result for it. For ordinary values,
  // 50 percent is 127.5 and becomes 128, and 150 percent is clamped to 255.
  if (std::isnan(percent)) return 0;
  return static_cast<std::uint8_t>(std::clamp(std::lround(percent / 100.0f * 255.0f), 0l, 255l));
}

float fill_stop_slider_width(float available, float item_spacing) {
  // With a spacing of 8, 300 available gives 300 - 172 = 128; 200 would give 28 and is raised to
  // 40, and 400 would give 228 and is cut to 180.
  return std::clamp(available - (4.0f * item_spacing + 140.0f), 40.0f, 180.0f);
}

void set_stop_color(ToolGradientStop& stop, Rgb8 color) {
  stop.color = color;
  stop.use_main = false;
}

bool remove_fill_stop(std::vector<ToolGradientStop>& stops, std::size_t index) {
  // Both refusals leave the list untouched and return false, so the caller does not count them as
  // a change.
  if (stops.size() <= 2 || index >= stops.size()) return false;
  stops.erase(stops.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

// For example, the colour 10, 20, 30 packs to 0xFF1E140A.
AppAction fill_color_action(Rgb8 color) {
  // Packed RGBA, red in the low byte; the fill stays opaque.
  const std::uint32_t packed = std::uint32_t{color[0]} | std::uint32_t{color[1]} << 8 | std::uint32_t{color[2]} << 16 | 0xFFu << 24;
  return make_action<T::SetFillLayerPaint>(packed);
}

AppAction fill_gradient_action(std::vector<ToolGradientStop> stops, bool reverse, ToolGradientShape shape, bool dither) {
  return make_action<T::SetFillLayerValue>(RecordPayload::of(GradientFillStyle{std::move(stops), reverse, shape, dither}));
}

// Uses the same action tag as the gradient style; the payload is a bare byte here and a record
// there.
AppAction fill_direction_action(std::uint8_t direction) { return make_action<T::SetFillLayerValue>(direction); }

AppAction fill_pattern_action(double scale, double origin_x, double origin_y) {
  return make_action<T::SetPatternFill>(RecordPayload::of(PatternFillPlacement{scale, origin_x, origin_y}));
}

// ---- Views ------------------------------------------------------------------------------

void open_fill_layer_editor(UiContext& context) { context.memory().set(kOpenKey, true); }

void fill_layer_editor(UiContext& context, const Layer& layer, std::vector<AppAction>& actions) {
  if (!layer.fill) return;
  ImGui::Dummy(ImVec2(0, 2));
  const FillKind& fill = layer.fill->fill;
  if (const auto* solid = std::get_if<Rgba8Bytes>(&fill)) solid_fill_row(*solid, actions);
  else if (const auto* gradient = std::get_if<FillGradient>(&fill)) gradient_rows(context, *gradient, actions);
  else if (const auto* pattern = std::get_if<PatternFillData>(&fill)) pattern_rows(*pattern, actions);
}

void fill_layer_window(UiContext& context, const DocumentLayers& doc, std::vector<AppAction>& actions) {
  if (!context.memory().get_or(kOpenKey, false)) return;
  // The open flag is left set, so the window returns when a fill layer becomes active again. The
  // index is checked before it is used.
  if (doc.active_layer >= doc.layers.size() || !doc.layers[doc.active_layer].fill) return;
  const Layer& layer = doc.layers[doc.active_layer];
  // ImGui takes the window's identity from the part starting at "###", so it stays the same window
  // when the fill kind or the language changes the visible title.
  const std::string title =
      tr_args("layers.fill_value", {{"value", std::string(tr(fill_kind_key(*layer.fill)))}}) + "###fill_layer_editor";
  bool open = true;
  ImGui::SetNextWindowSize(ImVec2(320, 0), ImGuiCond_Always);
  // It opens beside the panel, towards the canvas (the panel sits at the window's right edge).
  ImGui::SetNextWindowPos(ImGui::GetMousePos(), ImGuiCond_Appearing, ImVec2(1.0f, 0.0f));
  if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    // The edits between a press in the window and its release are one undo step.
    bool pressed = context.memory().get_or(kGestureKey, false);
    // The press state is loaded from memory, passed to the helper and stored back, so that a press
    // in one frame can be matched with a release in a later one.
    bracket_property_gesture(pressed, actions);
    context.memory().set(kGestureKey, pressed);
    fill_layer_editor(context, layer, actions);
  }
  // ImGui requires End after Begin even when Begin returns false, so it stays outside the branch.
  ImGui::End();
  if (!open) context.memory().set(kOpenKey, false);
}

}  // namespace quoril
