// The Gradient panel: the targeted row's gradient edited on a working ramp that is sent whole
// once a frame when anything in it changed, so a row linked to a shared gradient restyles
// every object that follows it; the type, spread and highlight rows send their change at once.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "color/paint/gradient.h"
#include "ui/appearance/appearance_panel.h"
#include "ui/appearance/artboards_panel.h"
#include "ui/color_panels/color_widgets.h"
#include "ui/color_panels/gradient_section.h"
#include "ui/color_panels/gradient_stop_editor.h"
#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/gui/palette.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

// Copies the text into an owned string, because Dear ImGui takes null-terminated pointers and a
// string_view promises no terminator. The temporary lives to the end of the full expression, so
// its c_str() may go straight into an ImGui call but must not be kept.
std::string gradient_panel_text(std::string_view key) { return std::string(tr(key)); }

// Stops that take the main colour show this grey: the ramp belongs to the object, not to the
// colour being painted with.
constexpr Rgb8 kMainColourGrey{128, 128, 128};

// Swatches flow along the row and wrap before one would cross the panel's right edge.
void next_swatch_place(std::size_t index) {
  // The first swatch starts at the cursor as it stands; SameLine here would pull it up beside
  // whatever was drawn before the row.
  if (index == 0) return;
  ImGui::SameLine();
  // GetContentRegionMax is relative to the window, so the window position is added to compare it
  // with a screen cursor.
  const float right = ImGui::GetWindowPos().x + ImGui::GetContentRegionMax().x;
  // The test allows 56 units for a swatch. With the right edge at 300 a cursor at 244 stays on the
  // line, while one at 245 goes over; NewLine then undoes the SameLine above.
  if (ImGui::GetCursorScreenPos().x + 56.0f > right) ImGui::NewLine();
}

// A labelled row of choices; a click posts the choice, also the one already shown.
void choice_buttons_row(const char* label_key, std::span<const char* const> keys, const char* const* hovers,
                        int current, ActionTag tag, std::vector<AppAction>& actions) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(gradient_panel_text(label_key).c_str());
  // `keys` and, when given, `hovers` are read by the same index, so `hovers` needs at least as
  // many entries. That index is also the value posted, so the order of the keys carries meaning.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ImGui::SameLine();
    const std::string shown = gradient_panel_text(keys[i]);
    // What follows ### alone makes the widget's ID, so a choice keeps its identity when the
    // language changes its text. The explicit size keeps it as wide as its words; a zero width
    // would stretch it over the rest of the row.
    if (ImGui::Selectable((shown + "###" + keys[i]).c_str(), current == int(i), 0, ImGui::CalcTextSize(shown.c_str())))
      actions.push_back(AppAction{tag, ActionPayload(std::in_place_type<std::uint8_t>, std::uint8_t(i))});
    if (hovers != nullptr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", gradient_panel_text(hovers[i]).c_str());
  }
}

// A link to an id missing from the list counts as no link here, so the section then offers Share
// rather than Unlink.
bool links_a_listed_gradient(const GradientPaint& shown, const std::vector<SharedGradientView>& shared) {
  return shown.link && std::any_of(shared.begin(), shared.end(), [&](const SharedGradientView& g) { return g.id == *shown.link; });
}

}  // namespace

// The key order fixes the values: linear posts 0 and radial 1. It has to match GradientPaintKind,
// whose value gradient_state_rows casts into `kind` to light the current choice.
void gradient_type_row(std::uint8_t kind, std::vector<AppAction>& actions) {
  static constexpr const char* kKinds[] = {"paint_editor.linear", "paint_editor.radial"};
  choice_buttons_row("gradient.type", kKinds, nullptr, kind, ActionTag::SetGradientKind, actions);
}

void gradient_spread_row(std::uint8_t spread, std::vector<AppAction>& actions) {
  static constexpr const char* kSpreads[] = {"paint_editor.pad", "paint_editor.reflect", "paint_editor.repeat"};
  static constexpr const char* kHovers[] = {"paint_editor.pad.hover", "paint_editor.reflect.hover",
                                            "paint_editor.repeat.hover"};
  // A spread past 2 becomes -1, which no index equals: none of the three is lit, yet each can
  // still be clicked.
  choice_buttons_row("gradient.spread", kSpreads, kHovers, spread <= 2 ? spread : -1, ActionTag::SetGradientSpread,
                     actions);
}

// `focal` is a copy, so a drag edits a local pair and reaches the paint through the posted action.
// Both axes go out together even when one moved.
void gradient_highlight_row(std::array<float, 2> focal, std::vector<AppAction>& actions) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(gradient_panel_text("paint_editor.highlight").c_str());
  const std::string hover = gradient_panel_text("paint_editor.highlight.hover");
  const char* ids[] = {"##highlight_x", "##highlight_y"};
  const char* formats[] = {"X %.2f", "Y %.2f"};
  bool changed = false;
  for (int i = 0; i < 2; ++i) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70);
    // `|=` runs DragFloat for both axes whatever the first one returned. AlwaysClamp also holds
    // values typed with Ctrl+click to -1..1, which the range alone would not.
    changed |= ImGui::DragFloat(ids[i], &focal[i], 0.01f, -1.0f, 1.0f, formats[i], ImGuiSliderFlags_AlwaysClamp);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover.c_str());
  }
  if (changed) actions.push_back(make_action<ActionTag::SetGradientFocal>(RecordPayload::of(focal)));
  // A highlight already in the centre has nothing to reset, so the button is left out. The test
  // sees the values after this frame's drag.
  if (focal[0] == 0.0f && focal[1] == 0.0f) return;
  ImGui::SameLine();
  if (ImGui::SmallButton((gradient_panel_text("paint_editor.center") + "###center").c_str()))
    actions.push_back(make_action<ActionTag::SetGradientFocal>(RecordPayload::of(std::array<float, 2>{0, 0})));
}

// Draws the built-in presets, the saved ones and the save button in one wrapping flow. A clicked
// swatch writes into `working` and raises `changed` but posts nothing, so the caller has to send
// the ramp.
void gradient_presets_row(UiContext& context, ToolGradient& working, bool& changed,
                          const std::vector<ToolGradient>& saved, std::vector<AppAction>& actions) {
  ImGui::PushID("gradient_presets");
  const std::vector<GradientPreset> builtins = builtin_gradient_presets();
  // One counter runs over both lists, so the first saved swatch carries on the line of the
  // built-in ones.
  std::size_t place = 0;
  const auto swatch = [&](std::span<const ToolGradientStop> stops) {
    next_swatch_place(place++);
    const WidgetResponse r = gradient_swatch(context, stops, kMainColourGrey);
    if (r.clicked) {
      // Only the stops: the ramp keeps its own reverse, dither and shape.
      working.stops.assign(stops.begin(), stops.end());
      changed = true;
    }
    return r;
  };
  for (std::size_t i = 0; i < builtins.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    if (swatch(builtins[i].gradient.stops).hovered) ImGui::SetTooltip("%s", builtin_preset_shown_name(builtins[i].name).c_str());
    ImGui::PopID();
  }
  for (std::size_t i = 0; i < saved.size(); ++i) {
    // Saved swatches number on from the built-in ones so that no two share an ID: after 6
    // built-ins, saved preset 0 gets 6. The menu below still receives the plain index into
    // `saved`.
    ImGui::PushID(static_cast<int>(builtins.size() + i));
    if (swatch(saved[i].stops).hovered) ImGui::SetTooltip("%s", gradient_panel_text("gradient.saved_preset.hover").c_str());
    // Opens on a right-click of the last item drawn, so no other item may come between the swatch
    // and this call.
    if (ImGui::BeginPopupContextItem("##saved_preset_menu")) {
      gradient_preset_menu(actions, i);
      ImGui::EndPopup();
    }
    ImGui::PopID();
  }
  ImGui::SameLine();
  const std::string save = icon_label(icon::kPlus, gradient_panel_text("gradient_section.save"));
  // The same wrap as for the swatches, but measured from the translated label plus 16, since the
  // width of this button varies with the language.
  if (ImGui::GetCursorScreenPos().x + ImGui::CalcTextSize(save.c_str()).x + 16.0f >
      ImGui::GetWindowPos().x + ImGui::GetContentRegionMax().x)
    ImGui::NewLine();
  // The ramp as it stands now, a preset clicked this frame included.
  if (ImGui::Button((save + "###save_preset").c_str()))
    actions.push_back(make_action<ActionTag::SaveObjectGradientPreset>(RecordPayload::of(working)));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", gradient_panel_text("gradient.save_preset.hover").c_str());
  ImGui::PopID();
}

// Draws a swatch per shared gradient, then a button that depends on the paint: Unlink when `shown`
// follows a listed gradient, Share when it is a gradient that does not, and neither when `shown`
// is null.
void shared_gradients_section_body(UiContext& context, const std::vector<SharedGradientView>& shared,
                                   const GradientPaint* shown, bool stroke_targeted, bool any_selected,
                                   std::vector<AppAction>& actions) {
  ImGui::PushID("shared_gradients");
  const std::string target = gradient_panel_text(stroke_targeted ? "gradient.target.stroke" : "gradient.target.fill");
  for (std::size_t i = 0; i < shared.size(); ++i) {
    const SharedGradientView& g = shared[i];
    // ImGui takes an int here, so the 64-bit id is cut to its low 31 bits, which stay
    // non-negative. Using the id instead of the position keeps an open menu with its gradient when
    // the list shifts.
    ImGui::PushID(static_cast<int>(g.id & 0x7fffffff));
    next_swatch_place(i);
    const WidgetResponse r = gradient_swatch(context, g.stops, kMainColourGrey);
    // An empty link compares unequal to an id, so an unlinked paint gets no outline. The frame
    // lies 2 units outside the swatch.
    if (shown && shown->link == g.id)
      ImGui::GetWindowDrawList()->AddRect({r.rect.min.x - 2, r.rect.min.y - 2}, {r.rect.max.x + 2, r.rect.max.y + 2},
                                          straight_color(ui_palette(context).accent_color), 2.0f, 0, 1.5f);
    if (r.hovered)
      ImGui::SetTooltip("%s", tr_args("gradient.shared_swatch.hover", {{"name", g.name}, {"target", target}}).c_str());
    if (r.clicked) actions.push_back(make_action<ActionTag::LinkSharedGradient>(g.id));
    if (ImGui::BeginPopupContextItem("##shared_menu")) {
      shared_gradient_menu(g, actions);
      ImGui::EndPopup();
    }
    ImGui::PopID();
  }
  if (shown && links_a_listed_gradient(*shown, shared)) {
    if (ImGui::Button(gradient_panel_text("gradient.unlink").c_str()))
      actions.push_back(make_action<ActionTag::UnlinkSharedGradient>());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", gradient_panel_text("gradient.unlink.hover").c_str());
  } else if (shown != nullptr) {
    // Sharing needs a selected object. The hover check below passes AllowWhenDisabled so that the
    // greyed button still explains itself.
    ImGui::BeginDisabled(!any_selected);
    if (ImGui::Button(icon_label(0xE2E2, gradient_panel_text("gradient.share")).c_str()))
      actions.push_back(make_action<ActionTag::ShareGradient>());
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", gradient_panel_text("gradient.share.hover").c_str());
  }
  ImGui::PopID();
}

void shared_section_head(UiContext& context, const std::vector<SharedGradientView>& shared, const GradientPaint* shown,
                         bool stroke_targeted, bool any_selected, std::vector<AppAction>& actions) {
  ImGui::TextDisabled("%s", gradient_panel_text("gradient.shared_head").c_str());
  shared_gradients_section_body(context, shared, shown, stroke_targeted, any_selected, actions);
}

void linked_gradient_name_row(const SharedGradientView& linked, std::vector<AppAction>& actions) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(gradient_panel_text("gradient.linked_to").c_str());
  ImGui::SameLine();
  // Each shared gradient keeps its own draft while it is typed.
  ImGui::PushID("shared_gradient_name");
  ImGui::PushID(static_cast<int>(linked.id & 0x7fffffff));
  // The field gives a value on Enter or on losing focus after an edit, so typing does not post a
  // rename per keystroke.
  if (auto name = edited_name_field("##name", std::string(linked.name)))
    actions.push_back(make_action<ActionTag::RenameSharedGradient>(RecordPayload::of(SharedGradientRename{linked.id, *name})));
  ImGui::PopID();
  ImGui::PopID();
}

// Edits the stop in place inside `working` and reports through `changed`; it posts nothing itself.
// An index past the end draws nothing.
void selected_stop_row(ToolGradient& working, std::size_t selected, bool& changed) {
  if (selected >= working.stops.size()) return;
  ToolGradientStop& stop = working.stops[selected];
  const Rgb8 shown = stop.use_main ? kMainColourGrey : stop.color;
  float rgb[3] = {shown[0] / 255.0f, shown[1] / 255.0f, shown[2] / 255.0f};
  // A stop that takes the main colour opens the picker at grey. The first edit stores the picked
  // colour and clears use_main, so from then on the stop has a colour of its own.
  if (ImGui::ColorEdit3("##stop_color", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
    // Adding 0.5 rounds to the nearest step instead of cutting off: 0.5 * 255 = 127.5 becomes 128.
    // The clamp keeps the result within a byte.
    for (int i = 0; i < 3; ++i) stop.color[i] = static_cast<std::uint8_t>(std::clamp(rgb[i], 0.0f, 1.0f) * 255.0f + 0.5f);
    stop.use_main = false;
    changed = true;
  }
  ImGui::SameLine();
  // The button greys out at two stops, so this row does not take a ramp below that.
  ImGui::BeginDisabled(working.stops.size() <= 2);
  // Deleting can move or remove the element `stop` refers to, so the reference must not be used
  // after this call.
  if (ImGui::Button((icon_label(icon::kTrash, gradient_panel_text("gradient_section.delete")) + "###delete_stop").c_str()))
    changed |= delete_stop(working.stops, selected).has_value();
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", gradient_panel_text("gradient_section.delete_stop.hover").c_str());
}

// `working` starts each frame as a copy of the shown ramp; presets, stop editor, stop rows and the
// reverse box write into it, and the action at the end carries the result. A new ramp control has
// to sit before that last line and raise `changed`, or its edit is lost with the copy.
void gradient_state_rows(UiContext& context, const AppearancePanelInput& in, const GradientPaint& shown,
                         bool stroke_targeted, bool any_selected, std::vector<AppAction>& actions) {
  ToolGradient working = shown.ramp;
  bool changed = false;
  gradient_type_row(static_cast<std::uint8_t>(shown.kind), actions);
  gradient_spread_row(static_cast<std::uint8_t>(shown.spread), actions);
  if (shown.kind == GradientPaintKind::Radial) gradient_highlight_row(shown.focal, actions);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  ImGui::TextDisabled("%s", gradient_panel_text("gradient_section.presets").c_str());
  static const std::vector<ToolGradient> kNoPresets;
  // Runs before the stop editor, so a preset clicked in this frame already shows in the bar below.
  gradient_presets_row(context, working, changed, in.presets ? *in.presets : kNoPresets, actions);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  shared_section_head(context, in.shared_gradients, &shown, stroke_targeted, any_selected, actions);
  const auto linked = std::find_if(in.shared_gradients.begin(), in.shared_gradients.end(),
                                   [&](const SharedGradientView& g) { return shown.link == g.id; });
  if (linked != in.shared_gradients.end()) {
    linked_gradient_name_row(*linked, actions);
    ImGui::TextDisabled("%s", gradient_panel_text("gradient.linked_note").c_str());
  }
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  const StopEditorResult bar = gradient_stop_editor(context, working.stops, kMainColourGrey);
  changed |= bar.changed;
  ImGui::TextDisabled("%s", gradient_panel_text("paint_editor.stops_note").c_str());
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  if (bar.selected < working.stops.size()) {
    selected_stop_row(working, bar.selected, changed);
    // The row above may just have deleted the selected stop. With index 2 of 3 stops deleted,
    // min(2, 1) = 1 moves these rows to the new last stop instead of reading past the end.
    changed |= stop_opacity_position_rows(context, working.stops, std::min(bar.selected, working.stops.size() - 1));
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  changed |= ImGui::Checkbox((gradient_panel_text("gradient_section.reverse") + "###reverse").c_str(), &working.reverse);
  if (changed) actions.push_back(make_action<ActionTag::SetGradientRamp>(RecordPayload::of(working)));
}

namespace {

// A solid targeted paint: what it is, a button that turns it into a gradient, the document's
// shared gradients to link instead, and where to retarget.
void solid_gradient_state(UiContext& context, const AppearancePanelInput& in, bool stroke_targeted, bool any_selected,
                          std::vector<AppAction>& actions) {
  ImGui::TextDisabled("%s", gradient_panel_text(stroke_targeted ? "gradient.solid_stroke" : "gradient.solid_fill").c_str());
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  if (ImGui::Button(icon_label(0xEB42, gradient_panel_text("gradient.apply")).c_str()))
    actions.push_back(make_action<ActionTag::ApplyGradient>());
  if (!in.shared_gradients.empty()) {
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    // Null stands for the shown paint, so no swatch is outlined and neither Unlink nor Share
    // appears.
    shared_section_head(context, in.shared_gradients, nullptr, stroke_targeted, any_selected, actions);
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  ImGui::TextDisabled("%s", gradient_panel_text("gradient.retarget").c_str());
}

}  // namespace

// Chooses the panel's state from the targeted row: nothing when there is no heading or the rows
// differ, a note when the row is missing, the ramp controls for a gradient, an offer to make one
// for a solid paint, and the general paint editor for the rest.
void gradient_panel(UiContext& context, const AppearancePanelInput& in, bool stroke_targeted,
                    std::vector<AppAction>& actions) {
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  const StackSummary* heading = appearance_panel_heading(in);
  if (heading == nullptr || heading->rows_differ) return;
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  const StackSummary& stack = *heading;
  // targeted_row_of reads the target from the input, so the argument is written into a copy and
  // `in` stays as it came.
  AppearancePanelInput target = in;
  target.stroke_targeted = stroke_targeted;
  const auto index = targeted_row_of(target, stack.rows);
  if (!index) {
    ImGui::TextWrapped("%s", gradient_panel_text(stroke_targeted ? "gradient.no_stroke" : "gradient.no_fill").c_str());
    return;
  }
  const VectorPaint& paint = stack.rows[*index].paint;
  if (const auto* gradient = std::get_if<GradientPaint>(&paint))
    return gradient_state_rows(context, in, *gradient, stroke_targeted, stack.objects > 0, actions);
  if (std::holds_alternative<SolidPaint>(paint))
    return solid_gradient_state(context, in, stroke_targeted, stack.objects > 0, actions);
  // A pattern or no paint: the row's paint editor, which can make it a gradient.
  ImGui::TextUnformatted(gradient_panel_text(stroke_targeted ? "appearance.stroke" : "appearance.fill").c_str());
  // The editor writes into a copy of the row, and an action is posted when edited_row_change finds
  // a change between that copy and the stack.
  AppearanceItem working = stack.rows[*index];
  paint_row_editor(context, working.paint, in.paint);
  if (auto change = edited_row_change(stack.rows, *index, working, stack.rows))
    actions.push_back(appearance_rows_action(std::move(*change)));
}

}  // namespace quoril
