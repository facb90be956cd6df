// Snapping points and moved boxes: anchors before lines, ties to the earlier target, the grid
// without a distance limit, the labels' kinds, and the smart guides' alignment and segments.
#include <gtest/gtest.h>

#include "tools/vector/drag_snap.h"

namespace quoril {
namespace {

TEST(PointSnap, AnchorsWinOverLinesAndTheGridHasNoLimit) {
  SnapTargets t;
  t.points = {{100, 100}, {100, 115.8f}};
  t.vertical = {{107.5f, SnapKind::Guide}};
  EXPECT_EQ(resolve_point_snap(t, {107.9f, 107.9f}, 8).kind, SnapKind::Guide) << "both anchors are beyond 8";
  const PointSnap near = resolve_point_snap(t, {100, 107.9f}, 8);
  EXPECT_EQ(near.kind, SnapKind::Anchor);
  EXPECT_EQ(near.point, (VectorPoint{100, 100})) << "equal distance: the earlier anchor";
  SnapTargets grid;
  grid.grid = 5;
  EXPECT_EQ(resolve_point_snap(grid, {2.5f, -2.5f}, 8).point, (VectorPoint{5, -5}));
  EXPECT_EQ(resolve_point_snap(grid, {1000.1f, 3}, 8).kind, SnapKind::Grid);
  grid.vertical = {{1, SnapKind::Edge}};
  EXPECT_EQ(resolve_point_snap(grid, {2, 3}, 8).kind, SnapKind::Edge) << "x to an edge, y to the grid";
  EXPECT_EQ(resolve_point_snap(grid, {2, 3}, 0).kind, SnapKind::None);
  EXPECT_EQ(snap_tolerance(0.01f), 160.0f);
}

TEST(PointSnap, TargetsLeaveOutTheMovedObjects) {
  VectorObject a;
  a.id = 1;
  SubPath sp;
  sp.anchors = {Anchor{{10, 10}, {10, 10}, {10, 10}}, Anchor{{30, 50}, {30, 50}, {30, 50}}};
  a.subpaths = {sp};
  const std::vector<std::pair<const VectorObject*, VectorTransform>> objects{{&a, {1, 0, 0, 1, 5, 0}}};
  const SnapTargets all = build_snap_targets(objects, {}, {true, false, false, true}, 200, 100, {}, {}, 0);
  EXPECT_EQ(all.points, (std::vector<VectorPoint>{{15, 10}, {35, 50}}));
  EXPECT_EQ(all.vertical.size(), 6u) << "the object's three and the canvas's three";
  const SnapTargets without = build_snap_targets(objects, {1}, {true, false, false, true}, 200, 100, {}, {}, 0);
  EXPECT_TRUE(without.points.empty());
  EXPECT_TRUE(build_snap_targets(objects, {}, {}, 200, 100, {}, {}, 10).vertical.empty()) << "all options off";
}

TEST(BoxEdgeSnap, TheNearestEdgeOfEitherAxisGivesTheSignedCorrection) {
  SnapTargets t;
  t.vertical = {{13, SnapKind::Guide}, {48, SnapKind::Edge}};
  t.horizontal = {{-7, SnapKind::Edge}};
  struct Case {
    float low, centre, high;
    bool vertical;
    float grid, tolerance;
    bool found;
    float correction;
  } cases[] = {
      {10, 30, 50, true, 0, 4, true, -2},      // low 3 from 13, high 2 from 48: the nearer wins
      {10, 30, 46, true, 0, 4, true, 2},       // the same distance the other way
      {0, 5, 10, true, 0, 2, false, 0},        // nothing within the tolerance
      {-4, 0, 4, false, 0, 4, true, -3},       // the horizontal lines for y
      {21, 26, 31, true, 10, 4, true, -1},     // the grid line at 20, nearer than any line
      {21, 26, 31, true, -10, 4, false, 0},    // a negative spacing is no grid
  };
  for (const Case& c : cases) {
    t.grid = c.grid;
    const auto [found, correction] = snap_box_edges(t, c.low, c.centre, c.high, c.vertical, c.tolerance);
    EXPECT_EQ(found, c.found) << c.low << " " << c.high;
    if (c.found) EXPECT_FLOAT_EQ(correction, c.correction) << c.low << " " << c.high;
  }
  EXPECT_FALSE(snap_box_edges(SnapTargets{}, 1, 2, 3, true, 100).first) << "no lines and no grid";
}

TEST(DragSnap, SmartGuidesAlignTheBoxAndDrawTheirLines) {
  DragSnapInput in;
  in.start_bounds = {0, 0, 20, 20};
  in.others = {{100, 50, 120, 70}, {200, 200, 240, 240}};
  in.canvas_w = 1000;
  in.canvas_h = 1000;
  // At zoom 1, the left edge ends 3 from one object's right edge and the centre 2 from the
  // other's centre: the centre wins.
  const DragSnap s = snap_drag_offset(in, {123 - 0 + 0.0f, 0});
  EXPECT_FLOAT_EQ(s.offset[0], 123.0f - 3.0f) << "left edge 123 goes onto the right edge 120";
  const DragSnap centre = snap_drag_offset(in, {208, 0});
  EXPECT_FLOAT_EQ(centre.offset[0], 210.0f) << "centre 218 goes onto 220";
  ASSERT_FALSE(centre.guides.empty());
  EXPECT_EQ(centre.guides[0].a[0], 220.0f);
  EXPECT_EQ(centre.guides[0].a[1], 0.0f);
  EXPECT_EQ(centre.guides[0].b[1], 240.0f);
  in.smart_guides = false;
  EXPECT_EQ(snap_drag_offset(in, {208, 0}).offset, (VectorPoint{208, 0})) << "no targets without the guides";
  const VectorPoint d = constrain_offset_45({10, 4});
  EXPECT_NEAR(d[0], 10, 1e-5f);
  EXPECT_NEAR(d[1], 0, 1e-5f);
}

}  // namespace
}  // namespace quoril
