/*
 * Exercises the path from raw points to curves: thinning a polyline, rebuilding closed contours as
 * subpaths with corner or smooth anchors, and fitting cubic segments to a run of points. Each
 * stage is tested on its own, with inputs small enough to work by hand or shaped to strain it. The
 * fitting tests own the output vector and pass it in empty, then read the segments in path order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "vector/geometry/curve_fit.h"
#include "vector/geometry/simplify.h"
#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

// In the tie case (1, 2) and (2, 2) are both 2 from the chord, over the tolerance of 1.9, so the
// first is kept; (2, 2) is then 0.71 from the new chord and goes. With coincident ends there is no
// chord direction: (3, 4) lies 5 from the shared point, over 4.9, and stays.
TEST(SimplifyRdp, Table) {
  struct Case {
    const char* name;
    std::vector<VectorPoint> in;
    float tolerance;
    std::vector<VectorPoint> out;
  } cases[] = {
      {"collinear run", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 0.1f, {{0, 0}, {3, 0}}},
      {"exact collinear at zero tolerance", {{0, 0}, {1, 0}, {2, 0}}, 0.0f, {{0, 0}, {2, 0}}},
      {"two points unchanged", {{0, 0}, {5, 5}}, 1.0f, {{0, 0}, {5, 5}}},
      {"corner kept", {{0, 0}, {5, 0}, {5, 5}}, 0.5f, {{0, 0}, {5, 0}, {5, 5}}},
      {"equal distances keep the earliest", {{0, 0}, {1, 2}, {2, 2}, {3, 0}}, 1.9f, {{0, 0}, {1, 2}, {3, 0}}},
      {"coincident ends measure from the point", {{0, 0}, {3, 4}, {1, 0}, {0, 0}}, 4.9f, {{0, 0}, {3, 4}, {0, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(simplify_points_rdp(c.in, c.tolerance), c.out) << c.name;
}

TEST(SimplifyRdp, ManyKeptPointsNeedNoRecursion) {
  std::vector<VectorPoint> pts;
  // The parabola bends along its whole length, so the tiny tolerance forces splits throughout. At
  // y near 4 million, floats are 0.25 apart, which makes the exact count depend on rounding; hence
  // a mere lower bound.
  for (int i = 0; i < 200000; ++i) pts.push_back({float(i), float(i) * float(i) * 1e-4f});
  EXPECT_GT(simplify_points_rdp(pts, 0.0001f).size(), 1000u);
}

TEST(PolylinesToSubpaths, DropsShortAndKeepsOrder) {
  std::vector<std::vector<Vec2d>> polylines = {
      test::square_ring(0, 0, 10),
      {{0, 0}, {1, 1}},                          // two points
      {{0, 0}, {0.0001, 0}, {5, 5}, {0, 0}},     // collapses below three distinct points
      test::disc_ring(100, 100, 50, 128),
  };
  const auto subpaths = polylines_to_subpaths(polylines);
  // The square and the disc survive. A dropped contour leaves no empty placeholder, so output
  // indices can differ from input indices.
  ASSERT_EQ(subpaths.size(), 2u);
  EXPECT_TRUE(subpaths[0].closed && subpaths[1].closed);
  ASSERT_EQ(subpaths[0].anchors.size(), 4u);
  for (const Anchor& a : subpaths[0].anchors) EXPECT_EQ(a.kind, AnchorKind::Corner);
  // The 128-gon disc keeps smooth anchors only, fewer than its points.
  EXPECT_LT(subpaths[1].anchors.size(), 128u);
  for (const Anchor& a : subpaths[1].anchors) EXPECT_EQ(a.kind, AnchorKind::Smooth);
  // The contour's starting point is not moved by smoothing: 100 + 50 = 150 exactly.
  EXPECT_EQ(subpaths[1].anchors[0].pos[0], 150.0f);
}

// A contour closed on itself is the same contour; one that collapses into a point gives
// nothing; a dodecagon's gentle turns become smooth anchors with handles a third of a side;
// a tolerance below 0.1 simplifies at 0.1.
TEST(PolylineRebuild, ClosingPointsCollapsedContoursAndGentleTurns) {
  const std::vector<Vec2d> triangle = {{0, 0}, {10, 0}, {0, 10}};
  std::vector<Vec2d> closed = triangle;
  closed.push_back({0, 0});
  const auto open = polyline_to_closed_subpath(triangle, 0.25f);
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(open->anchors.size(), 3u);
  const auto again = polyline_to_closed_subpath(closed, 0.25f);
  ASSERT_TRUE(again.has_value());
  // Without dropping the repeated point, the contour would have a fourth anchor and a side of zero
  // length.
  EXPECT_EQ(again->anchors, open->anchors);

  // All four points lie within 0.001 of each other.
  EXPECT_FALSE(polyline_to_closed_subpath(std::vector<Vec2d>{{5, 5}, {5.0005, 5}, {5, 5.0005}, {5.0007, 5.0007}}, 0.25f));

  std::vector<Vec2d> dodecagon;
  for (int i = 0; i < 12; ++i) dodecagon.push_back({100 + 50 * std::cos(i * std::numbers::pi / 6), 100 + 50 * std::sin(i * std::numbers::pi / 6)});
  const auto round = polyline_to_closed_subpath(dodecagon, -1.0f);
  ASSERT_TRUE(round.has_value());
  // Each vertex stands about 6.7 off the chord between its neighbours, far over the tolerance, so
  // all 12 remain. Each turn is 30 degrees.
  ASSERT_EQ(round->anchors.size(), 12u);
  // About 25.88, so handles are about 8.63 long.
  const float side = 2 * 50 * std::sin(std::numbers::pi / 12);
  for (const Anchor& a : round->anchors) {
    EXPECT_EQ(a.kind, AnchorKind::Smooth);
    EXPECT_NEAR(std::hypot(a.out_handle[0] - a.pos[0], a.out_handle[1] - a.pos[1]), side / 3, 1e-3);
  }
  EXPECT_EQ(round->anchors, polyline_to_closed_subpath(dodecagon, 0.1f)->anchors);
}

TEST(CurveFit, CollinearPointsGiveOneSegmentOnTheLine) {
  const std::vector<Vec2d> pts = {{0, 0}, {5, 0}, {10, 0}};
  std::vector<CubicBez> out;
  // Both end tangents point into the curve, so the one at the end runs against the direction of
  // travel.
  fit_cubics_to_points(pts, out, 0, {1, 0}, {-1, 0}, 0.01);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_DOUBLE_EQ(out[0].p1.y, 0.0);
  EXPECT_DOUBLE_EQ(out[0].p2.y, 0.0);
  EXPECT_GT(out[0].p1.x, 0.0);
  EXPECT_LT(out[0].p2.x, 10.0);
}

TEST(CurveFit, ArcFitsWithinErrorAndStaysContinuous) {
  std::vector<Vec2d> pts;
  for (int i = 0; i <= 60; ++i) {
    const double a = std::numbers::pi * i / 60;
    pts.push_back({100 * std::cos(a), 100 * std::sin(a)});
  }
  std::vector<CubicBez> out;
  // The half circle leaves (100, 0) upwards in y and arrives at (-100, 0) going down; reversed to
  // point inwards, both tangents are (0, 1).
  fit_cubics_to_points(pts, out, 0, {0, 1}, {0, 1}, 0.25);
  // One cubic cannot follow a half circle of radius 100 this closely, so the fit has to split.
  ASSERT_GE(out.size(), 2u);
  // Neighbours share the split point exactly, with no tolerance, so the path has no gaps.
  for (std::size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i].p0, out[i - 1].p3);
  EXPECT_EQ(out.front().p0, pts.front());
  EXPECT_EQ(out.back().p3, pts.back());
  for (const CubicBez& c : out) {
    for (double t : {0.25, 0.5, 0.75}) EXPECT_NEAR(length(c.eval(t)), 100.0, 1.0);
  }
}

TEST(CurveFit, NoiseStopsAtTheDepthLimit) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> d(-50, 50);
  std::vector<Vec2d> pts;
  for (int i = 0; i < 5000; ++i) pts.push_back({d(rng), d(rng)});
  std::vector<CubicBez> out;
  // No curve can meet an error of 1e-9 on random points, so something other than a good fit must
  // end the splitting.
  fit_cubics_to_points(pts, out, 0, {1, 0}, {-1, 0}, 1e-9);
  EXPECT_FALSE(out.empty());
  for (const CubicBez& c : out) EXPECT_TRUE(std::isfinite(c.p1.x) && std::isfinite(c.p2.y));
}

TEST(CurveFit, CoincidentEndsGiveZeroHandles) {
  const std::vector<Vec2d> pts = {{0, 0}, {0, 0}};
  std::vector<CubicBez> out;
  fit_cubics_to_points(pts, out, 0, {1, 0}, {-1, 0}, 1);
  ASSERT_EQ(out.size(), 1u);
  // The chord has no length to scale the tangents by, so the handles collapse onto the ends.
  EXPECT_EQ(out[0].p1, out[0].p0);
  EXPECT_EQ(out[0].p2, out[0].p3);
}

TEST(CurveFit, MaxErrorTies) {
  const std::vector<Vec2d> pts = {{0, 0}, {1, 1}, {2, 1}, {3, 0}};
  const std::vector<double> u = {0, 1.0 / 3, 2.0 / 3, 1};
  // With evenly spaced control points x is 3u, so the curve passes (1, 0) and (2, 0), each exactly
  // 1 below its point.
  const CubicBez flat{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  EXPECT_EQ(max_fit_error(pts, flat, u).first, 2u);  // a later point wins a tie
  // Two points leave nothing between the ends to measure: the index is 1 and the error 0.
  EXPECT_EQ(max_fit_error(std::span(pts).first(2), flat, u), (std::pair<std::size_t, double>{1, 0.0}));
}

}  // namespace
}  // namespace quoril
