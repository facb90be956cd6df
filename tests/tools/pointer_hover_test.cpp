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


TEST(PointerHover, StabilizerStringShowsBetweenTheBrushAndItsReach) {
  // A brush of 4 canvas pixels at zoom 1 with Stabilizer 0.5: the string shows from 10 window
  // pixels (the brush is smaller) to 325 x 0.25 = 81.25 window pixels from the lagging point.
  StabilizerStringInput base;
  base.lagging_point = HoverPoint{100, 100};
  base.cursor_shown = true;
  base.zoom = 1;
  base.size = 4;
  base.stabilizer = 0.5f;
  base.color = {200, 10, 20};
  const auto at = [&](double dx) {
    StabilizerStringInput in = base;
    in.pointer = {100 + dx, 100};
    return in;
  };
  struct Case {
    const char* what;
    StabilizerStringInput in;
    bool shown;
  };
  auto with = [&](double dx, auto change) {
    StabilizerStringInput in = at(dx);
    change(in);
    return in;
  };
  const auto nothing = [](StabilizerStringInput&) {};
  const Case cases[] = {
      {"within 10 pixels of the lagging point", at(9.9), false},
      {"at 10 pixels", at(10), true},
      {"at the reach", at(81.25), true},
      {"beyond the reach", at(81.5), false},
      {"a brush wider than 10 pixels keeps the string out of it",
       with(30, [](StabilizerStringInput& in) { in.size = 16, in.zoom = 2; }), false},
      {"the brush width is in window pixels at the zoom", with(33, [](StabilizerStringInput& in) { in.size = 16, in.zoom = 2; }), true},
      {"a size in screen pixels does not follow the zoom",
       with(20, [](StabilizerStringInput& in) { in.size = 16, in.zoom = 2, in.size_on_screen = true; }), true},
      {"the reach does not follow the zoom", with(82, [](StabilizerStringInput& in) { in.zoom = 4; }), false},
      {"a Stabilizer below 0.1 shows none", with(20, [](StabilizerStringInput& in) { in.stabilizer = 0.09f; }), false},
      {"an erasing stroke shows none", with(20, [](StabilizerStringInput& in) { in.stroke_erases = true; }), false},
      {"no lagging point yet", with(20, [](StabilizerStringInput& in) { in.lagging_point.reset(); }), false},
      {"the outline hidden", with(20, [](StabilizerStringInput& in) { in.cursor_shown = false; }), false},
      {"a smudging brush", with(20, [](StabilizerStringInput& in) { in.smudges = true; }), false},
      {"a blurring brush", with(20, [](StabilizerStringInput& in) { in.blurs = true; }), false},
      {"the Eraser", with(20, [](StabilizerStringInput& in) { in.tool = tool::kEraser; }), false},
      {"the airbrush", with(20, [](StabilizerStringInput& in) { in.tool = tool::kAirbrush; }), true},
      {"a zoom that is not a number", with(20, [](StabilizerStringInput& in) { in.zoom = std::nanf(""); }), false},
      {"the plain case", with(20, nothing), true},
  };
  for (const Case& c : cases) EXPECT_EQ(stabilizer_string(c.in).has_value(), c.shown) << c.what;

  const auto string = stabilizer_string(at(40));
  ASSERT_TRUE(string);
  EXPECT_EQ(*string, (StabilizerString{{100, 100}, {140, 100}, 1.6f, {200, 10, 20}}))
      << "from the lagging point to the pointer, 0.4 x the brush wide, in the main colour";
  struct Width {
    float size, width;
  };
  for (const Width w : {Width{1, 1.5f}, Width{20, 5}}) {
    StabilizerStringInput in = at(40);
    in.size = w.size;
    in.stabilizer = 0.95f;
    EXPECT_FLOAT_EQ(stabilizer_string(in)->width, w.width) << "a brush of " << w.size;
  }
}

}  // namespace
}  // namespace quoril
