// What the frame paints on the canvas viewport itself: the placeholder shown when no
// document is open, the outline view's page and paths, and the canvas scrollbars.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/gui/painter.h"

namespace quoril {

// The two-line "how to start" text in the middle of an empty viewport.
void paint_empty_canvas_placeholder(Painter& painter, const UiRect& viewport, const UiPalette& palette);

struct OutlinePolyline {
  std::vector<UiPoint> points;  // physical pixels
  bool selected = false;
};
struct OutlineView {
  std::vector<OutlinePolyline> outlines;
  std::array<UiPoint, 4> page_quad{};
  bool limit_reached = false;
};
// The vector outline view over the viewport (points are divided by pixels_per_point).
void paint_outline_view(Painter& painter, const OutlineView& view, const UiRect& viewport, float pixels_per_point,
                        const UiPalette& palette);

// One scrollbar's thumb along its track: start and length in points.
struct ScrollThumb {
  float start = 0;
  float length = 0;
};

}  // namespace quoril
