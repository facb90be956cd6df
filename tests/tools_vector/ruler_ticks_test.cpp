// The rulers' numbers: the tick step follows the zoom, a mirrored view still counts canvas
// pixels (running right to left), and a rotated or squashed view has no rulers.
#include <gtest/gtest.h>

#include "tools/vector/ruler_ticks.h"

namespace quoril {
namespace {

TEST(RulerTicks, TheStepIsTheFirstThatSpansSixtyPoints) {
  struct Case {
    float zoom, step;
  };
  for (const Case c : {Case{1.0f, 100}, Case{0.6f, 100}, Case{0.59f, 200}, Case{3.0f, 20}, Case{60.0f, 1},
                       Case{0.005f, 10000}, Case{2.4f, 25}})
    EXPECT_EQ(ruler_step(c.zoom), c.step) << c.zoom;
}

TEST(RulerTicks, TheScaleComesFromAnUnrotatedView) {
  const auto plain = ruler_scale({100, 50}, {300, 50}, {100, 150}, 400, 200);
  ASSERT_TRUE(plain);
  EXPECT_FLOAT_EQ(plain->sx, 0.5f);
  EXPECT_FLOAT_EQ(plain->sy, 0.5f);
  const auto mirrored = ruler_scale({300, 50}, {100, 50}, {300, 150}, 400, 200);
  ASSERT_TRUE(mirrored);
  EXPECT_FLOAT_EQ(mirrored->sx, -0.5f);
  EXPECT_FALSE(ruler_scale({100, 50}, {300, 51}, {100, 150}, 400, 200)) << "rotated";
  EXPECT_FALSE(ruler_scale({100, 50}, {100, 50}, {100, 150}, 400, 200)) << "no width on screen";
  EXPECT_TRUE(ruler_scale({100, 50}, {300, 50}, {100, 150}, 0, 0)) << "a canvas of no size counts as 1";
}

TEST(RulerTicks, TicksCoverTheStretchInCanvasPixels) {
  // Zoom 1 with the canvas origin at 20 points: the stretch 20..270 holds pixels 0..250.
  const auto ticks = ruler_ticks(20, 270, 20, 1.0f, 100);
  ASSERT_EQ(ticks.size(), 4u);
  EXPECT_EQ(ticks.front().value, 0);
  EXPECT_EQ(ticks.back().value, 300);
  EXPECT_FLOAT_EQ(ticks[1].position, 120);
  // Mirrored: the canvas origin sits at the right end and the values grow to the left.
  const auto mirrored = ruler_ticks(0, 200, 200, -1.0f, 100);
  ASSERT_EQ(mirrored.size(), 3u);
  EXPECT_EQ(mirrored.front().value, 0);
  EXPECT_FLOAT_EQ(mirrored.back().position, 0);
  EXPECT_TRUE(ruler_ticks(0, 200, 0, 1.0f, 0).empty());
  EXPECT_EQ(ruler_ticks(0, 1e6f, 0, 1e-6f, 1, 50).size(), 50u) << "a count too large is cut";
}

}  // namespace
}  // namespace quoril
