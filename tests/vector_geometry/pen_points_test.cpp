#include "vector/geometry/pen_points.h"

#include <gtest/gtest.h>

#include <vector>

namespace quoril {
namespace {

using P = VectorPoint;

TEST(PenPointsToAnchors, SmoothPointsTakeTheirTangentsFromTheirNeighbours) {
  // Two smooth points of an open path: handles along the segment at a third of its length.
  const std::vector<PenPoint> two = {{{0, 0}, false}, {{30, 0}, false}};
  auto a = pen_points_to_anchors(two, false);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].kind, AnchorKind::Smooth);
  EXPECT_EQ(a[0].in_handle, (P{-10, 0}));
  EXPECT_EQ(a[0].out_handle, (P{10, 0}));
  EXPECT_EQ(a[1].in_handle, (P{20, 0}));
  EXPECT_EQ(a[1].out_handle, (P{40, 0}));

  // A smooth point between two corners follows its neighbours' positions; the corners keep
  // retracted handles, and every anchor has radius 0 and Round corners.
  const std::vector<PenPoint> three = {{{0, 0}, true}, {{30, 30}, false}, {{60, 0}, true}};
  a = pen_points_to_anchors(three, false);
  ASSERT_EQ(a.size(), 3u);
  for (std::size_t k : {0u, 2u}) {
    EXPECT_EQ(a[k].kind, AnchorKind::Corner);
    EXPECT_EQ(a[k].in_handle, a[k].pos);
    EXPECT_EQ(a[k].out_handle, a[k].pos);
  }
  EXPECT_EQ(a[1].in_handle, (P{20, 30}));
  EXPECT_EQ(a[1].out_handle, (P{40, 30}));
  for (const Anchor& anchor : a) {
    EXPECT_EQ(anchor.corner_radius, 0.0f);
    EXPECT_EQ(anchor.corner_style, CornerStyle::Round);
  }

  // On a closed path the ends are inner points whose neighbours wrap round.
  const std::vector<PenPoint> square = {{{0, 0}, false}, {{60, 0}, false}, {{60, 60}, false}, {{0, 60}, false}};
  a = pen_points_to_anchors(square, true);
  EXPECT_EQ(a[0].in_handle, (P{-10, 10}));  // t = ((60, 0) - (0, 60)) / 2 = (30, -30)
  EXPECT_EQ(a[0].out_handle, (P{10, -10}));
  a = pen_points_to_anchors(square, false);
  EXPECT_EQ(a[0].out_handle, (P{20, 0}));  // the open path's first segment
  EXPECT_EQ(a[3].out_handle, (P{-20, 60}));  // and its last
}

TEST(PolylinesToF32, NarrowsEveryCoordinateInPlace) {
  const std::vector<std::vector<Vec2d>> lines = {{{0.5, -1.25}, {1e10, 3.0000000001}}, {}};
  auto narrowed = polylines_to_f32(lines);
  ASSERT_EQ(narrowed.size(), 2u);
  ASSERT_EQ(narrowed[0].size(), 2u);
  EXPECT_EQ(narrowed[0][0], (P{0.5f, -1.25f}));
  EXPECT_EQ(narrowed[0][1], (P{1e10f, 3.0f}));
  EXPECT_TRUE(narrowed[1].empty());
}

}  // namespace
}  // namespace quoril
