/*
 * Draws the fill row and the stroke row through one shared body; the two entry points at the end
 * differ only in the constant of name and action tags they pass. The body reads the state, lets
 * the widgets edit local copies and appends an action for each change. Nothing is kept here
 * between frames, so a row shows a new value only once the caller passes a state that holds it.
 */
#include "ui/vector/paint_rows.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "ui/color_panels/color_widgets.h"
#include "ui/commands/localisation.h"

#include "ui/gui/click_popups.h"
namespace quoril {

namespace {

// The name is also the ImGui ID scope of the row, so "##visible" and "##color" do not collide when
// both rows stand in one window.
struct PaintRowTags {
  const char* name;  // shown as it stands in every language
  ActionTag visible, color;
};
constexpr PaintRowTags kFillRow{"Fill", ActionTag::SetFillVisible, ActionTag::SetFillColor};
constexpr PaintRowTags kStrokeRow{"Stroke", ActionTag::SetStrokeVisible, ActionTag::SetStrokeColor};

void mixed_menu_body(const PaintRowState& state, const PaintRowTags& row, std::vector<AppAction>& actions) {
  Rgba8Bytes color = state.rgba;
  if (color_alpha_button("##mixed_color", color).changed)
    actions.push_back(AppAction{row.color, RecordPayload::of(std::array<std::uint8_t, 4>(color))});
}

void paint_row_body(const PaintRowState& state, const PaintRowTags& row, std::vector<AppAction>& actions) {
  ImGui::PushID(row.name);
  bool visible = state.visible;
  // Push and pop hang on the same flag, which does not change in between, so ImGui's item flag
  // stack stays balanced.
  if (state.mixed) ImGui::PushItemFlag(ImGuiItemFlags_MixedValue, true);
  const bool toggled = ImGui::Checkbox("##visible", &visible);
  if (state.mixed) ImGui::PopItemFlag();
  if (toggled) actions.push_back(AppAction{row.visible, ActionPayload(std::in_place_type<std::uint8_t>, std::uint8_t(visible))});
  // Has to stay ahead of the name: IsItemHovered asks about the last item drawn, here the
  // checkbox.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr_args("appearance.row.show", {{"name", row.name}}).c_str());
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(row.name);
  ImGui::SameLine();
  switch (paint_row_shows(state)) {
    case PaintRowShows::Mixed: {
      const std::string mixed(tr("appearance.mixed_value"));
      // Inside a menu the Mixed menu is a submenu entry; elsewhere a button opens it.
      if (ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_Popup) {
        if (ImGui::BeginMenu(mixed.c_str())) {
          mixed_menu_body(state, row, actions);
          ImGui::EndMenu();
        }
      } else {
        // BeginPopup runs in every frame, not just on the click, and needs the same name in the
        // same ID scope as the opening call. EndPopup belongs only to a BeginPopup that returned
        // true.
        open_popup_on_click(ImGui::Button((mixed + "##mixed").c_str()), "mixed_menu");
        if (ImGui::BeginPopup("mixed_menu")) {
          mixed_menu_body(state, row, actions);
          ImGui::EndPopup();
        }
      }
      break;
    }
    case PaintRowShows::Gradient: ImGui::TextUnformatted(std::string(tr("paint_row.gradient")).c_str()); break;
    case PaintRowShows::Pattern: ImGui::TextUnformatted(std::string(tr("paint_row.pattern")).c_str()); break;
    case PaintRowShows::Swatch: {
      Rgba8Bytes color = state.rgba;
      if (color_alpha_button("##color", color).changed)
        actions.push_back(AppAction{row.color, RecordPayload::of(std::array<std::uint8_t, 4>(color))});
      break;
    }
  }
  ImGui::PopID();
}

}  // namespace

// The order of the tests is the precedence: with gradient and pattern both set the row says
// Gradient, and a swatch is left for when no flag is set.
PaintRowShows paint_row_shows(const PaintRowState& state) {
  if (state.mixed) return PaintRowShows::Mixed;
  if (state.gradient) return PaintRowShows::Gradient;
  if (state.pattern) return PaintRowShows::Pattern;
  return PaintRowShows::Swatch;
}

void fill_row_contents(const PaintRowState& state, std::vector<AppAction>& actions) {
  paint_row_body(state, kFillRow, actions);
}

void stroke_row_contents(const PaintRowState& state, std::vector<AppAction>& actions) {
  paint_row_body(state, kStrokeRow, actions);
}

}  // namespace quoril
