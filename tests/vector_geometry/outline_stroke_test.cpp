/*
 * Turns strokes into filled outlines and measures the result. Two helpers do the measuring: one
 * gives the winding number at a point, which tells stroke from hole, and the other the enclosed
 * area. The expected areas are worked out by hand from the stroke's width, caps and joins, so a
 * change to any of these shapes shows up as a number. Closed paths should give an outer and an
 * inner ring, and the single bent open path one ring.
 */
#include "vector/geometry/outline_stroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/path_boolean.h"
#include "vector/geometry/path_query.h"
#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

VectorObject object_of(std::vector<SubPath> subpaths) {
  VectorObject o;
  o.subpaths = std::move(subpaths);
  return o;
}

// All sub-paths go into one path before counting, because a hole reads as 0 only when the inner
// ring's turn cancels the outer one's.
int winding_at(const std::vector<SubPath>& outline, Vec2d p) {
  BezPath path;
  for (const SubPath& s : outline) append_subpath_to_bezpath(s, kIdentityTransform, path);
  return winding_number(path, p);
}

double outline_area(const std::vector<SubPath>& outline) {
  return test::area_of(paths_to_overlay_contours(outline, kIdentityTransform));
}

TEST(OutlineStroke, ClosedRectangleGivesTwoExactRings) {
  // The last four arguments are cap, join, width and miter limit.
  const auto outline = outline_stroke_geometry(object_of({test::square_path(0, 0, 100)}), 0, 0, 10, 4);
  ASSERT_EQ(outline.size(), 2u);
  for (const SubPath& s : outline) {
    EXPECT_TRUE(s.closed);
    EXPECT_EQ(s.anchors.size(), 4u);
  }
  EXPECT_NE(winding_at(outline, {0, 50}), 0);   // on the stroke
  EXPECT_EQ(winding_at(outline, {50, 50}), 0);  // the hole stays open
  // The stroke reaches only 5 beyond the square, so x = -10 is clear of it.
  EXPECT_EQ(winding_at(outline, {-10, 50}), 0);
  // Half the width goes to each side, giving squares of 110 and 90: 12100 - 8100 = 4000.
  EXPECT_NEAR(outline_area(outline), 110.0 * 110 - 90.0 * 90, 1e-3);
}

TEST(OutlineStroke, JoinsCapsAndLimits) {
  const SubPath corner = test::polygon_path({{0, 0}, {100, 0}, {100, 100}}, false);
  struct Case {
    const char* name;
    std::uint8_t cap, join;
    float width, miter;
    double area, tolerance;
  } cases[] = {
      // Two butt rectangles of 100 x 10 overlap by 5 x 5 inside the corner (1975); the
      // joins fill the outer corner's square, triangle or quarter disc.
      {"butt miter", 0, 0, 10, 4, 2000, 1.0},
      {"butt bevel", 0, 2, 10, 4, 1975 + 12.5, 1.0},
      {"miter limit below 1 bevels", 0, 0, 10, 0.2f, 1975 + 12.5, 1.0},
      {"NaN miter limit bevels", 0, 0, 10, std::nanf(""), 1975 + 12.5, 1.0},
      // Rings come back as sub-paths whose gentle vertices turn into smooth anchors, which
      // bulge a little past the flattened arcs.
      {"round join", 0, 1, 10, 4, 1975 + 25 * std::numbers::pi / 4, 5.0},
      {"square caps", 2, 0, 10, 4, 2000 + 2 * 50, 1.5},
      {"round caps", 1, 0, 10, 4, 2000 + 25 * std::numbers::pi, 8.0},
  };
  for (const Case& c : cases) {
    // Caps add to both ends: square ones add 10 x 5 = 50 each, round ones two half discs of radius
    // 5, together 25 pi. A bevel adds the triangle 5 * 5 / 2 = 12.5, and a miter the full 25,
    // which brings 1975 to 2000.
    const auto outline = outline_stroke_geometry(object_of({corner}), c.cap, c.join, c.width, c.miter);
    ASSERT_EQ(outline.size(), 1u) << c.name;
    EXPECT_NEAR(outline_area(outline), c.area, c.tolerance) << c.name;
  }
  // Zero width, negative width and an object without sub-paths all give an empty outline rather
  // than an error.
  EXPECT_TRUE(outline_stroke_geometry(object_of({corner}), 0, 0, 0, 4).empty());
  EXPECT_TRUE(outline_stroke_geometry(object_of({corner}), 0, 0, -3, 4).empty());
  EXPECT_TRUE(outline_stroke_geometry(object_of({}), 0, 0, 3, 4).empty());
}

TEST(OutlineStroke, SelfCrossingOpenPathUnitesWithoutHoles) {
  // The first and last segments are the diagonals of a square and cross at 50, 50.
  const SubPath cross = test::polygon_path({{0, 0}, {100, 100}, {100, 0}, {0, 100}}, false);
  const auto outline = outline_stroke_geometry(object_of({cross}), 0, 2, 10, 4);
  ASSERT_FALSE(outline.empty());
  EXPECT_NE(winding_at(outline, {50, 50}), 0);  // the crossing
  // This point is about 21 units from either diagonal, far more than the half-width of 5.
  EXPECT_EQ(winding_at(outline, {50, 20}), 0);  // the triangle between the strokes stays empty
}

TEST(OutlineStroke, CurvedClosedPathFollowsTheCurve) {
  SubPath disc = test::polygon_path({{100, 50}, {50, 100}, {0, 50}, {50, 0}}, true);
  // 0.5522848 times the radius is the usual handle length for drawing a quarter circle with one
  // cubic.
  const float k = 50 * 0.5522848f;
  // Out handles point along the direction of travel, here towards larger y, and in handles the
  // other way. Swapping a pair would put loops in the circle.
  disc.anchors[0].in_handle = {100, 50 - k}, disc.anchors[0].out_handle = {100, 50 + k};
  disc.anchors[1].in_handle = {50 + k, 100}, disc.anchors[1].out_handle = {50 - k, 100};
  disc.anchors[2].in_handle = {0, 50 + k}, disc.anchors[2].out_handle = {0, 50 - k};
  disc.anchors[3].in_handle = {50 - k, 0}, disc.anchors[3].out_handle = {50 + k, 0};
  const auto outline = outline_stroke_geometry(object_of({disc}), 0, 1, 4, 4);
  ASSERT_EQ(outline.size(), 2u);
  // A width of 4 around radius 50 gives rings of radius 52 and 48, so the area is 400 pi, about
  // 1257.
  EXPECT_NEAR(outline_area(outline), std::numbers::pi * (52.0 * 52 - 48.0 * 48), 6.0);
}

}  // namespace
}  // namespace quoril
