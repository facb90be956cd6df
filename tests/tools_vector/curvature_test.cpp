// The Curvature tool's curve: it passes through every placed point with smooth anchors whose
// handles follow the neighbours, two points make a straight segment, a closed curve wraps
// round, and a press meets the placed point within reach.
#include <gtest/gtest.h>

#include "tools/vector/curvature.h"

namespace quoril {
namespace {

TEST(Curvature, TheCurvePassesThroughThePointsWithHandlesAlongTheNeighbours) {
  const std::vector<VectorPoint> two{{0, 0}, {30, 0}};
  for (const Anchor& a : curvature_anchors(two, false)) {
    EXPECT_EQ(a.kind, AnchorKind::Corner);
    EXPECT_EQ(a.in_handle, a.pos);
    EXPECT_EQ(a.out_handle, a.pos);
  }
  const std::vector<VectorPoint> three{{0, 0}, {30, 30}, {60, 0}};
  struct Case {
    bool closed;
    std::size_t index;
    VectorPoint in, out;
  };
  const Case cases[] = {
      {false, 1, {20, 30}, {40, 30}},    // the line from (0, 0) to (60, 0), a sixth each way
      {false, 0, {-10, -10}, {10, 10}},  // an open end points along its one neighbour
      {true, 0, {5, -5}, {-5, 5}},       // closed: from the last point (60, 0) to (30, 30)
  };
  for (const Case& c : cases) {
    const std::vector<Anchor> anchors = curvature_anchors(three, c.closed);
    ASSERT_EQ(anchors.size(), 3u);
    const Anchor& a = anchors[c.index];
    EXPECT_EQ(a.pos, three[c.index]) << "the curve passes through the placed point";
    EXPECT_EQ(a.kind, AnchorKind::Smooth);
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(a.in_handle[k], c.in[k], 1e-4f) << c.index << (c.closed ? " closed" : " open");
      EXPECT_NEAR(a.out_handle[k], c.out[k], 1e-4f) << c.index << (c.closed ? " closed" : " open");
    }
  }
}

TEST(Curvature, APressMeetsTheLatestPlacedPointWithinReach) {
  const std::vector<VectorPoint> points{{0, 0}, {10, 0}, {1, 1}};
  EXPECT_EQ(curvature_point_at(points, {0.5f, 0.5f}, 2), std::optional<std::size_t>(2));
  EXPECT_EQ(curvature_point_at(points, {11, 0}, 2), std::optional<std::size_t>(1));
  EXPECT_FALSE(curvature_point_at(points, {5, 5}, 2));
}

}  // namespace
}  // namespace quoril
