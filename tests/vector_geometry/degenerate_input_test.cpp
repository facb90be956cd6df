// Paths no editor draws on purpose but files and scripts deliver: a million anchors, most of
// them repeated in place (zero-length segments, coincident points), booleans over rings with
// holes that share edges with their neighbours. Every kernel finishes with a sound answer.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "geometry_fixtures.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/outline_stroke.h"
#include "vector/geometry/path_boolean.h"
#include "vector/geometry/path_offset.h"
#include "vector/geometry/path_query.h"
#include "vector/geometry/path_simplify.h"
#include "vector/geometry/polygon_hit.h"

namespace quoril {
namespace {

constexpr int kAnchors = 1'000'000;

// A 100 x 100 square walked by a million anchors: each of its edges in 2,500 even steps, and
// every step repeated 100 times on the spot.
SubPath stuttering_square() {
  SubPath s;
  s.closed = true;
  s.anchors.reserve(kAnchors);
  const float corners[5][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  for (int edge = 0; edge < 4; ++edge) {
    for (int step = 0; step < 2500; ++step) {
      const float f = float(step) / 2500;
      const float x = corners[edge][0] + f * (corners[edge + 1][0] - corners[edge][0]);
      const float y = corners[edge][1] + f * (corners[edge + 1][1] - corners[edge][1]);
      for (int repeat = 0; repeat < 100; ++repeat) s.anchors.push_back(test::corner(x, y));
    }
  }
  return s;
}

TEST(DegenerateInput, AMillionAnchorsMostlyInPlace) {
  VectorObject square;
  square.subpaths.push_back(stuttering_square());
  ASSERT_EQ(square.subpaths[0].anchors.size(), std::size_t(kAnchors));

  const auto bounds = object_bounds(square, kIdentityTransform);
  ASSERT_TRUE(bounds.has_value());
  EXPECT_EQ(*bounds, (BoundsRect{0, 0, 100, 100}));

  const ContourList rings = paths_to_overlay_contours(square.subpaths, kIdentityTransform);
  ASSERT_EQ(rings.size(), 1u);
  // United with a square sharing its right edge: the repeats melt away.
  const std::vector<BooleanOperand> pair{BooleanOperand{rings}, BooleanOperand{{test::square_ring(100, 0, 100)}}};
  const auto united = combine_paths_boolean(pair, 0);
  ASSERT_EQ(united.size(), 1u);
  EXPECT_NEAR(test::area_of(united), 20000, 1e-6);

  const auto nearest = nearest_point_on_subpaths(square.subpaths, {50, -3});
  ASSERT_TRUE(nearest.has_value());
  EXPECT_NEAR(nearest->point[0], 50, 1e-3);
  EXPECT_NEAR(nearest->point[1], 0, 1e-3);

  const auto simplified = simplify_subpaths(square.subpaths, 0.5f);
  ASSERT_EQ(simplified.size(), 1u);
  // The repeats are gone; what is left are the square's sides and, at each of its corners, the
  // few points close enough to it to count as corners themselves.
  EXPECT_LT(simplified[0].anchors.size(), 100u);

  // The outline of a 4 px stroke: a 104 px square with a 96 px hole.
  const auto outline = outline_stroke_geometry(square, 0, 0, 4, 4);
  ASSERT_FALSE(outline.empty());
  const ContourList outline_rings = paths_to_overlay_contours(outline, kIdentityTransform);
  EXPECT_NEAR(test::area_of(union_contour_sets(std::vector<ContourList>{outline_rings})), 104.0 * 104 - 96.0 * 96, 50);
}

TEST(DegenerateInput, DenseAnchorsWithinAFractionOfAPixel) {
  // 200,000 distinct anchors round a ring a tenth of a pixel across: every corner search runs
  // out of ring before it has walked far enough.
  VectorObject speck;
  SubPath ring;
  ring.closed = true;
  for (int i = 0; i < 200'000; ++i) {
    const double a = 2 * std::numbers::pi * i / 200'000;
    ring.anchors.push_back(test::corner(float(1000 + 0.05 * std::cos(a)), float(1000 + 0.05 * std::sin(a))));
  }
  speck.subpaths.push_back(ring);
  const auto simplified = simplify_subpaths(speck.subpaths, 1);
  ASSERT_EQ(simplified.size(), 1u);
  EXPECT_LT(simplified[0].anchors.size(), 200'000u);
  EXPECT_FALSE(outline_stroke_geometry(speck, 1, 1, 2, 4).empty());
  const ContourList rings = paths_to_overlay_contours(speck.subpaths, kIdentityTransform);
  EXPECT_NEAR(test::area_of(union_contour_sets(std::vector<ContourList>{rings})), std::numbers::pi * 0.0025, 1e-3);
}

TEST(DegenerateInput, HolesWithSharedEdges) {
  // A frame (a 30 px square with a 10 px hole) beside a second frame sharing its right edge,
  // and a plug that fills the first hole exactly.
  const Contour outer{{0, 0}, {30, 0}, {30, 30}, {0, 30}};
  const Contour hole{{10, 10}, {10, 20}, {20, 20}, {20, 10}};  // wound the other way
  const BooleanOperand frame{{outer, hole}};
  const BooleanOperand neighbour{{test::square_ring(30, 0, 30), {{40, 10}, {40, 20}, {50, 20}, {50, 10}}}};
  const BooleanOperand plug{{test::square_ring(10, 10, 10)}};
  struct Case {
    const char* name;
    std::vector<BooleanOperand> operands;
    std::uint8_t operation;
    double area;
    Vec2d inside, outside;
  };
  const Case cases[] = {
      {"frames united keep both holes", {frame, neighbour}, 0, 2 * (900 - 100), {30, 5}, {15, 15}},
      {"plug fills the hole", {frame, plug}, 0, 900, {15, 15}, {35, 15}},
      {"plug minus frame is the plug", {frame, plug}, 2, 100, {15, 15}, {5, 5}},
      {"frame and plug do not intersect", {frame, plug}, 3, 0, {-1, -1}, {15, 15}},
      {"exclude of frame and plug is the square", {frame, plug}, 4, 900, {15, 15}, {45, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ContourList result = flatten_shapes(combine_paths_boolean(c.operands, c.operation));
    EXPECT_NEAR(test::area_of(result), c.area, 1e-6);
    if (c.area > 0) {
      EXPECT_TRUE(point_in_polygons(result, c.inside));
    }
    EXPECT_FALSE(point_in_polygons(result, c.outside));
  }
}

}  // namespace
}  // namespace quoril
