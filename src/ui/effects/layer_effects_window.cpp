#include "ui/effects/layer_effects_window.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "document/blend_mode.h"
#include "ui/commands/localisation.h"
#include "ui/color_panels/unit_slider.h"
#include "ui/commands/value_format.h"
#include "ui/gui/choice_lists.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/fonts.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/icons.h"
#include "ui/gui/text_measure.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

// ---- parameter rows -------------------------------------------------------------------

constexpr float kLabelColumn = 88.0f;
constexpr float kComboWidth = 188.0f;

constexpr float kRowSpacing = 12.0f;
constexpr float kButtonRowGap = 10.0f;
// The dialog button row's separator: 5 points above and below its line.
constexpr float kDialogSeparatorHeight = 11.0f;

// A grid row's label cell, 88 points wide, then the cell spacing: the control lines up with
// the parameter sliders' tracks.
void row_label(std::string_view label) {
  const float x = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  ImGui::SameLine(x + kLabelColumn + kRowSpacing);
}

// A widget label in the user's language, its id fixed to `id` so that switching languages
// keeps the widget's state.
std::string label_id(std::string_view key, std::string_view id) { return fmt::format("{}###{}", tr(key), id); }

void plain_text(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

void hover_text(std::string_view text) {
  if (!text.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", int(text.size()), text.data());
}

// The width of the remove-effect button: the trash glyph in the button text style plus the
// style's horizontal button padding on both sides. Rows keep it free at their right, so the
// value fields line up in one column clear of the window's edge.
float remove_effect_button(const ImGuiStyle& style) {
  return ImGui::CalcTextSize(icon_utf8(icon::kTrash).c_str()).x + 2.0f * style.FramePadding.x;
}

// One parameter row on the shared slider: its word in the label column (the abbreviation
// when the word does not fit), a track, and the value in its unit. True when it changed.
bool param_slider(UiContext& ui, std::string_view param, float& value, float lo, float hi, std::string_view hover = {}) {
  param_rows::ParamSliderSpec spec;
  spec.param = param_rows::param_by_name(param);
  spec.min = lo;
  spec.max = hi;
  spec.value = &value;
  if (!hover.empty()) spec.hover = std::string(hover);
  // The track takes the row's width left beside the label column and the number field.
  const float field = ImGui::CalcTextSize("-0000 px").x + ImGui::GetStyle().FramePadding.x * 2.0f;
  const float reserved = remove_effect_button(ImGui::GetStyle()) + kRowSpacing;
  ImGui::PushItemWidth(std::max(ImGui::GetContentRegionAvail().x - kLabelColumn - field - 2 * kRowSpacing - reserved, 40.0f));
  ImGui::PushID(param.data(), param.data() + param.size());
  const bool changed = param_rows::effect_param_slider_row(ui, spec);
  ImGui::PopID();
  ImGui::PopItemWidth();
  return changed;
}

bool color_row(Rgb8& color) {
  row_label(tr("layer_effects.color"));
  std::array<float, 3> c{color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f};
  const bool edited = ImGui::ColorEdit3("##color", c.data(), ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoTooltip);
  hover_text(tr("layer_effects.color_hover"));
  if (!edited) return false;
  for (int i = 0; i < 3; ++i) color[i] = static_cast<std::uint8_t>(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
  return true;
}

bool blend_row(BlendMode& mode) {
  row_label(tr("layer_effects.blend_mode"));
  ImGui::SetNextItemWidth(kComboWidth);
  bool changed = false;
  if (begin_click_combo("##effect_blend", blend_mode_shown_name(mode).c_str())) {
    changed = blend_mode_choices(mode);
    ImGui::EndCombo();
  }
  return changed;
}

bool blend_code_row(std::uint32_t& code) {
  BlendMode mode = effect_blend_mode(code).value_or(BlendMode::Normal);
  if (!blend_row(mode)) return false;
  code = effect_blend_code(mode);
  return true;
}

bool opacity_row(UiContext& ui, float& opacity) { return param_slider(ui, "EffectOpacity", opacity, 0, 1); }

bool common_rows(UiContext& ui, Rgb8& color, BlendMode& mode, float& opacity) {
  bool changed = color_row(color);
  changed |= blend_row(mode);
  changed |= opacity_row(ui, opacity);
  return changed;
}
bool common_code_rows(UiContext& ui, Rgb8& color, std::uint32_t& code, float& opacity) {
  bool changed = color_row(color);
  changed |= blend_code_row(code);
  changed |= opacity_row(ui, opacity);
  return changed;
}

bool choice_row(std::string_view label, const char* id, std::uint8_t& value, std::span<const ChoiceItem> items) {
  row_label(label);
  ImGui::SetNextItemWidth(kComboWidth);
  bool changed = false;
  if (begin_click_combo(id, choice_shown_label(items, value).c_str())) {
    changed = shown_choice_list(items, value);
    ImGui::EndCombo();
  }
  return changed;
}

// ---- sections ---------------------------------------------------------------------------

bool shadow_rows(UiContext& ui, EffectShadow& s) {
  bool c = common_rows(ui, s.color, s.blend_mode, s.opacity);
  c |= param_slider(ui, "EffectAngle", s.angle, -360, 360,
                    tr("layer_effects.shadow_angle_hover"));
  c |= param_slider(ui, "EffectDistance", s.distance, 0, 1000);
  c |= param_slider(ui, "EffectSpread", s.spread, 0, 1);
  c |= param_slider(ui, "EffectSize", s.size, 0, 1000);
  return c;
}

// A glow's contour and range come in from other programs' files and cannot be set here yet;
// showing them tells the user why a glow fades unlike a straight one.
void glow_shape_rows(const std::optional<EffectContourWire>& contour, float range) {
  row_label(tr("layer_effects.contour"));
  plain_text(tr(!contour                 ? "layer_effects.contour_straight"
                : contour->anti_aliased ? "layer_effects.contour_smoothed"
                                        : "layer_effects.contour_shaped"));
  hover_text(tr("layer_effects.contour_hover"));
  row_label(tr("layer_effects.range"));
  ImGui::Text("%.0f %%", double(glow_range_to_photoshop(range)) * 100.0);
  hover_text(tr("layer_effects.contour_hover"));
}

// A glow coloured by a gradient (from another program's file) shows the gradient in place of
// its colour, which it does not draw with; the stops cannot be set here yet.
bool glow_paint_rows(UiContext& ui, Rgb8& color, const std::vector<EffectGradientStopWire>& gradient,
                     std::uint32_t& code, float& opacity) {
  if (gradient.empty()) return common_code_rows(ui, color, code, opacity);
  row_label(tr("layer_effects.color"));
  plain_text(tr("layer_effects.glow_gradient"));
  hover_text(tr("layer_effects.contour_hover"));
  bool changed = blend_code_row(code);
  changed |= opacity_row(ui, opacity);
  return changed;
}

bool glow_rows(UiContext& ui, EffectGlowWire& g) {
  bool c = glow_paint_rows(ui, g.color, g.gradient, g.blend, g.values[0]);
  c |= param_slider(ui, "EffectSpread", g.values[1], 0, 1);
  c |= param_slider(ui, "EffectSize", g.values[2], 0, 1000);
  glow_shape_rows(g.contour, g.range);
  return c;
}

bool inner_glow_rows(UiContext& ui, EffectInnerGlowWire& g) {
  bool c = glow_paint_rows(ui, g.color, g.gradient, g.blend, g.opacity);
  c |= choice_row(tr("layer_effects.source"), "##inner_glow_source", g.source, inner_glow_source_items());
  c |= param_slider(ui, "EffectChoke", g.choke, 0, 1);
  c |= param_slider(ui, "EffectSize", g.size, 0, 1000);
  glow_shape_rows(g.contour, g.range);
  return c;
}

bool stroke_rows(UiContext& ui, EffectStroke& s) {
  bool c = common_rows(ui, s.color, s.blend_mode, s.opacity);
  c |= choice_row(tr("layer_effects.position"), "##stroke_position", s.position, stroke_position_items());
  c |= param_slider(ui, "EffectSize", s.size, 0, 1000);
  return c;
}

bool gradient_rows(UiContext& ui, EffectGradientOverlayWire& g) {
  bool c = blend_code_row(g.blend);
  c |= opacity_row(ui, g.opacity);
  c |= choice_row(tr("layer_effects.style"), "##gradient_overlay_shape", g.shape, gradient_shape_items());
  c |= param_slider(ui, "EffectAngle", g.angle, -360, 360, tr("layer_effects.gradient_angle_hover"));
  c |= param_slider(ui, "EffectScale", g.scale, 0.1f, 1.5f);
  c |= ImGui::Checkbox(label_id("layer_effects.reverse", "reverse").c_str(), &g.reverse);
  ImGui::SameLine();
  c |= ImGui::Checkbox(label_id("layer_effects.align_with_layer", "align").c_str(), &g.align);
  hover_text(tr("layer_effects.align_with_layer_hover"));
  ImGui::Dummy(ImVec2(0, 4));
  plain_text(tr("layer_effects.stops"));
  std::optional<std::size_t> remove;
  const std::size_t count = g.stops.size();
  const std::string stop_opacity_format = fmt::format("{} %.0f%%", tr("layer_effects.stop_opacity"));
  for (std::size_t i = 0; i < g.stops.size(); ++i) {
    auto& s = g.stops[i];
    ImGui::PushID(static_cast<int>(i));
    // The stop rows sit 4 points apart; the last one keeps the usual gap to what follows.
    const bool tight = i + 1 < g.stops.size();
    if (tight) ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4.0f));
    std::array<float, 3> col{s.color[0] / 255.0f, s.color[1] / 255.0f, s.color[2] / 255.0f};
    if (ImGui::ColorEdit3("##stop", col.data(), ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoTooltip)) {
      for (int k = 0; k < 3; ++k) s.color[k] = static_cast<std::uint8_t>(std::lround(col[k] * 255.0f));
      c = true;
    }
    hover_text(tr("layer_effects.stop_color_hover"));
    ImGui::SameLine(0, kRowSpacing);
    float pos = s.position * 100.0f, op = s.opacity * 100.0f;
    ImGui::SetNextItemWidth(80);
    if (ImGui::DragFloat("##pos", &pos, 0.5f, 0, 100, "%.0f%%")) s.position = std::clamp(pos / 100.0f, 0.0f, 1.0f), c = true;
    hover_text(tr("layer_effects.stop_position_hover"));
    ImGui::SameLine(0, kRowSpacing);
    ImGui::SetNextItemWidth(120);
    if (ImGui::DragFloat("##op", &op, 0.5f, 0, 100, stop_opacity_format.c_str())) s.opacity = std::clamp(op / 100.0f, 0.0f, 1.0f), c = true;
    hover_text(tr("layer_effects.stop_opacity_hover"));
    ImGui::SameLine(0, kRowSpacing);
    ImGui::BeginDisabled(count <= 2);
    if (ImGui::Button(label_id("layer_effects.remove_stop", "remove_stop").c_str())) remove = i;
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", std::string(tr("layer_effects.remove_stop_hover")).c_str());
    if (tight) ImGui::PopStyleVar();
    ImGui::PopID();
  }
  if (remove && remove_gradient_stop(g, *remove)) c = true;
  ImGui::BeginDisabled(g.stops.size() >= 16);
  if (ImGui::Button(label_id("layer_effects.add_stop", "add_stop").c_str())) {
    add_gradient_stop(g);
    c = true;
  }
  ImGui::EndDisabled();
  if (c) sort_gradient_stops(g);
  return c;
}

bool pattern_rows(UiContext& ui, EffectPatternOverlayWire& p) {
  bool c = blend_code_row(p.blend);
  c |= opacity_row(ui, p.opacity);
  row_label(tr("layer_effects.pattern"));
  ImGui::Text("%s (%u x %u px)", p.pattern.name.c_str(), p.pattern.width, p.pattern.height);
  row_label(tr("layer_effects.offset"));
  const float half = (ImGui::GetContentRegionAvail().x - kRowSpacing) / 2.0f;
  for (int axis = 0; axis < 2; ++axis) {
    if (axis == 1) ImGui::SameLine(0, kRowSpacing);
    ImGui::SetNextItemWidth(std::max(half, 40.0f));
    const double lo = -1000000.0, hi = 1000000.0;
    if (ImGui::DragScalar(axis == 0 ? "##offset_x" : "##offset_y", ImGuiDataType_Double, &p.pattern.phase[axis], 1.0f,
                          &lo, &hi, axis == 0 ? "X %.0f px" : "Y %.0f px", ImGuiSliderFlags_AlwaysClamp))
      c = true;
  }
  float scale = static_cast<float>(p.pattern.scale);
  if (param_slider(ui, "PatternScale", scale, 1, 1000)) {
    p.pattern.scale = scale;
    c = true;
  }
  return c;
}

bool bevel_rows(UiContext& ui, EffectBevelWire& b) {
  bool c = choice_row(tr("layer_effects.style"), "##bevel_style", b.style, bevel_style_items());
  std::uint8_t dir = b.up ? 1 : 0;
  if (choice_row(tr("layer_effects.direction"), "##bevel_direction", dir, bevel_direction_items())) b.up = dir != 0, c = true;
  c |= param_slider(ui, "EffectDepth", b.depth, 0.01f, 10);
  c |= param_slider(ui, "EffectSize", b.size, 0, 1000);
  c |= param_slider(ui, "EffectSoften", b.soften, 0, 16);
  c |= param_slider(ui, "EffectAngle", b.angle, -360, 360, tr("layer_effects.bevel_angle_hover"));
  c |= param_slider(ui, "EffectAltitude", b.altitude, 0, 90);
  ImGui::Dummy(ImVec2(0, 4));
  plain_text(tr("layer_effects.highlight"));
  ImGui::PushID("highlight");
  c |= common_code_rows(ui, b.highlight.color, b.highlight.blend, b.highlight.opacity);
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0, 4));
  plain_text(tr("layer_effects.shadow"));
  ImGui::PushID("shadow");
  c |= common_code_rows(ui, b.shadow.color, b.shadow.blend, b.shadow.opacity);
  ImGui::PopID();
  return c;
}

struct SectionContext {
  LayerEffectsEditorState& state;
  bool changed = false;
  bool first = true;  // no section drawn yet this frame
};

template <class T, class Rows>
void list_sections(SectionContext& ctx, std::vector<T>& list, std::string_view key, Rows rows) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string title(tr(fmt::format("layer_effects.{}", key)));
    if (list.size() > 1) title = fmt::format("{} {}", title, i + 1);
    ImGui::PushID(fmt::format("layer_effect{}{}_{}", key, ctx.state.layer_id, i).c_str());
    const bool open_default = ctx.state.expand_all || ctx.first;
    ctx.first = false;
    const auto& focus = ctx.state.focused;
    const auto& added = ctx.state.just_added;
    if (focus && focus->kind_key == key && focus->index == i) {
      ImGui::SetNextItemOpen(true, ImGuiCond_Always);
    } else if (added && added->kind_key == key && added->index == i) {
      ImGui::SetNextItemOpen(true, ImGuiCond_Always);
      ctx.state.just_added.reset();
    } else if (open_default) {
      ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    }
    if (ImGui::CollapsingHeader(title.c_str())) {
      ctx.changed |= rows(list[i]);
      ImGui::Dummy(ImVec2(0, 4));
      ImGui::BeginDisabled(ctx.state.lock_reason.has_value());
      const std::string label = fmt::format("{}  {}##remove", icon_utf8(icon::kTrash), tr("layer_effects.remove_effect"));
      if (ImGui::Button(label.c_str()))
        ctx.state.pending_removal = PendingEffectRemoval{std::string(key), static_cast<std::uint32_t>(i)};
      ImGui::EndDisabled();
      if (ctx.state.lock_reason && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", ctx.state.lock_reason->c_str());
    }
    ImGui::PopID();
  }
}

template <class T, class Rows>
void single_section(SectionContext& ctx, std::optional<T>& entry, std::string_view key, Rows rows) {
  if (!entry) return;
  std::vector<T> one{*entry};
  list_sections(ctx, one, key, rows);
  entry = one.front();
}

// Add Effect and its menu of the kinds a user adds here; a pattern overlay comes only with a
// file, so the menu does not offer one. Disabled, with the reason on hover, while the stack
// cannot change.
void add_effect_menu(LayerEffectsEditorState& state, const std::optional<std::string>& reason, bool& changed) {
  ImGui::BeginDisabled(reason.has_value());
  open_popup_on_click(ImGui::Button(icon_label(icon::kPlus, tr("layer_effects.add_effect")).c_str()), "add_effect");
  ImGui::EndDisabled();
  if (reason && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", reason->c_str());
  if (reason || !ImGui::BeginPopup("add_effect")) return;
  for (const AddEffectEntry& entry : add_effect_entries(state.stack)) {
    if (ImGui::MenuItem(std::string(tr(fmt::format("layer_effects.{}", entry.kind_key))).c_str(), nullptr, false,
                        entry.enabled))
      changed |= add_default_effect(state, entry.kind_key);
    if (!entry.enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", std::string(tr("layer_effects.at_limit")).c_str());
  }
  ImGui::EndPopup();
}

}  // namespace

EffectsWindowFrame draw_layer_effects_window(UiContext& ui, LayerEffectsEditorState& state, const UiRect& content) {
  EffectsWindowFrame out;
  ImGui::SetNextWindowPos(ImVec2((content.min.x + content.max.x) * 0.5f, content.min.y + 48.0f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(380, 420), ImGuiCond_Appearing);
  bool open = true;
  if (ImGui::Begin(fmt::format("{}###quoril_layer_effects", tr("cmd.layer_effects.name")).c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    // At least as wide as the screen allows, up to 340 points.
    ImGui::Dummy(ImVec2(std::clamp(content.max.x - content.min.x - 32.0f, 0.0f, 340.0f), 0.0f));
    if (ImFont* semibold = ui.font(FontFamily::Semibold, kTextBody)) ImGui::PushFont(semibold);
    else ImGui::PushFont(ImGui::GetFont());
    // One line: a long name is cut with an ellipsis and shown whole on hover.
    const ElidedText name = elide_text_to_width(ui, state.owner_name, FontChoice{FontFamily::Semibold, kTextBody},
                                                ImGui::GetContentRegionAvail().x);
    ImGui::AlignTextToFramePadding();  // a row as tall as a control
    ImGui::TextUnformatted(name.text.c_str());
    ImGui::PopFont();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", state.owner_name.c_str());
    if (state.note) ImGui::TextWrapped("%s", state.note->c_str());
    LayerEffects& fx = state.stack;
    ImGui::TextDisabled("%s", effects_summary_text(editable_row_count(fx)).c_str());
    ImGui::Dummy(ImVec2(0, 4));
    // A stack naming effects this program cannot draw is only shown: nothing in it is edited
    // or applied, since applying would drop what it cannot carry.
    const bool read_only = effects_read_only(fx);
    std::optional<std::string> add_reason = state.lock_reason;
    if (read_only) add_reason = std::string(tr("layer_effects.read_only_title"));
    add_effect_menu(state, add_reason, out.changed);
    ImGui::Dummy(ImVec2(0, 6));
    // Below the list: 10 points, then the dialog's button row (its separator, a point and
    // the buttons), each followed by the item spacing.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float footer = kButtonRowGap + kDialogSeparatorHeight + 1.0f + ImGui::GetFrameHeight() + 5.0f * spacing;
    // The list scrolls within the window, and never grows taller than the screen allows.
    const float list_room = ImGui::GetContentRegionAvail().y - footer;
    // Salted with the layer so another layer's editor starts at its own scroll position.
    const float list_height = std::min(list_room, effects_list_max_height(content.max.y - content.min.y));
    ImGui::BeginChild(fmt::format("layer_effects_scroll{}", state.layer_id).c_str(),
                      ImVec2(0, std::max(1.0f, list_height)));
    state.expand_all = editable_row_count(fx) < 4;
    SectionContext ctx{state};
    ImGui::BeginDisabled(read_only);
    list_sections(ctx, fx.drop_shadows, "drop_shadow", [&](EffectShadow& e) { return shadow_rows(ui, e); });
    single_section(ctx, fx.outer_glow, "outer_glow", [&](EffectGlowWire& e) { return glow_rows(ui, e); });
    list_sections(ctx, fx.inner_shadows, "inner_shadow", [&](EffectShadow& e) { return shadow_rows(ui, e); });
    list_sections(ctx, fx.color_overlays, "color_overlay",
                  [&](EffectColorOverlay& o) { return common_rows(ui, o.color, o.blend_mode, o.opacity); });
    list_sections(ctx, fx.strokes, "stroke", [&](EffectStroke& e) { return stroke_rows(ui, e); });
    list_sections(ctx, fx.inner_glows, "inner_glow", [&](EffectInnerGlowWire& e) { return inner_glow_rows(ui, e); });
    list_sections(ctx, fx.gradient_overlays, "gradient_overlay", [&](EffectGradientOverlayWire& e) { return gradient_rows(ui, e); });
    list_sections(ctx, fx.pattern_overlays, "pattern_overlay", [&](EffectPatternOverlayWire& e) { return pattern_rows(ui, e); });
    single_section(ctx, fx.bevel, "bevel", [&](EffectBevelWire& e) { return bevel_rows(ui, e); });
    ImGui::EndDisabled();
    if (const auto note = unsupported_effects_note(fx)) {
      ImGui::Separator();
      ImGui::Dummy(ImVec2(0, 4));
      ImFont* semibold = ui.font(FontFamily::Semibold, kTextBody);
      if (semibold) ImGui::PushFont(semibold);
      ImGui::TextUnformatted(std::string(tr("layer_effects.read_only_title")).c_str());
      if (semibold) ImGui::PopFont();
      ImGui::TextWrapped("%s", note->c_str());
    }
    out.changed |= ctx.changed;
    out.widget_focused = ImGui::IsAnyItemActive();
    ImGui::EndChild();
    // A stale request (or one while the stack cannot change) removes nothing and previews nothing.
    if (state.pending_removal) {
      if (!state.lock_reason && !read_only &&
          remove_effect(state, state.pending_removal->kind_key, state.pending_removal->index))
        out.changed = true;
      state.pending_removal.reset();
    }
    const ImGuiIO& io = ImGui::GetIO();
    const bool plain = !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper;
    out.escape = plain && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    out.enter = !read_only && plain && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                          ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
    ImGui::Dummy(ImVec2(0, kButtonRowGap));
    DialogButtons buttons;
    buttons.primary = std::string(tr("layer_effects.apply"));
    buttons.primary_enabled = !read_only;
    buttons.secondary = std::string(tr("dialog.cancel"));
    switch (dialog_button_row(ui, buttons).kind) {
      case DialogButtonResult::Kind::Primary: out.verdict = EditorVerdict::Apply; break;
      case DialogButtonResult::Kind::Secondary: out.verdict = EditorVerdict::Cancel; break;
      default: break;
    }
  }
  ImGui::End();
  out.window_open = open;
  return out;
}

}  // namespace quoril
