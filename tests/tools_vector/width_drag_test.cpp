// The Width tool's pick and drag: a press on the stroke or near its edge picks the path, a
// drag across the centreline adds or updates a width point, and the base width grows so the
// ends keep their width.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quoril
