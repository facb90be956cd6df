/*
 * Covers editing stroke width on the canvas: an object is first turned into a polyline, or refused
 * with a message meant for the user, and then width handles are placed on that polyline and the
 * pointer's nearest point is sought on it. Positions are fractions of the whole length, from 0 to
 * 1.
 */
#include "vector/geometry/width_edit.h"

#include <gtest/gtest.h>

#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

TEST(WidthEdit, PolylineRefusals) {
  VectorObject compound;
  compound.subpaths = {test::square_path(0, 0, 10), test::square_path(20, 0, 10)};
  VectorObject clone;
  clone.subpaths = {test::square_path(0, 0, 10)};
  clone.live = LiveClone{3};
  VectorObject big;
  SubPath many;
  // One anchor over the limit; removing it below leaves 4096, which is accepted.
  for (int i = 0; i < 4097; ++i) many.anchors.push_back(test::corner(float(i), 0));
  big.subpaths = {many};
  VectorObject dot;
  dot.subpaths = {test::polygon_path({{1, 1}}, false)};
  const std::string one = "Select one path. Release a compound or unlink a clone before editing its width.";
  EXPECT_EQ(width_edit_polyline(compound, kIdentityTransform).error(), one);
  EXPECT_EQ(width_edit_polyline(clone, kIdentityTransform).error(), one);
  EXPECT_EQ(width_edit_polyline(big, kIdentityTransform).error(),
            "This path is too complex for on-canvas width editing. Simplify it first.");
  EXPECT_EQ(width_edit_polyline(dot, kIdentityTransform).error(), "The path has no editable length.");
  many.anchors.pop_back();
  big.subpaths = {many};
  EXPECT_TRUE(width_edit_polyline(big, kIdentityTransform));
}

TEST(WidthEdit, SquareHandlesAndNearest) {
  VectorObject sq;
  sq.subpaths = {test::square_path(0, 0, 10)};
  const auto line = width_edit_polyline(sq, kIdentityTransform);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->front(), line->back());
  // Handles come back sorted by position, with -1 and 2 clamped to 0 and 1. The NaN width is
  // dropped, leaving four, and width 3 is capped at 1.5.
  const std::vector<WidthPoint> points = {{0.8f, 1}, {0.5f, 3}, {-1, 1}, {2, 1}, {0.3f, std::nanf("")}};
  const auto handles = place_width_handles(*line, points);
  ASSERT_EQ(handles.size(), 4u);
  EXPECT_EQ(handles[0].point, (VectorPoint{0, 0}));
  EXPECT_EQ(handles[1].point, (VectorPoint{10, 10}));
  EXPECT_EQ(handles[1].width, 1.5f);
  EXPECT_EQ(handles[1].normal, (VectorPoint{-1, 0})) << "the normal of the segment reaching the corner";
  EXPECT_NEAR(handles[2].point[1], 8, 1e-4);  // 0.8 of 40: 2 up the left side
  EXPECT_EQ(handles[3].point, (VectorPoint{0, 0}));
  // Too many points give no handles at all, not a shortened list.
  EXPECT_TRUE(place_width_handles(*line, std::vector<WidthPoint>(513)).empty());

  const PolylineHit hit = nearest_point_on_polyline(*line, {5, -1});
  ASSERT_TRUE(hit.found);
  // The nearest point is (5, 0), 5 along a perimeter of 40.
  EXPECT_NEAR(hit.t, 0.125f, 1e-6);
  EXPECT_NEAR(hit.distance, 1, 1e-6);
  const PolylineHit tie = nearest_point_on_polyline(*line, {11, -1});
  EXPECT_EQ(tie.normal, (VectorPoint{0, 1})) << "equally near: the first segment";
  // A polyline without length reports nothing found, so found must be checked before the other
  // fields are used.
  EXPECT_FALSE(nearest_point_on_polyline(std::vector<VectorPoint>{{1, 1}, {1, 1}}, {0, 0}).found);
}

}  // namespace
}  // namespace quoril
