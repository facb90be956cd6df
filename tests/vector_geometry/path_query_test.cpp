/*
 * Checks the queries and edits that work on paths directly: finding the nearest point, testing
 * whether a point hits an object's painted rows, splitting at a segment position or at an anchor,
 * and splicing a drawn run into a path. The shapes have straight sides, so distances and cut
 * points can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/path_query.h"
#include "vector/geometry/subpath_split.h"
#include "vector_geometry/geometry_fixtures.h"

// The file's own namespace around its helpers: their short names (obj, group, path, leaf)
// are other test files' too, and the files of a test program compile in batches.
namespace quoril::path_query_test {
namespace {

using test::corner;
using test::polygon_path;
using test::square_path;

TEST(NearestPoint, Table) {
  // A single anchor has no segment, so there is no nearest point to return.
  EXPECT_FALSE(nearest_point_on_subpaths(std::vector{polygon_path({{1, 1}})}, {0, 0}));
  const std::vector<SubPath> two = {polygon_path({{0, 0}, {10, 0}}, false), polygon_path({{0, 10}, {10, 10}}, false)};
  const auto tie = nearest_point_on_subpaths(two, {5, 5});
  ASSERT_TRUE(tie);
  EXPECT_EQ(tie->subpath, 0u);  // equally near: the first wins
  const auto second = nearest_point_on_subpaths(two, {2, 9});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->subpath, 1u);
  EXPECT_NEAR(second->point[0], 2.0f, 1e-2);
  // The closing segment of a closed square counts.
  const auto closing = nearest_point_on_subpaths(std::vector{square_path(0, 0, 10)}, {-1, 5});
  ASSERT_TRUE(closing);
  // Segments are numbered by their start anchor, so in a square segment 3 runs from the last
  // anchor (0, 10) back to (0, 0), one unit from the query point.
  EXPECT_EQ(closing->segment, 3u);
}

AppearanceItem fill_row(std::uint8_t rule, bool painted = true, bool visible = true) {
  AppearanceItem r;
  r.kind = AppearanceRowKind::Fill;
  r.fill_rule = rule;
  r.visible = visible;
  r.paint = painted ? VectorPaint{SolidPaint{}} : VectorPaint{NoPaint{}};
  return r;
}

AppearanceItem stroke_row(float width, std::optional<std::vector<std::array<float, 2>>> profile = std::nullopt) {
  AppearanceItem r;
  r.kind = AppearanceRowKind::Stroke;
  r.width = width;
  r.paint = SolidPaint{};
  r.width_profile = std::move(profile);
  return r;
}

// The sub-paths go into one path so that their windings add up, which the nested squares rely on.
BezPath path_of(const std::vector<SubPath>& subpaths) {
  BezPath p;
  for (const SubPath& s : subpaths) append_subpath_to_bezpath(s, kIdentityTransform, p);
  return p;
}

TEST(ObjectPathHit, Table) {
  // Two squares wound the same way: the inner point has winding 2.
  const BezPath nested = path_of({square_path(0, 0, 100), square_path(25, 25, 50)});
  const BezPath open_line = path_of({polygon_path({{0, 0}, {100, 0}}, false)});
  // A stroke reaches half its width: 101.9 is 1.9 from the edge and within 2 for width 4. The
  // profile's factor of 9 is cut to 1.5, so the reach is 2 * 1.5 = 3, which takes 2.9 and leaves
  // 3.1. With no rows at all a path can still be hit within one unit, and a NaN tolerance does not
  // upset that minimum.
  struct Case {
    const char* name;
    std::vector<AppearanceItem> rows;
    const BezPath* path;
    Vec2d q;
    float tolerance;
    bool hit;
  } cases[] = {
      {"between, even-odd", {fill_row(1)}, &nested, {10, 50}, 0, true},
      {"inner, even-odd", {fill_row(1)}, &nested, {50, 50}, 0, false},
      {"inner, non-zero", {fill_row(0)}, &nested, {50, 50}, 0, true},
      {"stroke only, inside", {stroke_row(2)}, &nested, {10, 50}, 0, false},
      {"stroke only, near", {stroke_row(4)}, &nested, {101.9, 50}, 0, true},
      {"no paint fill", {fill_row(0, false)}, &nested, {10, 50}, 0, false},
      {"hidden fill", {fill_row(0, true, false)}, &nested, {10, 50}, 0, false},
      {"line reach at least one", {}, &open_line, {50, 0.9}, 0, true},
      {"line just out of reach", {}, &open_line, {50, 1.1}, 0, false},
      {"tolerance widens", {}, &open_line, {50, 2.4}, 2.5f, true},
      {"profile peak capped at 1.5", {stroke_row(4, std::vector<std::array<float, 2>>{{0, 9}})}, &open_line, {50, 2.9}, 0, true},
      {"profile cap holds", {stroke_row(4, std::vector<std::array<float, 2>>{{0, 9}})}, &open_line, {50, 3.1}, 0, false},
      {"NaN tolerance still reaches one", {}, &open_line, {50, 0.5}, std::nanf(""), true},
  };
  for (const Case& c : cases) EXPECT_EQ(object_path_hit(c.rows, *c.path, c.q, c.tolerance), c.hit) << c.name;
}

TEST(SplitSubpath, OpenAndClosed) {
  const SubPath open = polygon_path({{0, 0}, {10, 0}, {20, 0}}, false);
  // A cut at the very start still gives two pieces. The first has two anchors at the same place,
  // so each piece keeps at least one segment.
  auto at_zero = split_subpath_at(open, 0, 0);
  ASSERT_EQ(at_zero.size(), 2u);
  ASSERT_EQ(at_zero[0].anchors.size(), 2u);
  EXPECT_EQ(at_zero[0].anchors[0].pos, at_zero[0].anchors[1].pos);

  // The path has only segments 0 and 1, and an index past them returns it unchanged.
  EXPECT_EQ(split_subpath_at(open, 5, 0.5f), std::vector{open});

  auto mid = split_subpath_at(open, 1, 0.5f);
  ASSERT_EQ(mid.size(), 2u);
  // Segment 1 runs from x = 10 to 20, so its middle is 15, and both pieces get an anchor there.
  EXPECT_EQ(mid[0].anchors.back().pos, (VectorPoint{15, 0}));
  EXPECT_EQ(mid[1].anchors.front().pos, (VectorPoint{15, 0}));
  EXPECT_EQ(mid[1].anchors.size(), 2u);

  const SubPath closed = square_path(0, 0, 10);
  // Segment 2 runs from (10, 10) to (0, 10) and is cut at (5, 10). The path opens there instead of
  // falling apart: four anchors plus the cut point at both ends make six.
  auto opened = split_subpath_at(closed, 2, 0.5f);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_FALSE(opened[0].closed);
  EXPECT_EQ(opened[0].anchors.size(), 6u);
  EXPECT_EQ(opened[0].anchors.front().pos, opened[0].anchors.back().pos);
  EXPECT_EQ(opened[0].anchors.front().pos, (VectorPoint{5, 10}));
}

TEST(SplitSubpath, AtAnchor) {
  const SubPath open = polygon_path({{0, 0}, {10, 0}, {20, 0}}, false);
  // The end anchors of an open path have nothing on one side, so a split there changes nothing.
  EXPECT_EQ(split_subpath_at_anchor(open, 0), std::vector{open});
  EXPECT_EQ(split_subpath_at_anchor(open, 2), std::vector{open});
  const auto two = split_subpath_at_anchor(open, 1);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].anchors.size(), 2u);
  EXPECT_EQ(two[1].anchors.size(), 2u);
  SubPath closed = square_path(0, 0, 10);
  closed.anchors[1].kind = AnchorKind::Smooth;
  closed.anchors[1].in_handle = {5, -3};
  const auto one = split_subpath_at_anchor(closed, 1);
  ASSERT_EQ(one.size(), 1u);
  // The chosen anchor now stands at both ends, so four become five. Its incoming handle shapes the
  // segment that has become the last one, so only the final copy keeps (5, -3), while the first is
  // retracted and turned into a corner.
  ASSERT_EQ(one[0].anchors.size(), 5u);
  EXPECT_EQ(one[0].anchors.front().in_handle, one[0].anchors.front().pos);
  EXPECT_EQ(one[0].anchors.front().kind, AnchorKind::Corner);
  EXPECT_EQ(one[0].anchors.back().in_handle, (VectorPoint{5, -3}));
}

TEST(SpliceRun, OpenKeepsDirectionAndClosedReplacesNearerSide) {
  const SubPath line = polygon_path({{0, 0}, {100, 0}}, false);
  const std::vector<Anchor> bump = {corner(20, 0), corner(50, 30), corner(80, 0)};
  const auto forward = splice_run_into_subpath(line, 0, 0, bump, 0.2f, 0.8f);
  // The same run is drawn from the far end, with its points and its two t values swapped. It has
  // to be turned round to follow the path, which keeps the bump in the middle.
  const auto backward = splice_run_into_subpath(line, 0, 0, std::vector<Anchor>(bump.rbegin(), bump.rend()), 0.8f, 0.2f);
  ASSERT_TRUE(forward && backward);
  // The run's three anchors stand between the two old ends, and no extra anchors are left where it
  // joins.
  ASSERT_EQ(forward->anchors.size(), 5u);
  EXPECT_EQ(forward->anchors[2].pos, (VectorPoint{50, 30}));
  EXPECT_EQ(forward->anchors.front().pos, (VectorPoint{0, 0}));
  EXPECT_EQ(forward->anchors.back().pos, (VectorPoint{100, 0}));
  EXPECT_EQ(backward->anchors.size(), forward->anchors.size());
  EXPECT_EQ(backward->anchors[2].pos, forward->anchors[2].pos);

  // A run just above the top edge of a square replaces the top edge, not the rest.
  const SubPath sq = square_path(0, 0, 100);
  const std::vector<Anchor> over = {corner(20, 0), corner(50, -10), corner(80, 0)};
  const auto closed = splice_run_into_subpath(sq, 0, 0, over, 0.2f, 0.8f);
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->closed);
  // The anchors are searched and not indexed, so the check does not rest on where the closed
  // result starts. The corner (100, 100) would be missing if the long way round had been replaced.
  bool has_bump = false, has_far_corner = false;
  for (const Anchor& a : closed->anchors) {
    has_bump |= a.pos == VectorPoint{50, -10};
    has_far_corner |= a.pos == VectorPoint{100, 100};
  }
  EXPECT_TRUE(has_bump);
  EXPECT_TRUE(has_far_corner);

  // A run needs more than one anchor, since it has to leave the path at one place and join it
  // again at another.
  EXPECT_FALSE(splice_run_into_subpath(line, 0, 0, std::vector{corner(0, 0)}, 0.2f, 0.8f));
}

}  // namespace
}  // namespace quoril::path_query_test
