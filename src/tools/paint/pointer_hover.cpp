/*
 * Tracks the pointer between samples and reports when the hover feedback or brush cursor needs
 * redrawing, and computes the cursor's size and the stabilizer's string. The hover state remembers
 * what was last shown, so an unchanged sample asks for no redraw.
 */
#include "tools/paint/pointer_hover.h"

#include "brush/brush_preset.h"

#include <algorithm>
#include <cmath>

namespace quoril {

bool tool_draws_hover_feedback(ToolId tool) {
  switch (tool) {
    case tool::kTransform:
    case tool::kLayerMove:
    case tool::kMesh:
    case tool::kOperate:
    case tool::kPen:
    case tool::kDirectSelect:
    case tool::kGraphicSelect: return true;
    default: return false;
  }
}

bool tool_shows_brush_cursor(ToolId tool) {
  switch (tool) {
    case tool::kBrush:
    case tool::kInkPen:
    case tool::kRasterPencil:
    case tool::kAirbrush:
    case tool::kEraser:
    case tool::kSmudge:
    case tool::kBlur:
    case tool::kLiquefy: return true;
    default: return false;
  }
}

bool update_pointer_hover(PointerHover& h, bool pressed, HoverPoint at, ToolId tool, bool cursor_wanted) {
  // A press or release drops the current sample, so the previous one becomes empty below and no
  // pair spans the change.
  if (!h.pressed || *h.pressed != pressed) {
    h.sample.reset();
    h.pressed = pressed;
  }
  // A repeated position is ignored, which keeps the previous sample a different point.
  if (!h.sample || *h.sample != at) {
    h.previous_sample = h.sample;
    h.sample = at;
  }
  bool redraw = false;
  if (!h.hover_point || *h.hover_point != at) {
    h.hover_point = at;
    redraw = tool_draws_hover_feedback(tool);
  }
  const bool shown = cursor_wanted && tool_shows_brush_cursor(tool);
  // A shown cursor redraws when it moves or must hide; a hidden one only when it must appear.
  if (h.cursor_shown ? !(shown && h.cursor_point == at) : shown) {
    h.cursor_shown = shown;
    h.cursor_point = at;
    redraw = true;
  }
  return redraw;
}

bool clear_pointer_hover(PointerHover& h) {
  h.sample.reset();
  h.previous_sample.reset();
  h.pressed.reset();
  if (!h.hover_point && !h.cursor_shown) return false;
  h.hover_point.reset();
  h.cursor_shown = false;
  return true;
}

float pressure_size_factor(const Dynamics& size_dynamics, float pressure) {
  if (!size_dynamics.enabled) return 1.0f;
  const float m = std::isfinite(size_dynamics.minimum) ? std::clamp(size_dynamics.minimum, 0.0f, 1.0f) : 0.0f;
  const float p = std::isfinite(pressure) ? std::clamp(pressure, 0.0f, 1.0f) : 1.0f;
  // A minimum of 0.2 and a curve value of 0.5 give 0.2 + 0.8 x 0.5 = 0.6. Non-finite pressure
  // counts as full.
  return m + (1.0f - m) * eval_pressure_curve(size_dynamics.curve, p);
}

float brush_cursor_radius(float size, float zoom) {
  const float r = std::max(size, 0.0f) * 0.5f * zoom;
  return std::isfinite(r) ? std::max(r, 1.0f) : 1.0f;
}

std::optional<StabilizerString> stabilizer_string(const StabilizerStringInput& in) {
  const bool brush_tool = in.tool == tool::kBrush || in.tool == tool::kInkPen || in.tool == tool::kRasterPencil ||
                          in.tool == tool::kAirbrush;
  if (!brush_tool || in.stroke_erases || !in.lagging_point || !in.cursor_shown) return std::nullopt;
  // The negated comparison also turns away NaN.
  if (!(in.stabilizer >= 0.1f) || in.smudges || in.blurs) return std::nullopt;
  const double z = in.zoom;
  const double ex = (*in.lagging_point)[0], ey = (*in.lagging_point)[1];
  const double length = std::hypot(in.pointer[0] - ex, in.pointer[1] - ey);
  const double size = in.size_on_screen ? in.size : in.size * z;
  const double z_for_reach = std::isfinite(z) && z > 0 ? z : 1.0;
  const double a = in.stabilizer;
  // For a positive zoom the two zoom factors cancel, so the reach is in screen units: a stabilizer
  // of 0.5 gives 2.5 x 32.5 = 81.25. A string shorter than the brush, or than 10, is not drawn.
  const double reach = 2.5 * z * std::max(130.0 * a * a / z_for_reach, 0.0);
  if (!(length >= std::max(size, 10.0) && length <= reach)) return std::nullopt;
  StabilizerString s;
  s.from = {static_cast<float>(ex), static_cast<float>(ey)};
  s.to = {static_cast<float>(in.pointer[0]), static_cast<float>(in.pointer[1])};
  s.width = static_cast<float>(std::min(std::max(0.4 * size, 1.5), 5.0));
  s.color = in.color;
  return s;
}

}  // namespace quoril
