// The Navigator and Stats panel tabs. The Navigator shows the whole canvas as a picture with
// the part the view shows outlined on it: a press or drag on the picture centres the view
// there, and a zoom row below it zooms. Stats shows the drawing time and a few counts. Both
// are stateless: they draw what they are given each frame and report what the user did.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/dialogs/timelapse_stats.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

class UiContext;

struct NavigatorInput {
  // The canvas picture as the toolkit draws it, and the canvas size it stands for (pixels).
  void* picture = nullptr;
  std::uint32_t canvas_width = 0, canvas_height = 0;
  // The view's corners in canvas pixels (top-left, top-right, bottom-right, bottom-left).
  std::optional<std::array<UiPoint, 4>> visible;
  float magnification = 1.0f;  // screen pixels per canvas pixel
};

// The picture's size in points for the available width: the width filled unless that makes
// it taller than 260 points; 1 x 1 when there is nothing to fit.
UiPoint navigator_picture_size(float available_width, std::uint32_t canvas_width, std::uint32_t canvas_height);
// The canvas point under a pointer on the picture, clamped to the canvas.
UiPoint navigator_canvas_point(UiPoint pointer, const UiRect& picture, std::uint32_t canvas_width,
                               std::uint32_t canvas_height);
// "{}%" of the magnification, rounded to a whole number.
std::string navigator_zoom_text(float magnification);

// Draws the tab; appends the zoom row's actions and answers the canvas point to centre the
// view on while the picture is pressed or dragged.
std::optional<UiPoint> navigator_panel(UiContext& context, const NavigatorInput& in, std::vector<AppAction>& actions);

void stats_panel(UiContext& context, const TimelapseStats& stats);

}  // namespace quoril
