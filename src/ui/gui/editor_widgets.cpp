/*
 * Builds its widgets from immediate-mode calls, so nothing is remembered between frames: the
 * caller passes in the current state and gets back a return value, a queued action or a changed
 * argument. Text shown comes from localisation keys looked up as it is drawn. The shortcut cell
 * works out its text first, apart from drawing, and then draws from that result. The colour row
 * edits the caller's override in place.
 */
#include "ui/gui/widgets.h"
#include "ui/gui/editor_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "ui/commands/localisation.h"

namespace quoril {

namespace {

struct LineEditMode {
  std::string_view name, hover;  // localisation keys
};
// Indexed by mode number, so the order is part of the meaning: 0 is move, 8 is connect.
constexpr std::array<LineEditMode, kLineEditModeCount> kLineEditModes{{
    {"line_edit.move", "line_edit.move.hover"},
    {"line_edit.add", "line_edit.add.hover"},
    {"line_edit.delete", "line_edit.delete.hover"},
    {"line_edit.width", "line_edit.width.hover"},
    {"line_edit.opacity", "line_edit.opacity.hover"},
    {"line_edit.split", "line_edit.split.hover"},
    {"line_edit.pinch", "line_edit.pinch.hover"},
    {"line_edit.simplify", "line_edit.simplify.hover"},
    {"line_edit.connect", "line_edit.connect.hover"},
}};

// The toolkit's style colours carry straight alpha, so the premultiplied fill is converted first.
ImVec4 to_imgui(Rgba8 premultiplied) { return ImGui::ColorConvertU32ToFloat4(straight_color(premultiplied)); }

}  // namespace

std::string_view line_edit_mode_name(std::uint8_t mode) {
  return mode < kLineEditModeCount ? tr(kLineEditModes[mode].name) : std::string_view{};
}

std::string_view line_edit_mode_hover(std::uint8_t mode) {
  return mode < kLineEditModeCount ? tr(kLineEditModes[mode].hover) : std::string_view{};
}

std::optional<std::uint8_t> line_edit_mode_picker(std::uint8_t current_mode) {
  std::optional<std::uint8_t> clicked;
  for (std::uint8_t mode = 0; mode < kLineEditModeCount; ++mode) {
    const std::string name(line_edit_mode_name(mode));
    if (ImGui::Selectable(name.c_str(), mode == current_mode)) clicked = mode;
    // Asks about the item drawn last, so it must directly follow the Selectable.
    if (ImGui::IsItemHovered()) {
      const std::string_view hover = line_edit_mode_hover(mode);
      ImGui::SetTooltip("%.*s", static_cast<int>(hover.size()), hover.data());
    }
  }
  return clicked;
}

ShortcutCellText shortcut_key_cell_text(const ShortcutCaptureState& state, const CommandId& row,
                                        std::string_view chord) {
  // Tested before the chord, so a captured row shows the prompt even if it already has one.
  if (state.target && *state.target == row) return {std::string(tr("dialog.shortcuts.press_key")), std::nullopt, true};
  if (chord.empty()) return {"-", std::nullopt, false};
  return {std::string(chord), std::string(chord), false};
}

bool shortcut_key_cell(const ShortcutCaptureState& state, const CommandId& row, std::string_view chord, float width,
                       std::vector<AppAction>& actions) {
  const ShortcutCellText cell = shortcut_key_cell_text(state, row, chord);
  if (cell.capturing) {
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui(state.highlight));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui(state.highlight));
  }
  // The label is the cell's text; the id is the command, so equal texts never share a state.
  const std::string label = cell.text + "###" + std::string(command_id_str(row));
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(width, ImGui::GetFrameHeight()));
  // Pops exactly the two colours pushed above, before the tooltip is drawn.
  if (cell.capturing) ImGui::PopStyleColor(2);
  if (cell.hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", cell.hover->c_str());
  if (clicked) actions.push_back(make_action<ActionTag::StartShortcutCapture>(row));
  return clicked;
}

// Turning off keeps the colour and clears only the flag. Comparing whole values means turning off
// an unset override answers false.
bool set_color_override_enabled(ColorOverride& o, bool enabled) {
  const ColorOverride before = o;
  if (enabled) {
    const Rgba8 text = theme_palette().text_color;
    o = ColorOverride{true, Rgb8{text.r, text.g, text.b}};
  } else {
    o.set = false;
  }
  return !(before == o);
}

void skin_color_override_row(ColorOverride& o, std::string_view label, std::string_view hover, bool& changed) {
  const std::string l(label);
  ImGui::PushID(l.c_str());
  // A copy, so the flag changes only through the setter, which also fills in the starting colour.
  bool on = o.set;
  if (ImGui::Checkbox(l.c_str(), &on)) {
    set_color_override_enabled(o, on);
    changed = true;
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(hover.size()), hover.data());
  // Read after the check box, so the colour button appears or goes in the same frame as the click.
  if (o.set) {
    ImGui::SameLine();
    float rgb[3] = {o.color[0] / 255.0f, o.color[1] / 255.0f, o.color[2] / 255.0f};
    if (ImGui::ColorEdit3("##color", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
      // Clamped, then rounded to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut to
      // 255.
      for (int i = 0; i < 3; ++i)
        o.color[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(std::clamp(rgb[i], 0.0f, 1.0f) * 255.0f + 0.5f);
      changed = true;
    }
  }
  ImGui::PopID();
}

}  // namespace quoril
