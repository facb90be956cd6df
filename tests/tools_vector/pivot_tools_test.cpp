// The Rotate, Scale and Reflect drags about a pivot: the angle kept in (-pi, pi], Shift's
// 45-degree steps, the scale factors' limits, and a reflection that keeps the pivot.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/vector/pivot_tools.h"

namespace quoril {
namespace {

VectorPoint map(const VectorTransform& t, VectorPoint p) { return apply_transform(t, p); }

void expect_point(VectorPoint got, VectorPoint want) {
  EXPECT_NEAR(got[0], want[0], 1e-3f);
  EXPECT_NEAR(got[1], want[1], 1e-3f);
}

TEST(PivotTools, RotationSweepsAboutThePivotAndShiftSnaps) {
  const VectorPoint c{10, 10};
  // A quarter turn clockwise on screen (y down): (20, 10) goes to (10, 20).
  expect_point(map(pivot_transform(PivotTool::Rotate, c, {20, 10}, {10, 20}, false), {20, 10}), {10, 20});
  expect_point(map(pivot_transform(PivotTool::Rotate, c, {20, 10}, {10, 20}, false), c), c);
  // 50 degrees with Shift gives 45.
  const float a = 50 * 3.14159265f / 180;
  const VectorTransform snapped = pivot_transform(PivotTool::Rotate, c, {20, 10}, {10 + std::cos(a), 10 + std::sin(a)}, true);
  EXPECT_NEAR(snapped[0], std::cos(3.14159265f / 4), 1e-5f);
  // Crossing the line behind the pivot stays continuous near pi.
  const VectorTransform behind = pivot_transform(PivotTool::Rotate, c, {20, 10}, {0, 10.001f}, false);
  EXPECT_NEAR(behind[0], -1, 1e-3f);
}

TEST(PivotTools, ScaleFactorsKeepTheirLimits) {
  const VectorPoint c{0, 0};
  const VectorTransform uniform = pivot_transform(PivotTool::Scale, c, {1, 1}, {500, 500}, true);
  EXPECT_NEAR(uniform[0], 500, 1e-2f);
  const VectorTransform clamped = pivot_transform(PivotTool::Scale, c, {1, 1}, {500, 500}, false);
  EXPECT_EQ(clamped[0], 100.0f);
  EXPECT_EQ(clamped[3], 100.0f);
  const VectorTransform flat = pivot_transform(PivotTool::Scale, c, {10, 10}, {0, 20}, false);
  EXPECT_EQ(std::fabs(flat[0]), 0.01f) << "never a zero factor";
  EXPECT_EQ(flat[3], 2.0f);
}

TEST(PivotTools, ReflectionAcrossTheLineThroughThePivot) {
  const VectorPoint c{5, 5};
  const VectorTransform vertical = pivot_transform(PivotTool::Reflect, c, {9, 9}, {5, 9}, false);
  expect_point(map(vertical, {7, 3}), {3, 3});
  expect_point(map(vertical, c), c);
}

}  // namespace
}  // namespace quoril
