// Two painters of the canvas area: the placeholder shown when no document is open, and the
// quad handle overlay (an outlined four-cornered shape with round corner handles and one
// extra handle linked to its nearest side). Both paint through the painter, so the tests
// record them without pixels.
#pragma once

#include <array>
#include <cstddef>

#include "ui/gui/painter.h"

namespace quoril {

// "No project open" and the File menu hint, centred on the canvas rectangle.
void no_project_placeholder(Painter& painter, const UiPalette& palette, UiRect canvas);

// The side (0: p0–p1, 1: p1–p2, 2: p2–p3, 3: p3–p0) whose midpoint lies nearest to h; the
// earlier side on equal distances.
std::size_t nearest_quad_side(const std::array<UiPoint, 4>& corners, UiPoint h);

// Corners and handle in physical pixels, drawn in points (divided by pixels_per_point).
void quad_handle_overlay(Painter& painter, float pixels_per_point, const std::array<UiPoint, 4>& corners_px,
                         UiPoint handle_px);

}  // namespace quoril
