// The pointer feedback over the canvas: which pointer positions need a redraw (a hover tool's
// preview or the brush outline moved) and the brush outline's size on screen. Pure values:
// the App feeds the pointer and the tool state and draws what comes back.
#pragma once

#include "common/pressure_curve.h"
#include "common/rgb8.h"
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

// The stabiliser's string: the line from where a smoothed stroke has painted up to (its lagging
// point) to the pointer, so the artist sees how far the brush trails. Window points.
struct StabilizerString {
  std::array<float, 2> from{}, to{};
  float width = 0;
  Rgb8 color{};
  bool operator==(const StabilizerString&) const = default;
};

struct StabilizerStringInput {
  ToolId tool = tool::kBrush;
  bool stroke_erases = false;
  std::optional<HoverPoint> lagging_point;  // window point; none before the stroke has one
  bool cursor_shown = false;
  HoverPoint pointer{};  // where the brush outline stands
  float zoom = 1;        // window pixels per canvas pixel at the lagging point
  // The brush in use: its size (canvas pixels, or window pixels when `size_on_screen`), its
  // Stabilizer amount (0..1) and whether it smudges or blurs instead of painting.
  float size = 0;
  bool size_on_screen = false;
  float stabilizer = 0;
  bool smudges = false, blurs = false;
  Rgb8 color{};  // the main colour
};

// The string of a painting stroke that does not erase, while the outline shows and the brush
// has a Stabilizer of at least 0.1; only between max(brush size, 10) window pixels from the
// lagging point and 325 x Stabilizer² (2.5 x zoom x 130 x Stabilizer² / zoom) beyond it.
// Width 0.4 x brush size, kept within 1.5..5 window pixels.
std::optional<StabilizerString> stabilizer_string(const StabilizerStringInput& in);

}  // namespace quoril
