// The canvas rulers' numbers: how the canvas's pixels lie along the top and left rulers of
// an unrotated view, the tick step the zoom calls for, and the ticks in a visible stretch.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// Canvas pixel c lies at origin_x + c * sx on the top ruler and origin_y + c * sy on the left
// one (screen points; negative in a mirrored view).
struct RulerScale {
  float origin_x = 0, origin_y = 0;
  float sx = 1, sy = 1;
};
// From the canvas's top-left, top-right and bottom-left corners on screen. None when the view
// is rotated (the edges are off the axes by more than half a point) or squashed to nothing.
std::optional<RulerScale> ruler_scale(VectorPoint top_left, VectorPoint top_right, VectorPoint bottom_left,
                                      std::uint32_t canvas_width, std::uint32_t canvas_height);

// The first of 1, 2, 5, 10, 20, 25, 50, ..., 5000 canvas pixels that spans at least 60 points
// at `points_per_pixel`; 10000 when none does.
float ruler_step(float points_per_pixel);

// One major tick: its canvas value and its screen position along the ruler.
struct RulerTick {
  double value = 0;
  float position = 0;
};
// Every major tick from the first step at or before the stretch [start, end] (screen points)
// to the first at or after it, at most `limit` of them.
std::vector<RulerTick> ruler_ticks(float start, float end, float origin, float scale, float step,
                                   std::size_t limit = 4096);

}  // namespace quoril
