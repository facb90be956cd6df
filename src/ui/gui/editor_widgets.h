// Small editor widgets other panels and dialogs embed: the line-edit mode picker, the key
// cell of the keyboard shortcuts editor, the tonal-range row of the colour balance editor and
// the colour override row of the theme (skin) editor. Each is drawn once per frame by its
// caller inside the current toolkit window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/rgb8.h"
#include "ui/commands/app_action.h"
#include "ui/gui/palette.h"

namespace quoril {

class UiContext;

// The line-edit tool's modes 0 to 8: fixed English names and hover texts.
inline constexpr std::uint8_t kLineEditModeCount = 9;
std::string_view line_edit_mode_name(std::uint8_t mode);
std::string_view line_edit_mode_hover(std::uint8_t mode);

// Nine selectable buttons, the current mode's shown selected. Answers the mode clicked in
// this frame (also the current one); the caller sends it as the tool's new mode.
std::optional<std::uint8_t> line_edit_mode_picker(std::uint8_t current_mode);

// What the shortcuts editor tells its key cells.
struct ShortcutCaptureState {
  std::optional<CommandId> target;  // the command waiting for its next chord
  Rgba8 highlight;                  // the capturing cell's fill
};

// The text and hover text of a key cell: "Press a key…" while the row is being captured,
// else the chord ("-" without one, and then no hover text).
struct ShortcutCellText {
  std::string text;
  std::optional<std::string> hover;
  bool capturing = false;
  bool operator==(const ShortcutCellText&) const = default;
};
ShortcutCellText shortcut_key_cell_text(const ShortcutCaptureState& state, const CommandId& row,
                                        std::string_view chord);

// One button of the given width and the standard control height; a click queues
// StartShortcutCapture with the row's command. True when clicked.
bool shortcut_key_cell(const ShortcutCaptureState& state, const CommandId& row, std::string_view chord, float width,
                       std::vector<AppAction>& actions);

// A theme colour the user may pick or leave to the theme.
struct ColorOverride {
  bool set = false;
  Rgb8 color{};
  bool operator==(const ColorOverride&) const = default;
};
// Turning an override on starts it from the default palette's text colour (232, 235, 242),
// whatever was picked before; turning it off unsets it. True when the state changed.
bool set_color_override_enabled(ColorOverride& override_color, bool enabled);

// A check box with the label and hover text bound to the override's flag, then (while set)
// an RGB colour button. Any change sets `changed`.
void skin_color_override_row(ColorOverride& override_color, std::string_view label, std::string_view hover,
                             bool& changed);

}  // namespace quoril
