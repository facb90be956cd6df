// The measurements beside the pointer: whole-number rounding and its limits, angles that
// round ties to even, the line's screen angle, and the Rotate and Scale amounts as read.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "tools/vector/canvas_readouts.h"
#include "tools/vector/pivot_tools.h"

namespace quoril {
namespace {

TEST(CanvasReadouts, NumbersRoundAsTheyRead) {
  struct Case {
    float value;
    const char* whole;
  };
  const Case cases[] = {{12.5f, "13"},  {-12.5f, "-13"}, {12.49f, "12"}, {-0.4f, "0"},
                        {std::numeric_limits<float>::quiet_NaN(), "0"},   {3e9f, "2147483647"},
                        {-3e9f, "-2147483647"}, {std::numeric_limits<float>::infinity(), "2147483647"}};
  for (const Case& c : cases) EXPECT_EQ(readout_whole(c.value), c.whole) << c.value;
  EXPECT_EQ(readout_no_decimals(44.5f), "44");
  EXPECT_EQ(readout_no_decimals(45.5f), "46");
  EXPECT_EQ(readout_no_decimals(-0.3f), "0");
  EXPECT_EQ(size_readout(99.5f, 0.4f), "W 100  H 0");
  EXPECT_EQ(move_readout({-3.5f, 7.2f}), "dX -4  dY 7");
  EXPECT_EQ(distance_readout({0, 0}, {3, 4}), "D 5");
}

TEST(CanvasReadouts, LineAngleCountsUpTheScreen) {
  EXPECT_EQ(line_readout({0, 0}, {10, -10}), "L 14  45\u00B0");
  EXPECT_EQ(line_readout({0, 0}, {10, 10}), "L 14  -45\u00B0");
}

TEST(CanvasReadouts, RotateScaleAndBoxTurnReadTheirAmounts) {
  constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;
  const VectorPoint pivot{0, 0}, press{10, 0};
  const auto at = [](float degrees) { return VectorPoint{10 * std::cos(degrees * kDeg), 10 * std::sin(degrees * kDeg)}; };
  EXPECT_EQ(degrees_readout(pivot_rotation(pivot, press, at(190), false)), "-170\u00B0");
  EXPECT_EQ(degrees_readout(pivot_rotation(pivot, press, at(30), true)), "45\u00B0");
  EXPECT_EQ(degrees_readout(pivot_rotation(pivot, press, at(20), true)), "0\u00B0");
  // A press straight above the pivot keeps the x factor at 1.
  EXPECT_EQ(scale_readout(pivot_scale_factors(pivot, {0, -10}, {4, -15}, false)), "100% x 150%");
  EXPECT_EQ(scale_readout(pivot_scale_factors(pivot, {10, 10}, {20, 20}, false)), "200%");
  EXPECT_EQ(degrees_readout(swept_angle({0, 0}, {10, 0}, {0, -10})), "-90\u00B0");
}

// The Pen's hint counts the path's anchors, and while the button shapes an anchor that has
// taken handles it reads the out handle's length instead; an anchor pressed without handles
// yet still reads the count.
TEST(CanvasReadouts, ThePenHintCountsAnchorsOrReadsTheShapedHandle) {
  EXPECT_FALSE(pen_path_hint(PenSession{}).has_value());
  PenSession s = start_pen_session({10, 10});
  auto hint = pen_path_hint(s);
  ASSERT_TRUE(hint);
  EXPECT_FALSE(hint->handle);
  EXPECT_EQ(hint->value, "1");
  pen_session_drag(s, {13, 14.5f}, 1.0f, false);
  hint = pen_path_hint(s);
  ASSERT_TRUE(hint);
  EXPECT_TRUE(hint->handle);
  EXPECT_EQ(hint->value, std::to_string(int(std::lround(std::hypot(3.0f, 4.5f)))));
  (void)pen_session_release(s);
  pen_session_press(s, {50, 10}, {50, 10}, 2.0f);
  (void)pen_session_release(s);
  hint = pen_path_hint(s);
  ASSERT_TRUE(hint);
  EXPECT_FALSE(hint->handle);
  EXPECT_EQ(hint->value, "2");
}

}  // namespace
}  // namespace quoril
