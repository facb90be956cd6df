// The status bar along the bottom of the main window: the active tool, the status readout
// button with its menu, the artboard navigator of a document with artboards, the notes that
// show while their condition holds (saving or exporting, soft proof, a failed recovery backup,
// the status message, the updater), and the view controls centred on a given x, losing
// buttons as the room shrinks.
//
// The bar keeps no state; it reads its input each frame and appends actions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/commands/app_action.h"

namespace quoril {

class UiContext;

// Readout choice: 0 Dimensions, 1 Layer, 2 None.
struct StatusReadoutText {
  std::string text;   // the button's text, the caret included
  std::string hover;
};
// `elide` shortens the active layer's name to 120 points: (text, shortened).
StatusReadoutText status_readout_text(std::uint8_t readout, std::uint32_t width, std::uint32_t height,
                                      std::uint64_t layer_count, std::string_view active_name,
                                      const std::function<std::pair<std::string, bool>(std::string_view)>& elide);

// The view controls' switches: rotation group, Fit, 100%, rotate clockwise, reset rotation.
struct ViewControlsLayout {
  float slider_width = 56;
  bool rotation = true, fit = true, actual = true, rotate_cw = true, reset_rotation = true;
  bool operator==(const ViewControlsLayout&) const = default;
};
// The six layouts from the fullest to the barest.
ViewControlsLayout view_controls_layout(int n);
struct ViewControlsPlacement {
  ViewControlsLayout layout;
  float width = 0;  // the final width
  float left = 0;   // the left edge
};
// Picks the fullest layout whose measured width fits and spreads the spare width over the
// sliders; none when not even the zoom alone fits. `measure` gives a layout's width at a
// slider width of 56.
std::optional<ViewControlsPlacement> place_view_controls(float centre_x, float bar_left, float bar_right,
                                                         float cursor_x,
                                                         const std::function<float(const ViewControlsLayout&)>& measure);

struct StatusBarInput {
  std::string tool_text;            // the active tool: glyph, two spaces, name (the name alone with an icon)
  // Paints a tool that has no glyph into the square (x, y, side) before its name.
  std::function<void(float x, float y, float side)> tool_icon;
  std::uint8_t readout = 0;
  std::uint32_t canvas_width = 0, canvas_height = 0;
  std::uint64_t layer_count = 0;
  std::string active_layer_name;
  bool document_open = false;
  // The document's artboards to step through (previous, pick, next), while it has any and no
  // progress line shows.
  std::function<void()> artboard_navigator;
  bool saving = false;
  std::uint8_t export_state = 0;
  bool soft_proof = false;
  std::optional<std::string> backup_failure;
  std::string message_title;
  std::optional<std::string> message_detail;
  std::uint8_t message_level = 2;   // 0 information, 1 problem, 2 none
  std::uint8_t update_state = 0;    // 0 idle, 1-3 working, 4 available, 5 ready
  // Long work the window draws through: its line, the share done (0..1), and a Cancel button.
  struct Progress {
    std::string text;
    float done = 0;
    bool cancel = false;
  };
  std::optional<Progress> progress;
  float zoom = 1.0f;
  float rotation = 0.0f;
  float centre_x = 0;               // the x the view controls centre on (≤ 0: the bar's middle)
  std::string fit_chord, actual_chord;
};

// Draws the bar into the current toolkit window (the status strip).
void status_bar(UiContext& context, const StatusBarInput& in, std::vector<AppAction>& actions);

}  // namespace quoril
