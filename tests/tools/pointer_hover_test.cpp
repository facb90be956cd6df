// The pointer feedback over the canvas: frames only when something drawn moves, and the brush
// outline's size on screen.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brush/brush_preset.h"
#include "tools/paint/pointer_hover.h"

namespace quoril {
namespace {

TEST(PointerHover, RedrawsOnlyWhenSomethingDrawnMoves) {
  PointerHover h;
  EXPECT_TRUE(update_pointer_hover(h, false, {10, 10}, tool::kBrush, true)) << "the outline appears";
  EXPECT_FALSE(update_pointer_hover(h, false, {10, 10}, tool::kBrush, true)) << "same place, same button";
  EXPECT_FALSE(h.previous_sample) << "a repeated position is not a new sample";
  EXPECT_TRUE(update_pointer_hover(h, false, {11, 10}, tool::kBrush, true)) << "the outline follows";
  EXPECT_EQ(h.previous_sample, (HoverPoint{10, 10}));

  // A press where the pointer already is restarts the sample history with that position.
  update_pointer_hover(h, true, {11, 10}, tool::kBrush, true);
  EXPECT_EQ(h.sample, (HoverPoint{11, 10}));
  EXPECT_FALSE(h.previous_sample);

  // Text draws no hover feedback and no outline: moving costs no frame.
  PointerHover text;
  EXPECT_FALSE(update_pointer_hover(text, false, {1, 1}, tool::kText, true));
  EXPECT_FALSE(update_pointer_hover(text, false, {2, 1}, tool::kText, true));
  // Transform's handles light up under the pointer: every move is a frame.
  EXPECT_TRUE(update_pointer_hover(text, false, {3, 1}, tool::kTransform, true));
  // The outline switched off: the brush shows nothing, and the one shown goes with a frame.
  PointerHover off;
  EXPECT_TRUE(update_pointer_hover(off, false, {5, 5}, tool::kSmudge, true));
  EXPECT_TRUE(update_pointer_hover(off, false, {5, 5}, tool::kSmudge, false));
  EXPECT_FALSE(update_pointer_hover(off, false, {6, 5}, tool::kSmudge, false));
  // A NaN position never equals the last one.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(update_pointer_hover(off, false, {nan, 5}, tool::kTransform, false));
  EXPECT_TRUE(update_pointer_hover(off, false, {nan, 5}, tool::kTransform, false));
}

TEST(PointerHover, LeavingTheCanvasRedrawsOnceWhenSomethingWasShown) {
  PointerHover h;
  update_pointer_hover(h, true, {4, 4}, tool::kBrush, true);
  EXPECT_TRUE(clear_pointer_hover(h));
  EXPECT_FALSE(h.sample || h.previous_sample || h.hover_point || h.pressed || h.cursor_shown);
  EXPECT_FALSE(clear_pointer_hover(h)) << "between two panels: nothing left to take away";
}

TEST(PointerHover, OutlineRadiusFollowsZoomAndPressure) {
  struct Case {
    const char* what;
    float size, zoom, radius;
  };
  const Case cases[] = {
      {"20 canvas pixels at zoom 2", 20, 2, 20},
      {"1 screen pixel is at least 1", 1, 1, 1},
      {"a negative size is the smallest ring", -4, 3, 1},
      {"an endless zoom is the smallest ring", 10, std::numeric_limits<float>::infinity(), 1},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(brush_cursor_radius(c.size, c.zoom), c.radius) << c.what;

  Dynamics size;
  EXPECT_FLOAT_EQ(pressure_size_factor(size, 0.2f), 1.0f) << "size not on pressure";
  size.enabled = true;
  size.minimum = 0.25f;
  EXPECT_FLOAT_EQ(pressure_size_factor(size, 0.0f), 0.25f);
  EXPECT_FLOAT_EQ(pressure_size_factor(size, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(pressure_size_factor(size, 0.5f), 0.625f) << "linear curve";
  size.minimum = 7.0f;
  EXPECT_FLOAT_EQ(pressure_size_factor(size, 0.0f), 1.0f) << "the minimum share is at most 1";
}

}  // namespace
}  // namespace quoril
