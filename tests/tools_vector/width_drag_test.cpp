// The Width tool's pick and drag: a press on the stroke or near its edge picks the path, a
// drag across the centreline adds or updates a width point, and the base width grows so the
// ends keep their width.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/vector/width_drag.h"

namespace quoril {
namespace {

VectorObject stroked_line(float width) {
  VectorObject o;
  o.id = 4;
  SubPath sp;
  sp.anchors = {Anchor{{0, 0}, {0, 0}, {0, 0}}, Anchor{{100, 0}, {100, 0}, {100, 0}}};
  o.subpaths = {sp};
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.paint = SolidPaint{};
  stroke.width = width;
  o.appearance.rows = {stroke};
  return o;
}

TEST(WidthDrag, PressesPickTheStrokeOrNearItsEdge) {
  const VectorObject line = stroked_line(20);
  EXPECT_TRUE(pick_width_spot(line, kIdentityTransform, {50, 5}, 8));
  EXPECT_TRUE(pick_width_spot(line, kIdentityTransform, {50, 17}, 8)) << "10 + 8 reaches 17";
  EXPECT_FALSE(pick_width_spot(line, kIdentityTransform, {50, 19}, 8));
  VectorObject hidden = line;
  hidden.appearance.rows[0].visible = false;
  EXPECT_FALSE(pick_width_spot(hidden, kIdentityTransform, {50, 0}, 8));
}

TEST(WidthDrag, DraggedWidthsBecomeWidthPoints) {
  const VectorObject line = stroked_line(10);
  const auto spot = pick_width_spot(line, kIdentityTransform, {50, 0}, 8);
  ASSERT_TRUE(spot);
  EXPECT_NEAR(spot->t, 0.5f, 1e-4f);
  const auto wider = dragged_width_row(line.appearance.rows[0], *spot, {50, 15});
  ASSERT_TRUE(wider);
  EXPECT_FLOAT_EQ(wider->width, 20);
  ASSERT_TRUE(wider->width_profile);
  ASSERT_EQ(wider->width_profile->size(), 3u);
  EXPECT_NEAR((*wider->width_profile)[0][1], 0.5f, 1e-5f) << "the ends keep their width of 10";
  EXPECT_NEAR((*wider->width_profile)[1][1], 1.5f, 1e-5f);
  const auto thinner = dragged_width_row(line.appearance.rows[0], *spot, {50, -2.5f});
  ASSERT_TRUE(thinner);
  EXPECT_FLOAT_EQ(thinner->width, 10);
  EXPECT_NEAR((*thinner->width_profile)[1][1], 0.5f, 1e-5f);
  AppearanceItem zero = line.appearance.rows[0];
  zero.width = 0;
  EXPECT_FALSE(dragged_width_row(zero, *spot, {50, 5}));
}

// The Width tool's marks: a stroke without a profile shows its two ends at full width; a
// profile's points sit along the path at their relative widths, through the object's
// transform; a hidden stroke, or a first non-fill row that is hidden, shows none.
TEST(WidthDrag, MarkersSitAtTheWidthPointsAsWideAsTheStroke) {
  VectorObject line = stroked_line(10);
  auto marks = width_markers(line, kIdentityTransform);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_NEAR(marks[0].point[0], 0, 1e-3f);
  EXPECT_NEAR(marks[1].point[0], 100, 1e-3f);
  EXPECT_FLOAT_EQ(marks[0].half, 5);
  EXPECT_NEAR(std::fabs(marks[0].normal[1]), 1, 1e-4f) << "across the horizontal line";
  line.appearance.rows[0].width_profile = std::vector<std::array<float, 2>>{{0, 1}, {0.25f, 1.5f}, {1, 0.5f}};
  marks = width_markers(line, {1, 0, 0, 1, 10, 20});
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_NEAR(marks[1].point[0], 35, 1e-2f);
  EXPECT_NEAR(marks[1].point[1], 20, 1e-3f);
  EXPECT_FLOAT_EQ(marks[1].half, 7.5f);
  EXPECT_FLOAT_EQ(marks[2].half, 2.5f);
  VectorObject hidden = stroked_line(10);
  hidden.appearance.rows[0].visible = false;
  AppearanceItem later = hidden.appearance.rows[0];
  later.visible = true;
  hidden.appearance.rows.push_back(later);
  EXPECT_TRUE(width_markers(hidden, kIdentityTransform).empty());
}

}  // namespace
}  // namespace quoril
