/*
 * Draws the options row of the vector tools with Dear ImGui and turns clicks and drags into
 * AppActions appended to the caller's list; the bar state is only read. vector_tool_options asks
 * vector_rows_shown which parts the mode and fold leave, then draws the paint chips, the stroke
 * width, the path buttons with the Pencil settings, and the section that vector_section picks for
 * the tool. Values are taken from the state on each call, so an edit lasts only once its action
 * has changed that state. The exception is the scrub angle, which ImGui's storage keeps between
 * frames.
 */
#include "ui/tools/vector_tool_options.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ui/commands/app_action.h"
#include "ui/commands/localisation.h"
#include "ui/dock/panel_tab.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/icons.h"
#include "ui/gui/panel_rows.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

using T = ActionTag;

constexpr char32_t kOptionsGradientGlyph = 0xEB42;

// Returns an owned string, so c_str() on the temporary stays valid until the ImGui call it is
// passed to returns.
std::string options_text(const char* key) { return std::string(tr(key)); }

// Must directly follow the item it describes, because ImGui's hover test refers to the last item
// submitted. The text goes through "%s", so a percent sign in a translation is printed and not
// read as a format.
void options_tooltip(const std::string& s, bool when_disabled = false) {
  if (ImGui::IsItemHovered(when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0)) ImGui::SetTooltip("%s", s.c_str());
}

// A button with a tooltip while enabled and another while disabled.
bool button(const std::string& label, bool enabled, const std::string& tip, const std::string& disabled_tip = {}) {
  // Only the button itself is disabled. The tooltip comes after EndDisabled and asks for hover on
  // disabled items too, which ImGui otherwise reports as not hovered; without that the reason for
  // a disabled button would not appear.
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label.c_str());
  ImGui::EndDisabled();
  const std::string& shown = enabled ? tip : disabled_tip;
  if (!shown.empty()) options_tooltip(shown, true);
  return clicked && enabled;
}

// A menu button: its content in a popup, or a submenu when the rows stand in a menu.
template <class F>
void menu_button(const std::string& label, bool in_menu, F&& content) {
  // BeginMenu and BeginPopup follow the same rule: the matching End call is made only when Begin
  // returned true.
  if (in_menu) {
    if (ImGui::BeginMenu(label.c_str())) {
      content();
      ImGui::EndMenu();
    }
    return;
  }
  // The popup's id is built from the label, so two menu buttons in one ID scope need different
  // labels or they would share a popup.
  const std::string popup = "##menu_" + label;
  open_popup_on_click(ImGui::Button(label.c_str()), popup.c_str());
  // Under the button, not at the pointer, so the menu never covers the buttons beside it.
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y), ImGuiCond_Appearing);
  if (ImGui::BeginPopup(popup.c_str())) {
    content();
    ImGui::EndPopup();
  }
}

// A Pencil check box: a click asks for the other value, the setting changes when it runs.
void pencil_checkbox(const char* label, const char* hover, bool value, ActionTag tag, std::vector<AppAction>& actions) {
  // ImGui flips this local copy, not the setting. The action carries the opposite of the value
  // passed in, so a click on a ticked box sends 0 and on an empty one sends 1.
  bool shown = value;
  if (ImGui::Checkbox(options_text(label).c_str(), &shown))
    actions.push_back(AppAction{tag, ActionPayload(std::in_place_type<std::uint8_t>, std::uint8_t(!value))});
  options_tooltip(options_text(hover));
}

void show_panel(std::vector<AppAction>& actions, PanelTab tab) {
  actions.push_back(make_action<T::ShowPanel>(payload::U8x2{static_cast<std::uint8_t>(tab), 1}));
}

// The field shows a text made beforehand instead of letting ImGui format the number, so it can
// read as mixed while v still holds a width for a drag to start from.
void stroke_width_inline(const VectorToolBarState& s, std::vector<AppAction>& actions) {
  float v = s.stroke_width;
  const std::string shown = "W " + format_stroke_width(s.stroke_width_mixed, v) + options_text("tooloptions.px");
  // The value text is ours: "%" must not reach the format.
  std::string format;
  for (char c : shown) format += c == '%' ? std::string("%%") : std::string(1, c);
  // The width follows the text: its measured size, the frame padding on both sides and 8 more, so
  // a longer value widens the field and moves what stands after it.
  ImGui::SetNextItemWidth(ImGui::CalcTextSize(shown.c_str()).x + ImGui::GetStyle().FramePadding.x * 2 + 8);
  // An action is appended in each frame the value changes, so one drag can send many. AlwaysClamp
  // holds typed values to 0 to 4096 as well as dragged ones.
  if (ImGui::DragFloat("##stroke_width", &v, 0.1f, 0.0f, 4096.0f, format.c_str(), ImGuiSliderFlags_AlwaysClamp))
    actions.push_back(make_action<T::SetStrokeWidth>(v));
  options_tooltip(options_text("tooloptions.stroke_width_click_the_value_once_7197"));
}

void stroke_width_stacked(const VectorToolBarState& s, std::vector<AppAction>& actions) {
  ImGui::AlignTextToFramePadding();
  // Here the label says that the widths are mixed; the field beside it keeps showing a plain
  // number.
  ImGui::TextUnformatted(options_text(s.stroke_width_mixed ? "tooloptions.stroke_width_mixed" : "tooloptions.stroke_width").c_str());
  ImGui::SameLine();
  float v = s.stroke_width;
  ImGui::SetNextItemWidth(80);
  if (ImGui::DragFloat("##stroke_width_stacked", &v, 0.1f, 0.0f, 4096.0f, "%.1f px", ImGuiSliderFlags_AlwaysClamp))
    actions.push_back(make_action<T::SetStrokeWidth>(v));
}

void path_buttons(const VectorToolBarState& s, ToolId tool, std::vector<AppAction>& actions) {
  ImGui::BeginGroup();
  // One disabled block covers all the buttons, since finishing, closing and cancelling each need a
  // path in progress.
  ImGui::BeginDisabled(!s.path_in_progress);
  // Finish and Close path send the same action and differ only in its byte: 0 for Finish, 1 for
  // Close path.
  if (ImGui::Button(options_text("tooloptions.finish").c_str())) actions.push_back(make_action<T::FinishPath>(std::uint8_t{0}));
  if (has_close_path(tool)) {
    ImGui::SameLine();
    if (ImGui::Button(options_text("tooloptions.close_path").c_str())) actions.push_back(make_action<T::FinishPath>(std::uint8_t{1}));
  }
  ImGui::SameLine();
  if (ImGui::Button(options_text("tooloptions.cancel_path").c_str())) actions.push_back(make_action<T::CancelPath>());
  ImGui::EndDisabled();
  ImGui::EndGroup();
}

void nodes_menu_content(const VectorToolBarState& s, std::vector<AppAction>& actions) {
  static constexpr const char* kKinds[] = {"Corner", "Smooth", "Symmetric", "Auto"};
  // This block covers the four kinds and the break button, which need at least one selected
  // anchor. The two join buttons stand outside it with conditions of their own.
  ImGui::BeginDisabled(s.selected_anchor_count == 0);
  ImGui::BeginGroup();
  for (std::uint8_t k = 0; k < 4; ++k) {
    if (k > 0) ImGui::SameLine();
    // The explicit size keeps the four side by side, as ImGui would otherwise stretch a selectable
    // over the remaining width. A selection_anchor_kind outside 0 to 3 highlights none of them.
    if (ImGui::Selectable(kKinds[k], s.selection_anchor_kind == k, 0, ImGui::CalcTextSize(kKinds[k])))
      actions.push_back(make_action<T::VectorAnchorType>(k));
  }
  ImGui::SameLine();
  if (ImGui::Button(options_text("tooloptions.break_at_selected_anchors").c_str())) actions.push_back(make_action<T::VectorBreakAnchors>());
  ImGui::EndGroup();
  ImGui::EndDisabled();
  // Exactly two anchors are required, so a selection of one or three disables the button and shows
  // the second tooltip. Joining paths, below, does not depend on the anchor count.
  if (button(options_text("tooloptions.join_selected_endpoints"), s.selected_anchor_count == 2,
             options_text("tooloptions.connect_the_two_selected_end_anchors_7f3b"), options_text("tooloptions.select_exactly_two_end_anchors")))
    actions.push_back(make_action<T::VectorJoinAnchors>());
  if (ImGui::Button(options_text("tooloptions.join_selected_paths").c_str())) actions.push_back(make_action<T::VectorJoin>());
}

// The Transform and Align menus. Their rows act on selected objects; documents hold no vector
// objects yet, so with no selection each says what it needs.
void scale_strokes_checkbox(const VectorToolBarState& s, std::vector<AppAction>& actions) {
  pencil_checkbox("tooloptions.scale_strokes", "tooloptions.scale_strokes.hover", s.scale_strokes,
                  ActionTag::SetScaleStrokes, actions);
}

void rotate_shear_rows(std::vector<AppAction>& actions) {
  ImGui::Separator();
  // Both rows are given the wider of the two labels, so their fields line up in any language.
  const float label_width = std::max(ImGui::CalcTextSize(options_text("tooloptions.rotate").c_str()).x,
                                     ImGui::CalcTextSize(options_text("tooloptions.shear").c_str()).x);
  // The numbers 4 and 5 are the kinds that scrub_angle_row puts in its preview payload to tell the
  // two rows apart. Rotation runs from -360 to 360 degrees, shear from -85 to 85.
  scrub_angle_row("tooloptions.rotate", "tooloptions.rotate.hover", 4, 360.0f, label_width, actions);
  scrub_angle_row("tooloptions.shear", "tooloptions.shear.hover", 5, 85.0f, label_width, actions);
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 260);
  ImGui::TextDisabled("%s", options_text("tooloptions.rotate_shear.note").c_str());
  ImGui::PopTextWrapPos();
}

// Shows one of three contents: the hint when there is no selection rectangle, the caller's
// transform_rows when set, or else the local Scale strokes, Rotate and Shear rows.
void transform_menu_content(const VectorToolBarState& s, std::vector<AppAction>& actions) {
  ImGui::Dummy(ImVec2(0, 6));
  if (const auto hint = object_menu_hint(s, ObjectMenu::Transform)) {
    ImGui::TextUnformatted(hint->c_str());
    return;
  }
  // The object panels' Transform rows carry their own Scale strokes and Rotate and Shear.
  if (s.transform_rows) {
    s.transform_rows(actions);
    return;
  }
  scale_strokes_checkbox(s, actions);
  rotate_shear_rows(actions);
}

// The hint takes precedence over the caller's align_rows; with neither, the menu holds only the
// spacing.
void align_menu_content(const VectorToolBarState& s, std::vector<AppAction>& actions) {
  ImGui::Dummy(ImVec2(0, 6));
  if (const auto hint = object_menu_hint(s, ObjectMenu::Align)) ImGui::TextUnformatted(hint->c_str());
  else if (s.align_rows) s.align_rows(actions);
}

// Draws the controls of one section on the current line. in_menu is passed on to menu_button,
// which then makes submenus instead of buttons with popups.
void section(const VectorToolBarState& s, VectorSection which, bool in_menu, std::vector<AppAction>& actions) {
  switch (which) {
    case VectorSection::None: return;
    case VectorSection::Anchor:
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(
          tr_args("tooloptions.value_anchors", {TrArg{"value", std::to_string(s.selected_anchor_count)}}).c_str());
      ImGui::SameLine();
      menu_button(options_text("tooloptions.nodes"), in_menu, [&] { nodes_menu_content(s, actions); });
      return;
    case VectorSection::Object: {
      // Without a selection rectangle only the size text is left out; the menus stay, and the
      // Transform menu explains what it needs.
      if (s.selection_rect) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(selection_size_text(*s.selection_rect).c_str());
        ImGui::SameLine();
      }
      menu_button(options_text("tooloptions.transform"), in_menu, [&] { transform_menu_content(s, actions); });
      ImGui::SameLine();
      menu_button(options_text("tooloptions.align"), in_menu, [&] { align_menu_content(s, actions); });
      ImGui::SameLine();
      // One optional decides both whether Group is enabled and what its disabled tooltip says, so
      // the two cannot disagree.
      const auto why = group_disabled_reason(s);
      if (button(options_text("tooloptions.group"), !why, options_text("tooloptions.group_the_selected_objects"), why.value_or("")))
        actions.push_back(make_action<T::VectorGroup>());
      return;
    }
    case VectorSection::Type: {
      // The choices re-apply even when already chosen; Done and Cancel stand only while a
      // text is open for typing; the style controls only while a text object is selected.
      if (ImGui::Selectable(options_text("tooloptions.point_text").c_str(), !s.area_text, 0,
                            ImGui::CalcTextSize(options_text("tooloptions.point_text").c_str())))
        actions.push_back(make_action<T::VectorAreaText>(std::uint8_t{0}));
      ImGui::SameLine();
      if (ImGui::Selectable(options_text("tooloptions.area_text").c_str(), s.area_text, 0,
                            ImGui::CalcTextSize(options_text("tooloptions.area_text").c_str())))
        actions.push_back(make_action<T::VectorAreaText>(std::uint8_t{1}));
      ImGui::SameLine();
      if (button(options_text("tooloptions.on_path"), true, options_text("tooloptions.select_one_path_optionally_with_one_865d")))
        actions.push_back(make_action<T::VectorPathText>());
      // Dummy reserves a strip one pixel wide and one frame high, and the line is drawn over it at
      // x + 0.5, the middle of that pixel. A draw-list line takes no layout space by itself, so
      // without the Dummy the next control would not be moved along.
      const auto separator = [] {
        ImGui::SameLine();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float h = ImGui::GetFrameHeight();
        ImGui::Dummy(ImVec2(1.0f, h));
        ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x + 0.5f, at.y), ImVec2(at.x + 0.5f, at.y + h),
                                            ImGui::GetColorU32(ImGuiCol_Border), 1.0f);
        ImGui::SameLine();
      };
      if (s.text_edit_open) {
        separator();
        if (button(options_text("tooloptions.done"), true, options_text("tooloptions.finish_editing_the_text_ctrl_enter")))
          actions.push_back(make_action<T::CommitTextEdit>());
        ImGui::SameLine();
        if (button(options_text("tooloptions.cancel"), true, options_text("tooloptions.discard_the_edit_esc")))
          actions.push_back(make_action<T::CancelTextEdit>());
      }
      if (s.text_style_rows) {
        separator();
        s.text_style_rows(actions);
      }
      return;
    }
    case VectorSection::Gradient:
      if (button(icon_label(kOptionsGradientGlyph, tr("tooloptions.gradient_panel")), true,
                 options_text("tooloptions.edit_the_targeted_gradient_s_stops_43e1")))
        show_panel(actions, PanelTab::GGradient);
      return;
    case VectorSection::StylePicker: {
      // What a press samples: the rendered colour, or an object's fill, stroke or whole style.
      static constexpr const char* kModes[] = {"tooloptions.style_picker.rendered", "tooloptions.style_picker.fill",
                                               "tooloptions.style_picker.stroke", "tooloptions.style_picker.whole"};
      // Keeps the index inside kModes: a stored mode of 7 shows entry 3 instead of reading past
      // the array.
      const std::size_t shown = std::min<std::size_t>(s.style_picker_mode, 3);
      ImGui::SetNextItemWidth(150.0f);
      if (begin_click_combo("##style_picker_mode", options_text(kModes[shown]).c_str())) {
        // Choosing the entry already shown appends no action.
        for (std::size_t i = 0; i < 4; ++i)
          if (ImGui::Selectable(options_text(kModes[i]).c_str(), i == shown) && i != shown)
            actions.push_back(make_action<T::SetStylePickerMode>(static_cast<std::uint8_t>(i)));
        ImGui::EndCombo();
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", options_text("tooloptions.style_picker.hover").c_str());
      return;
    }
    case VectorSection::Artboard:
      // With no active artboard, only the button that opens the artboards panel is drawn.
      if (s.active_artboard) {
        const ArtboardView& a = *s.active_artboard;
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(options_text("tooloptions.name").c_str());
        ImGui::SameLine();
        char name[256];
        // At most 255 bytes are copied, which leaves room for the terminator that
        // std::string::copy does not write. A 300-byte name therefore shows its first 255 bytes.
        const std::size_t n = std::min(a.name.size(), sizeof name - 1);
        a.name.copy(name, n);
        name[n] = '\0';
        ImGui::SetNextItemWidth(120);
        if (ImGui::InputText("##artboard_name", name, sizeof name)) {
          const std::string typed(name);
          // A name made up only of blanks sends nothing, so the artboard keeps its last name while
          // the field is being emptied. Other names are sent exactly as typed, outer spaces
          // included.
          if (typed.find_first_not_of(" \t\r\n") != std::string::npos)
            actions.push_back(AppAction{T::EditArtboards,
                                        RecordPayload::of(ArtboardEdit{ArtboardEdit::Kind::Name, a.id, typed, a.rect})});
        }
        // The rectangle holds left, top, right and bottom, so the sizes are differences. The
        // fields edit these local copies through the pointers in the loop.
        float w = a.rect[2] - a.rect[0], h = a.rect[3] - a.rect[1];
        bool changed = false;
        for (auto [label, value] : {std::pair{"W", &w}, std::pair{"H", &h}}) {
          ImGui::SameLine();
          ImGui::AlignTextToFramePadding();
          ImGui::TextUnformatted(label);
          ImGui::SameLine();
          ImGui::SetNextItemWidth(70);
          // Both fields use the id "##size", so the pushed label is what keeps W and H apart for
          // ImGui.
          ImGui::PushID(label);
          // |= evaluates its right side even when changed is already true. A short-circuiting ||
          // would leave out the H field in a frame where W changed.
          changed |= ImGui::DragFloat("##size", value, 1.0f, 1.0f, 100000.0f, "%.1f px", ImGuiSliderFlags_AlwaysClamp);
          ImGui::PopID();
        }
        // One Size edit carries both dimensions, so a change to W sends the present H along with
        // it.
        if (changed)
          actions.push_back(AppAction{T::EditArtboards, RecordPayload::of(ArtboardEdit{ArtboardEdit::Kind::Size, a.id, a.name,
                                                                                        artboard_resized(a.rect, w, h)})});
        ImGui::SameLine();
        if (button(options_text("tooloptions.delete"), true, options_text("tooloptions.remove_the_active_artboard_the_artwork_ee14")))
          actions.push_back(AppAction{T::EditArtboards, RecordPayload::of(ArtboardEdit{ArtboardEdit::Kind::Remove, a.id, {}, {}})});
        ImGui::SameLine();
      }
      if (button(options_text("tooloptions.artboards_panel"), true, options_text("tooloptions.artboards_and_export_sets")))
        show_panel(actions, PanelTab::GArtboards);
      return;
  }
}

}  // namespace

// The angle reached in this drag lives in the toolkit's memory for the row.
void scrub_angle_row(const char* label_key, const char* hover_key, std::uint32_t kind, float limit, float label_width,
                     std::vector<AppAction>& actions) {
  // The pushed key scopes both the stored angle and the field's id, so rows with different label
  // keys keep separate angles.
  ImGui::PushID(label_key);
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID("##scrub_angle");
  float angle = memory->GetFloat(key, 0.0f);
  ImGui::AlignTextToFramePadding();
  const std::string label = options_text(label_key);
  ImGui::TextUnformatted(label.c_str());
  ImGui::SameLine(0, 0);
  // Pads the label up to label_width plus a gap of 8: with a width of 40 and a label of 30, the
  // Dummy is 18 wide. A label wider than label_width gets just the gap, not a negative size.
  ImGui::Dummy(ImVec2(std::max(label_width - ImGui::CalcTextSize(label.c_str()).x, 0.0f) + 8, 0));
  ImGui::SameLine(0, 0);
  ImGui::SetNextItemWidth(110);
  // The preview carries the whole angle reached since the drag began, not the step since the last
  // frame: moving from 10 to 10.5 sends 10.5.
  if (ImGui::DragFloat("##scrub_angle", &angle, 0.5f, -limit, limit, "%.1f\u00B0", ImGuiSliderFlags_AlwaysClamp))
    actions.push_back(AppAction{T::PreviewObjectTransform,
                                ActionPayload(std::in_place_type<payload::U32F32>, payload::U32F32{kind, angle})});
  options_tooltip(options_text(hover_key), true);
  // The apply action carries no angle of its own, so it must come after the previews; a change
  // made in this same frame has already been pushed above. A drag that ends back at 0 sends no
  // apply. The angle is then cleared so that the next drag starts from 0.
  if (ImGui::IsItemDeactivated()) {
    if (angle != 0.0f) actions.push_back(make_action<T::ApplyObjectTransform>());
    angle = 0.0f;
  }
  memory->SetFloat(key, angle);
  ImGui::PopID();
}


// Relies on the vector tools' ids forming one run from 36 to 62, both included; a vector tool
// numbered outside it would not be recognised here.
bool is_vector_tool(ToolId tool) { return tool >= 36 && tool <= 62; }

// Overflow ignores the fold and sets all four flags. Inline sets all four at fold 0 and two at
// fold 1, and from fold 2 on returns the default record, as Measure does. The last return serves a
// mode that matches no case.
VectorRowsShown vector_rows_shown(RenderMode mode, std::uint8_t fold) {
  switch (mode) {
    case RenderMode::Measure: return {};
    case RenderMode::Overflow: return {true, true, true, true};
    case RenderMode::Inline:
      if (fold == 0) return {true, true, true, true};
      if (fold == 1) return {true, false, true, false};
      return {};
  }
  return {};
}

// A tool not listed here has no section, and vector_tool_options then draws nothing for it in that
// place.
VectorSection vector_section(ToolId tool) {
  using namespace tool;
  switch (tool) {
    case kDirectSelect:
    case kScissors:
    case kJoin: return VectorSection::Anchor;
    case kGraphicSelect:
    case kPathfinder: return VectorSection::Object;
    case kGraphicGradient: return VectorSection::Gradient;
    case kGraphicStylePicker: return VectorSection::StylePicker;
    case kArtboard: return VectorSection::Artboard;
    case kGraphicType: return VectorSection::Type;
    default: return VectorSection::None;
  }
}

bool has_path_buttons(ToolId tool) {
  return tool == tool::kPen || tool == tool::kGraphicBrush || tool == tool::kPencil || tool == tool::kCurvature;
}
// These tools are also in has_path_buttons, and they have to be: path_buttons is drawn only for
// tools that pass that test, so a tool listed here alone would get no Close path button.
bool has_close_path(ToolId tool) { return tool == tool::kPen || tool == tool::kCurvature; }

// Rounds to one decimal and drops a trailing ".0": 12 gives "12", 2.5 stays "2.5", and 0.04 is
// rounded to "0.0" and shown as "0". When mixed is set the value is ignored.
std::string format_stroke_width(bool mixed, float value) {
  if (mixed) return std::string(tr("tooloptions.mixed"));
  std::string s = fmt::format("{:.1f}", value);
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

// Takes left, top, right and bottom and rounds to whole pixels: (10, 20, 110.4, 70) reads "100 ×
// 50 px".
std::string selection_size_text(const std::array<float, 4>& r) {
  return fmt::format("{:.0f} × {:.0f} px", r[2] - r[0], r[3] - r[1]);
}

// The two menus test different fields: Transform needs a selection rectangle, Align a selected
// object count above 0. An empty result means the menu's rows can be shown.
std::optional<std::string> object_menu_hint(const VectorToolBarState& s, ObjectMenu menu) {
  if (menu == ObjectMenu::Transform) {
    if (!s.selection_rect) return std::string(tr("vpanel.transform.none"));
  } else if (s.selected_object_count == 0) {
    return std::string(tr("vpanel.align.none"));
  }
  return std::nullopt;
}

// The document is checked first, so with none open the reason given is that and not the object
// count. An empty result means Group is enabled.
std::optional<std::string> group_disabled_reason(const VectorToolBarState& s) {
  if (!s.document_open) return std::string(tr("cmd.reason.no_doc"));
  if (s.selected_object_count < 2) return std::string(tr("vector.reason.two_or_more"));
  return std::nullopt;
}

// Keeps the top left corner and moves the other two edges: (10, 20, 110, 70) with width 200 and
// height 0.5 becomes (10, 20, 210, 21). Finiteness is tested first because std::clamp would let a
// NaN through; such a size becomes 1.
std::array<float, 4> artboard_resized(const std::array<float, 4>& r, float width, float height) {
  auto clamp = [](float v) { return std::isfinite(v) ? std::clamp(v, 1.0f, 100000.0f) : 1.0f; };
  return {r[0], r[1], r[0] + clamp(width), r[1] + clamp(height)};
}

void vector_tool_options(UiContext& ui, const VectorToolBarState& s, ToolId tool, RenderMode mode, std::uint8_t fold,
                         std::uint8_t& deepest, std::vector<AppAction>& actions) {
  // The caller's value is only raised, so 0 becomes 1 and 3 stays 3. Fold 1 is the last one for
  // which vector_rows_shown still sets flags, so a new fold level there needs this number changed
  // too.
  deepest = std::max<std::uint8_t>(deepest, 1);
  const VectorRowsShown shown = vector_rows_shown(mode, fold);
  const bool stacked = mode == RenderMode::Overflow;
  ImGui::PushID("vector_tool_options");
  bool any = false;
  // Inline, each row continues the bar's line; stacked, each stands on a line of its own.
  auto next = [&] {
    // next() belongs directly before a row that is really drawn. The first row gets no SameLine,
    // which leaves its place to the caller.
    if (any && !stacked) ImGui::SameLine();
    any = true;
  };
  if (shown.chips) {
    next();
    paint_target_chips(ui, s.chips, actions);
  }
  if (shown.stroke_width) {
    next();
    if (stacked) {
      stroke_width_stacked(s, actions);
    } else {
      stroke_width_inline(s, actions);
    }
  }
  if (shown.path_buttons && has_path_buttons(tool)) {
    next();
    path_buttons(s, tool, actions);
  }
  // The Pencil's settings share the path_buttons flag, so they come and go with the Finish and
  // Cancel buttons when the bar folds.
  if (shown.path_buttons && tool == tool::kPencil) {
    next();
    pencil_checkbox("tooloptions.fill_new_pencil_strokes", "tooloptions.give_each_stroke_the_current_fill_1aac",
                    s.fill_new_pencil_strokes, ActionTag::SetFillNewPencilStrokes, actions);
    next();
    pencil_checkbox("tooloptions.reshape_selected_paths", "tooloptions.a_stroke_that_starts_and_ends_c3f7",
                    s.reshape_selected_paths, ActionTag::SetReshapeSelectedPaths, actions);
    next();
    path_close_distance_row(s.path_close_distance, actions);
  }
  // The None test comes before next(), as an empty section would otherwise leave a SameLine with
  // nothing after it.
  if (shown.section && vector_section(tool) != VectorSection::None) {
    next();
    section(s, vector_section(tool), stacked, actions);
  }
  ImGui::PopID();
}

}  // namespace quoril
