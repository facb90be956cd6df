#include "vector/geometry/path_outline.h"

#include <gtest/gtest.h>

#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

BooleanOperand outline_operand(Contour ring) { return {{std::move(ring)}, FillRule::NonZero}; }

TEST(PathOutline, Table) {
  // One operand alone: its boundary comes back closed.
  const auto alone = outline_paths(std::vector{outline_operand(test::square_ring(0, 0, 10))});
  ASSERT_EQ(alone.size(), 1u);
  ASSERT_EQ(alone[0].size(), 1u);
  EXPECT_TRUE(alone[0][0].closed);

  // Two overlapping squares: each boundary is cut into a piece inside the other and one outside.
  const auto pair = outline_paths(std::vector{outline_operand(test::square_ring(0, 0, 10)), outline_operand(test::square_ring(5, 5, 10))});
  ASSERT_EQ(pair.size(), 2u);
  for (const auto& pieces : pair) {
    ASSERT_EQ(pieces.size(), 2u);
    for (const SubPath& s : pieces) {
      EXPECT_FALSE(s.closed);
      for (const Anchor& a : s.anchors) EXPECT_EQ(a.kind, AnchorKind::Corner);
    }
  }
  // The inside piece of the first square runs from (10, 5) to (5, 10) through its corner.
  EXPECT_EQ(pair[0][0].anchors.size(), 3u);

  // A shared side belongs to both selections: alone as the inside part, and within the
  // whole boundary that the outside part keeps.
  const auto shared = outline_paths(std::vector{outline_operand(test::square_ring(0, 0, 10)), outline_operand(test::square_ring(10, 0, 10))});
  ASSERT_EQ(shared[0].size(), 2u);
  EXPECT_FALSE(shared[0][0].closed);
  ASSERT_EQ(shared[0][0].anchors.size(), 2u);
  EXPECT_EQ(shared[0][0].anchors[0].pos[0], 10.0f);
  EXPECT_EQ(shared[0][0].anchors[1].pos[0], 10.0f);
  EXPECT_TRUE(shared[0][1].closed);
  EXPECT_EQ(shared[0][1].anchors.size(), 4u);

  // A flattened circle cut by a rectangle: smooth interiors, corners at the cuts.
  const auto disc = outline_paths(std::vector{outline_operand(test::disc_ring(0, 0, 50, 64)), outline_operand(test::square_ring(0, -100, 200))});
  ASSERT_EQ(disc[0].size(), 2u);
  for (const SubPath& s : disc[0]) {
    EXPECT_EQ(s.anchors.front().kind, AnchorKind::Corner);
    EXPECT_EQ(s.anchors.back().kind, AnchorKind::Corner);
    EXPECT_EQ(s.anchors[s.anchors.size() / 2].kind, AnchorKind::Smooth);
  }
  // Two-point contours contribute nothing.
  EXPECT_TRUE(outline_paths(std::vector{outline_operand({{0, 0}, {1, 1}})})[0].empty());
}

}  // namespace
}  // namespace quoril
