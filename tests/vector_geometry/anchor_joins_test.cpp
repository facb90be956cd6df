/*
 * Covers deleting anchors while keeping the curve, and joining the ends of open paths by nearest
 * ends, by chosen ends or one step at a time on a whole object. The tests pin how close two ends
 * must be to merge into one anchor, and that a live shape is dropped only when the object really
 * changes.
 */
#include "vector/geometry/anchor_joins.h"

#include <gtest/gtest.h>

#include <numbers>

#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

using test::corner;

TEST(AnchorJoins, DeletingAnchorsKeepsTheCourse) {
  // A half circle through three anchors: deleting the middle one leaves one cubic that
  // still bulges upwards.
  const float k = 100 * 0.5522848f;
  VectorObject arc;
  SubPath s;
  // The handle length k makes each cubic close to a quarter circle of radius 100. Negative y is
  // up.
  s.anchors = {Anchor{{-100, 0}, {-100, 0}, {-100, -k}, AnchorKind::Corner, 0, CornerStyle::Round},
               Anchor{{0, -100}, {-k, -100}, {k, -100}, AnchorKind::Smooth, 0, CornerStyle::Round},
               Anchor{{100, 0}, {100, -k}, {100, 0}, AnchorKind::Corner, 0, CornerStyle::Round}};
  arc.subpaths = {s};
  arc.live = LiveEllipse{1, 1};
  // The duplicate must count once: deleting index 1 twice in turn would also remove the right end,
  // which has moved down to that index.
  const std::vector<std::pair<std::size_t, std::size_t>> middle = {{0, 1}, {0, 1}};
  delete_anchors_keeping_shape(arc, middle);
  ASSERT_EQ(arc.subpaths[0].anchors.size(), 2u);
  // A straight replacement would leave this handle at y = 0.
  EXPECT_LT(arc.subpaths[0].anchors[0].out_handle[1], -50);
  EXPECT_FALSE(arc.live) << "the object became a plain path";

  VectorObject line;
  line.subpaths = {test::polygon_path({{0, 0}, {10, 0}, {20, 0}}, false), test::polygon_path({{0, 5}, {1, 5}}, false)};
  // Subpath 1 loses both its anchors and so disappears, while {7, 0} and {0, 99} point at nothing
  // and are ignored.
  const std::vector<std::pair<std::size_t, std::size_t>> ends = {{0, 2}, {1, 0}, {1, 1}, {7, 0}, {0, 99}};
  delete_anchors_keeping_shape(line, ends);
  ASSERT_EQ(line.subpaths.size(), 1u);
  EXPECT_EQ(line.subpaths[0].anchors.size(), 2u);
  EXPECT_EQ(line.subpaths[0].anchors[1].in_handle, (VectorPoint{10, 0})) << "an end is removed without a refit";
}

TEST(AnchorJoins, JoinTable) {
  const std::vector<Anchor> a = {corner(0, 0), corner(10, 0)};
  // Path A runs from (0, 0) to (10, 0). Gaps of 0.5 and 1 merge two ends into one anchor, so 2 + 2
  // gives 3, while a gap of 2 keeps all 4. In the third case the starts are nearest, so A is
  // reversed and the result begins at (10, 0).
  struct Case {
    const char* name;
    std::vector<Anchor> b;
    std::size_t anchors;
    VectorPoint first;
  } cases[] = {
      {"ends 0.5 apart merge", {corner(10.5f, 0), corner(20, 0)}, 3, {0, 0}},
      {"ends 2 apart stay", {corner(12, 0), corner(20, 0)}, 4, {0, 0}},
      {"first ends nearest reverse A only", {corner(-1, 0), corner(-20, 0)}, 3, {10, 0}},
      {"empty B", {}, 2, {0, 0}},
  };
  for (const Case& c : cases) {
    const SubPath joined = join_nearest_ends(a, c.b, kIdentityTransform);
    EXPECT_FALSE(joined.closed) << c.name;
    EXPECT_EQ(joined.anchors.size(), c.anchors) << c.name;
    EXPECT_EQ(joined.anchors.front().pos, c.first) << c.name;
  }
  // Chosen ends merge only when they practically coincide: a gap of 0.00005 does, one of 0.001
  // does not.
  EXPECT_EQ(join_chosen_ends(a, KeepOrder::Yes, {corner(10.00005f, 0), corner(20, 0)}, Reverse::No).anchors.size(), 3u);
  EXPECT_EQ(join_chosen_ends(a, KeepOrder::Yes, {corner(10.001f, 0), corner(20, 0)}, Reverse::No).anchors.size(), 4u);

  VectorObject one;
  one.subpaths = {test::polygon_path({{0, 0}, {10, 0}, {10, 10}}, false), test::square_path(50, 50, 5)};
  // With a single open subpath there is no other end to join, so the step closes it.
  join_step(one);
  EXPECT_TRUE(one.subpaths[0].closed);
  VectorObject closed;
  closed.subpaths = {test::square_path(0, 0, 5)};
  closed.live = LiveRect{5, 5, {}};
  join_step(closed);
  EXPECT_TRUE(closed.live) << "nothing to join: nothing changes";
  VectorObject two;
  two.subpaths = {test::polygon_path({{0, 0}, {10, 0}}, false), test::polygon_path({{100, 0}, {200, 0}}, false),
                  test::polygon_path({{10.5f, 0}, {20, 0}}, false)};
  // One step joins the nearest pair, the ends at 10 and 10.5, and merges them. The far subpath
  // stays separate.
  join_step(two);
  ASSERT_EQ(two.subpaths.size(), 2u);
  EXPECT_EQ(two.subpaths[0].anchors.size(), 3u);
}

}  // namespace
}  // namespace quoril
