// The pointer feedback over the canvas: which pointer positions need a redraw (a hover tool's
// preview or the brush outline moved) and the brush outline's size on screen. Pure values:
// the App feeds the pointer and the tool state and draws what comes back.
#pragma once

#include "common/pressure_curve.h"
#include "tools/tool_id.h"

#include <array>
#include <optional>

namespace quoril {

struct Dynamics;

using HoverPoint = std::array<double, 2>;

struct PointerHover {
  std::optional<bool> pressed;  // the button state at the last event; none after the pointer left
  std::optional<HoverPoint> sample, previous_sample;  // the last two distinct positions
  std::optional<HoverPoint> hover_point;              // the last position hover tools saw
  bool cursor_shown = false;
  HoverPoint cursor_point{};  // where the brush outline was last drawn
};

// Tools whose hover preview follows the pointer (handles light up under it).
bool tool_draws_hover_feedback(ToolId tool);
// Tools that show the brush outline instead of the system pointer.
bool tool_shows_brush_cursor(ToolId tool);

// Records a pointer position; true when something drawn changed and the window needs a frame.
// `cursor_wanted`: the brush outline is switched on, a document is open and the tool shows it.
// Positions compare exactly, so a NaN position always counts as moved.
bool update_pointer_hover(PointerHover& h, bool pressed, HoverPoint at, ToolId tool, bool cursor_wanted);

// Forgets the pointer when it leaves the bare canvas; true when a hover point or the outline
// was drawn and must go.
bool clear_pointer_hover(PointerHover& h);

// The share of the brush size left at `pressure` when size follows pressure:
// m + (1 - m) x curve(pressure), m the minimum share clamped to 0..1; 1 otherwise.
float pressure_size_factor(const Dynamics& size_dynamics, float pressure);

// The outline's radius in window pixels for a brush `size` across in canvas pixels at `zoom`
// window pixels per canvas pixel (a size given in screen pixels passes zoom 1): at least 1.
float brush_cursor_radius(float size, float zoom);

}  // namespace quoril
