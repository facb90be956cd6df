/*
 * Tests combining filled shapes: the boolean operations, dividing overlapping shapes into regions
 * with their sources, and hit tests on the resulting polygons. Most inputs are squares whose
 * overlaps can be worked out by hand, and results are compared by area or by probing points, not
 * by vertex order. Operands are ordered back to front, and regions refer to them by index, so
 * operand order is part of what is checked. The last test uses random rings and relies on area
 * identities instead of known answers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "vector/geometry/path_boolean.h"
#include "vector/geometry/path_divide.h"
#include "vector/geometry/polygon_hit.h"
#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

using test::area_of;
using test::disc_ring;
using test::square_ring;

BooleanOperand operand(Contour ring, FillRule rule = FillRule::NonZero) { return {{std::move(ring)}, rule}; }

// A five-pointed star drawn as one self-crossing ring.
Contour star_ring(double cx, double cy, double r) {
  // Each step turns 144 degrees, so the ring visits every second tip and winds around its centre
  // twice. The first tip is straight up at cy - r.
  Contour ring;
  for (int i = 0; i < 5; ++i) {
    const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
    ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return ring;
}

TEST(PathBoolean, OperationTable) {
  // The two squares share a strip of 5 x 10. That gives 150 united, 50 for either subtraction, 50
  // in common and 100 for exclude.
  const std::vector<BooleanOperand> pair = {operand(square_ring(0, 0, 10)), operand(square_ring(5, 0, 10))};
  // Without overlap a subtraction leaves its whole square, and the intersection is empty.
  const std::vector<BooleanOperand> apart = {operand(square_ring(0, 0, 10)), operand(square_ring(20, 0, 10))};
  struct Case {
    const char* name;
    const std::vector<BooleanOperand>* operands;
    std::uint8_t op;
    double area;
  } cases[] = {
      {"unite", &pair, 0, 150},         {"minus front", &pair, 1, 50},  {"minus back", &pair, 2, 50},
      {"intersect", &pair, 3, 50},      {"exclude", &pair, 4, 100},     {"operation 5", &pair, 5, 0},
      {"minus front apart", &apart, 1, 100}, {"minus back apart", &apart, 2, 100}, {"intersect apart", &apart, 3, 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(area_of(combine_paths_boolean(*c.operands, c.op)), c.area, 1e-6) << c.name;
  // One operand alone is not enough: each of the five operations returns nothing.
  for (std::uint8_t op = 0; op < 5; ++op) EXPECT_TRUE(combine_paths_boolean(std::span(pair).first(1), op).empty());
}

TEST(PathBoolean, StarCentreFollowsTheFillRule) {
  const Contour star = star_ring(0, 0, 100);
  for (FillRule rule : {FillRule::EvenOdd, FillRule::NonZero}) {
    // The fill rule belongs to the operand and is applied before the union. The far square is
    // there to provide the second operand.
    const auto united = combine_paths_boolean(std::vector{operand(star, rule), operand(square_ring(500, 500, 10))}, 0);
    const ContourList rings = flatten_shapes(united);
    // The centre has winding 2, which non-zero fills and even-odd leaves open.
    EXPECT_EQ(point_in_polygons(rings, {0, 0}), rule == FillRule::NonZero);
    EXPECT_TRUE(point_in_polygons(rings, {0, -80}));   // a point of the star
    EXPECT_TRUE(point_in_polygons(rings, {505, 505}));  // the second shape
  }
}

TEST(PathBoolean, ExcludeKeepsOddCoverage) {
  // Three discs meeting in the middle: the centre is covered three times and stays.
  const std::vector<BooleanOperand> discs = {operand(disc_ring(0, 0, 10)), operand(disc_ring(8, 0, 10)),
                                             operand(disc_ring(4, 7, 10))};
  // Exclude over several operands keeps the points covered an odd number of times. The probes are
  // covered three times, twice and once.
  const ContourList result = flatten_shapes(combine_paths_boolean(discs, 4));
  EXPECT_TRUE(point_in_polygons(result, {4, 2.5}));     // three discs
  EXPECT_FALSE(point_in_polygons(result, {4, -4}));     // first two only
  EXPECT_TRUE(point_in_polygons(result, {-7, -2}));     // first only
}

TEST(PathBoolean, UnusableCoordinatesGiveNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<BooleanOperand> bad = {operand({{0, 0}, {nan, 0}, {1, 1}}), operand(square_ring(0, 0, 1))};
  // The ring with a NaN may be dropped or may void the whole result, but it must not add area
  // beyond the unit square.
  EXPECT_TRUE(combine_paths_boolean(bad, 0).empty() || area_of(combine_paths_boolean(bad, 0)) <= 1 + 1e-9);
  const std::vector<BooleanOperand> huge = {operand(square_ring(0, 0, 1e17)), operand(square_ring(0, 0, 1))};
  // Coordinates of 1e17 only have to come through without an exception; the result is left open.
  EXPECT_NO_THROW(combine_paths_boolean(huge, 0));
  // Shared edges and coincident points merge cleanly.
  const std::vector<BooleanOperand> shared = {operand(square_ring(0, 0, 10)), operand(square_ring(10, 0, 10)),
                                              operand({{0, 0}, {0, 0}, {0, 0}})};
  // The squares meet along x = 10 and the third ring is one point repeated. The shared edge must
  // vanish and the point must leave no shape behind, so one shape of 200 remains.
  const auto merged = combine_paths_boolean(shared, 0);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_NEAR(area_of(merged), 200, 1e-6);
}

TEST(PathBoolean, ContoursFromSubpaths) {
  // A straight open path flattens to two points and gives nothing; a curved one closes.
  SubPath straight = test::polygon_path({{0, 0}, {10, 0}}, false);
  // The same two anchors enclose an area once their handles bend the segment, and the open ends
  // are then joined.
  SubPath curved = straight;
  curved.anchors[0].out_handle = {0, 10};
  curved.anchors[1].in_handle = {10, 10};
  EXPECT_TRUE(paths_to_overlay_contours(std::vector{straight}, kIdentityTransform).empty());
  const ContourList rings = paths_to_overlay_contours(std::vector{curved}, kIdentityTransform);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_GT(rings[0].size(), 3u);
  const ContourList sq = paths_to_overlay_contours(std::vector{test::square_path(0, 0, 10)}, kIdentityTransform);
  ASSERT_EQ(sq.size(), 1u);
  EXPECT_EQ(sq[0].front(), sq[0].back());  // a closed sub-path ends on a copy of its start

  SubPath rounded = test::square_path(0, 0, 10, 5);
  const auto scaled = transform_subpaths(std::vector{rounded}, VectorTransform{2, 0, 0, 2, 0, 0});
  EXPECT_EQ(scaled[0].anchors[2].pos, (VectorPoint{20, 20}));
  // Scaling by 2 moves the anchors but leaves the corner radius at 5, so it must not be assumed to
  // scale with the path.
  EXPECT_EQ(scaled[0].anchors[2].corner_radius, 5.0f);
}

TEST(PathBoolean, UnionOfContourSets) {
  const std::vector<ContourList> sets = {{}, {square_ring(0, 0, 10)}, {}, {square_ring(5, 5, 10)}};
  // Empty sets are passed over. The squares overlap by 5 x 5, so 100 + 100 - 25 = 175.
  EXPECT_NEAR(area_of(union_contour_sets(sets)), 175, 1e-6);
  EXPECT_TRUE(union_contour_sets(std::vector<ContourList>{{}, {}}).empty());
}

TEST(DividePaths, TwoDiscs) {
  const std::vector<BooleanOperand> pair = {operand(square_ring(0, 0, 10)), operand(square_ring(5, 0, 10))};
  const auto regions = divide_paths(pair);
  ASSERT_EQ(regions.size(), 3u);
  // The region covered by both comes first, then the parts that belong to one operand alone.
  // Sources are listed in ascending order.
  EXPECT_EQ(regions[0].sources, (std::vector<std::size_t>{0, 1}));
  EXPECT_NEAR(area_of(regions[0].contours), 50, 1e-6);
  EXPECT_EQ(regions[1].sources, (std::vector<std::size_t>{0}));
  EXPECT_EQ(regions[2].sources, (std::vector<std::size_t>{1}));

  // Trimming gives each region to its front source. The shared 50 goes to operand 1, which then
  // has 100, and operand 0 keeps 50.
  const auto trimmed = trim_regions(regions);
  ASSERT_EQ(trimmed.size(), 2u);
  EXPECT_EQ(trimmed[0].first, 0u);
  EXPECT_NEAR(area_of(trimmed[0].second), 50, 1e-6);
  EXPECT_NEAR(area_of(trimmed[1].second), 100, 1e-6);

  // The second argument is the number of operands. The front one serves as the crop shape and is
  // not returned itself, so only the part of operand 0 beneath it is left.
  const auto cropped = crop_regions(regions, 2);
  ASSERT_EQ(cropped.size(), 1u);
  EXPECT_EQ(cropped[0].first, 0u);
  EXPECT_NEAR(area_of(cropped[0].second), 50, 1e-6);
}

TEST(DividePaths, EmptyOperandKeepsItsIndex) {
  // The middle operand has its three points on one line and encloses nothing. It yields no region,
  // yet the square after it must still be reported as 2, or sources would point at the wrong
  // operand.
  const std::vector<BooleanOperand> ops = {operand(square_ring(0, 0, 10)), operand({{0, 0}, {5, 0}, {10, 0}}),
                                           operand(square_ring(5, 0, 10))};
  const auto regions = divide_paths(ops);
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_EQ(regions[0].sources, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(regions[2].sources, (std::vector<std::size_t>{2}));
}

TEST(PolygonHit, PolylineTable) {
  const std::vector<Contour> square = {square_ring(0, 0, 10)};
  // The second ring is a hole from 10 to 20 in the larger square.
  const std::vector<Contour> ring = {square_ring(0, 0, 30), square_ring(10, 10, 10)};
  const std::vector<Contour> two_points = {{{0, 0}, {10, 10}}};
  struct Case {
    const char* name;
    const std::vector<Contour>* polygons;
    std::vector<Vec2d> line;
    bool enters;
  } cases[] = {
      {"first vertex inside", &square, {{5, 5}, {50, 50}}, true},
      {"crosses through", &square, {{-5, 5}, {15, 5}}, true},
      {"touches a corner", &square, {{-5, 5}, {5, -5}}, false},
      {"along the top edge", &square, {{-5, 0}, {15, 0}}, true},
      {"along the bottom edge", &square, {{-5, 10}, {15, 10}}, false},
      {"inside the hole", &ring, {{14, 14}, {16, 16}}, false},
      {"two-point polygon", &two_points, {{0, 10}, {10, 0}}, false},
      {"empty polyline", &square, {}, false},
  };
  // The edge at y = 0 counts as inside and the one at y = 10 does not, so two shapes stacked on a
  // common edge do not both claim it. Merely touching a corner is no entry, and a polygon of two
  // points has no inside to enter.
  for (const Case& c : cases) EXPECT_EQ(polyline_enters_polygons(*c.polygons, c.line), c.enters) << c.name;
}

TEST(PolygonHit, TopmostSource) {
  const std::vector<DividedRegion> regions = {{{square_ring(0, 0, 10)}, {0}}, {{square_ring(0, 0, 10)}, {0, 1}},
                                              {{square_ring(20, 0, 10)}, {}}};
  // Both of the first two regions contain this point; the highest source index among them wins.
  EXPECT_EQ(topmost_region_source_at(regions, 5, 5), 1u);
  // A region without sources can be under the point and still name none, the same answer as for no
  // regions at all.
  EXPECT_EQ(topmost_region_source_at(regions, 25, 5), std::nullopt);
  EXPECT_EQ(topmost_region_source_at({}, 0, 0), std::nullopt);
}

}  // namespace
}  // namespace quoril

#include <random>

namespace quoril {
namespace {

// Random star-shaped rings (simple polygons): inclusion and exclusion must hold for every pair.
TEST(PathBoolean, RandomRingsKeepInclusionExclusion) {
  // The fixed seed repeats the same rings on each run with a given standard library, so the round
  // number printed on failure is enough to find the pair again.
  std::mt19937 rng(54);
  std::uniform_real_distribution<double> radius(20, 60), centre(0, 60);
  auto ring = [&] {
    Contour c;
    const double cx = centre(rng), cy = centre(rng);
    const int n = 5 + int(rng() % 20);
    // Angles rise evenly through one full turn and only the radius varies, so a ring never crosses
    // itself. With 5 to 24 points the gap between neighbours is at most 72 degrees.
    for (int i = 0; i < n; ++i) {
      const double a = 2 * std::numbers::pi * i / n, r = radius(rng);
      c.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return c;
  };
  for (int round = 0; round < 40; ++round) {
    const std::vector<BooleanOperand> ops = {operand(ring()), operand(ring())};
    // These areas come straight from the input rings, so they do not depend on the boolean code
    // being tested.
    const double a = area_of(ContourList{ops[0].contours}), b = area_of(ContourList{ops[1].contours});
    const double uni = area_of(combine_paths_boolean(ops, 0)), inter = area_of(combine_paths_boolean(ops, 3));
    const double front = area_of(combine_paths_boolean(ops, 1)), ex = area_of(combine_paths_boolean(ops, 4));
    // With the squares of the operation table: 150 + 50 = 100 + 100 here, 50 + 50 = 100 for the
    // subtraction, and 150 - 50 = 100 for exclude. The 1% tolerance is relative to the input
    // areas.
    EXPECT_NEAR(uni + inter, a + b, 0.01 * (a + b)) << round;
    EXPECT_NEAR(front + inter, a, 0.01 * a) << round;
    EXPECT_NEAR(ex, uni - inter, 0.01 * (a + b)) << round;
    EXPECT_LE(inter, std::min(a, b) + 1e-6) << round;
  }
}

}  // namespace
}  // namespace quoril
