// The gradient bar of every gradient editor: the gradient over a checkerboard, a triangle
// marker per stop under it; a click on a marker selects the stop, a drag moves it between
// its neighbours, a click elsewhere on the bar adds a stop there. The list keeps its order
// (the editor never sorts): new stops go in place and a dragged stop never passes another.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "common/tool_gradient.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

class UiContext;

struct GradientBar {
  float left = 0, right = 0, top = 0, bottom = 0;
};
// The bar inside the editor's w x 36 rectangle: 7 points in from the left, `right_inset` in
// from the right, 22 points high.
GradientBar gradient_bar(UiRect allocated, float right_inset);
float stop_marker_x(const GradientBar& bar, float pos);
// The position under a pointer x, 0..1.
float bar_position(const GradientBar& bar, float x);

// The stop whose marker is nearest to x within 7 points (the lower index on a tie).
std::optional<std::size_t> stop_at(const std::vector<ToolGradientStop>& stops, const GradientBar& bar, float x);
// Inserts a stop at t coloured as the gradient there (white standing for the main colour),
// after every stop at or before t; none at 16 stops.
std::optional<std::size_t> insert_stop_at(std::vector<ToolGradientStop>& stops, float t);
// Moves stop i to t kept between its neighbours; true when the position changed.
bool move_stop_to(std::vector<ToolGradientStop>& stops, std::size_t i, float t);

struct StopEditorResult {
  bool changed = false;
  std::size_t selected = 0;  // the stored selection clamped to the last stop
};
StopEditorResult gradient_stop_editor(UiContext& context, std::vector<ToolGradientStop>& stops, Rgb8 main);

}  // namespace quoril
