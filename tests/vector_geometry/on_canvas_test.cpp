/*
 * Checks the geometry behind on-canvas drawing: turning a cubic into points at a zoom level,
 * snapping the pen, snapping to an object's anchors and placing the corner widget. Zoom matters
 * throughout, because it sets how finely curves are split and how near a point must be to count.
 */
#include "vector/geometry/on_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

// An arch from 0, 0 to 100, 0 whose handles reach y = 100, so the curve itself peaks at 3/4 of
// that, y = 75.
std::vector<VectorPoint> flat(float zoom) {
  std::vector<VectorPoint> out;
  flatten_cubic({0, 0}, {0, 100}, {100, 100}, {100, 0}, out, zoom);
  return out;
}

TEST(OnCanvas, FlattenCubic) {
  // Zoom is held within 0.05..64, and an infinite or NaN zoom acts as 1.
  EXPECT_EQ(flat(100), flat(64));
  EXPECT_EQ(flat(0.01f), flat(0.05f));
  EXPECT_EQ(flat(std::numeric_limits<float>::infinity()), flat(1));
  EXPECT_EQ(flat(std::nanf("")), flat(1));
  EXPECT_GT(flat(64).size(), flat(1).size());
  for (float z : {0.05f, 1.0f, 64.0f}) {
    const auto pts = flat(z);
    EXPECT_EQ(pts.back(), (VectorPoint{100, 0}));
    // Each point lies on the curve's neighbourhood: between the end points in x, inside the hull.
    for (const VectorPoint& p : pts) EXPECT_TRUE(p[1] >= -1e-3f && p[1] <= 75.01f);
  }
  std::vector<VectorPoint> straight;
  flatten_cubic({0, 0}, {10, 0}, {20, 0}, {30, 0}, straight, 1);
  // A straight segment needs only its end point. The start point is not part of the output, so a
  // caller joining segments gets no duplicates.
  EXPECT_EQ(straight, (std::vector<VectorPoint>{{30, 0}}));
  std::vector<VectorPoint> huge;
  flatten_cubic({0, 0}, {1e30f, 1e30f}, {-1e30f, 1e30f}, {1, 0}, huge, 64);
  // Handles this far out at zoom 64 would call for an enormous number of steps, so the count has a
  // ceiling.
  EXPECT_LE(huge.size(), kMaxOverlayPointsPerSegment);
  std::vector<VectorPoint> bad;
  flatten_cubic({0, 0}, {std::nanf(""), 0}, {1, 1}, {2, 2}, bad, 1);
  // A NaN handle leaves just the end point, so the outline still connects to the next segment.
  EXPECT_EQ(bad, (std::vector<VectorPoint>{{2, 2}}));
}

TEST(OnCanvas, PenSnapsAndWidget) {
  const std::vector<Anchor> anchors = {test::corner(0, 0), test::corner(100, 50)};
  // 5 screen pixels from anchor 0's x and 3 from anchor 1's y at zoom 1.
  EXPECT_EQ(snap_pen_point(anchors, {5, 53}, Constrain::No, Snapping::On, 1), (VectorPoint{0, 50}));
  // Unconstrained, each axis snaps by itself, x to anchor 0 and y to anchor 1. Constrained, only
  // the nearer axis does: y is 3 away and x is 5, so x stays at 5.
  EXPECT_EQ(snap_pen_point(anchors, {5, 53}, Constrain::Yes, Snapping::On, 1), (VectorPoint{5, 50}));
  // No anchor in range: 50 degrees from the last anchor turns to 45 at the same distance.
  const float a = 50 * std::numbers::pi_v<float> / 180;
  const VectorPoint far{100 + 200 * std::cos(a), 50 + 200 * std::sin(a)};
  const VectorPoint snapped = snap_pen_point(anchors, far, Constrain::Yes, Snapping::Off, 1);
  // Equal offsets in x and y from the last anchor mean exactly 45 degrees.
  EXPECT_NEAR(snapped[0] - 100, snapped[1] - 50, 1e-2);
  EXPECT_NEAR(std::hypot(snapped[0] - 100, snapped[1] - 50), 200, 1e-2);
  // A point 0.0005 from the last anchor is too close to give a useful angle and comes back
  // unchanged.
  EXPECT_EQ(snap_pen_point(anchors, {100.0005f, 50}, Constrain::Yes, Snapping::Off, 1), (VectorPoint{100.0005f, 50}));

  VectorObject sq;
  sq.subpaths = {test::square_path(0, 0, 100)};
  EXPECT_EQ(snap_to_object_anchors(sq, 0, 0, {97, 3}, Constrain::No, 1), (VectorPoint{100, 0}));
  const auto w = corner_widget_position(sq, 0, 0, 5);
  ASSERT_TRUE(w);
  // The widget sits 20 units along the diagonal of the corner, which is 14.14 in each coordinate.
  EXPECT_NEAR((*w)[0], 20 / std::numbers::sqrt2_v<float>, 1e-3);
  EXPECT_FALSE(corner_widget_position(sq, 0, 0, 15)) << "too close to the anchor to show";
  VectorObject line;
  line.subpaths = {test::polygon_path({{0, 0}, {50, 0}, {100, 0}}, true)};
  EXPECT_FALSE(corner_widget_position(line, 0, 1, 1)) << "neighbours on one line";
}

}  // namespace
}  // namespace quoril
