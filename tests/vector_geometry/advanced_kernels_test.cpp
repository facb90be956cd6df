/*
 * Checks the kernels for path deformation on small hand-built shapes: validating, flattening,
 * densifying, resampling, aligning starts and measuring the source. Results are tested as true or
 * failed before they are read, and failures are matched by their full message text, so rewording a
 * message breaks these tests.
 */
#include "vector/geometry/advanced_kernels.h"

#include <gtest/gtest.h>

#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

TEST(AdvancedKernels, LimitsAndFlattening) {
  EXPECT_EQ(validate_advanced_geometry({}).error(), "Advanced geometry is empty or exceeds the contour or anchor limit.");
  SubPath far = test::square_path(0, 0, 10);
  // One handle out of range fails the whole geometry, even though the positions are ordinary.
  far.anchors[2].out_handle = {2e6f, 0};
  EXPECT_EQ(validate_advanced_geometry(std::vector{far}).error(), "Advanced geometry has invalid coordinates.");

  // A straight cubic whose controls overshoot its ends on the chord is not flat: it splits.
  SubPath overshoot = test::polygon_path({{0, 0}, {10, 0}}, false);
  overshoot.anchors[0].out_handle = {-5, 0};
  overshoot.anchors[1].in_handle = {15, 0};
  std::uint32_t budget = kAdvancedWorkSteps;
  const auto pts = flatten_subpath_for_deformation(overshoot, budget);
  ASSERT_TRUE(pts);
  EXPECT_GT(pts->size(), 2u);
  // With no steps left the same curve fails outright instead of coming back as a coarse polyline.
  std::uint32_t none = 0;
  EXPECT_EQ(flatten_subpath_for_deformation(overshoot, none).error(), "Curve subdivision exceeds the geometry work limit.");
}

TEST(AdvancedKernels, DensifyResampleAlign) {
  const auto dense = densify_subpaths(std::vector{test::square_path(0, 0, 10)}, 4);
  ASSERT_TRUE(dense);
  // A 10-unit side with a spacing of 4 needs 3 pieces, and 4 sides of 3 pieces give 12 anchors.
  EXPECT_EQ(dense->at(0).anchors.size(), 12u);
  EXPECT_TRUE(dense->at(0).closed);
  EXPECT_EQ(densify_subpaths(std::vector{test::square_path(0, 0, 1e5f)}, 0).error(),
            "Deformation exceeds the generated-anchor limit.");
  const auto single = densify_subpaths(std::vector{test::polygon_path({{1, 1}}, true)}, 1);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->at(0).anchors.size(), 1u);

  const auto closed = resample_contours(std::vector{test::square_path(0, 0, 10)}, 16);
  ASSERT_TRUE(closed);
  ASSERT_EQ(closed->at(0).anchors.size(), 16u);
  // A closed contour must not repeat its start: 16 samples of a 40-unit outline lie 2.5 apart. The
  // open path below keeps both ends, so 5 samples of its 20 units lie 5 apart.
  EXPECT_NE(closed->at(0).anchors.back().pos, closed->at(0).anchors.front().pos);
  const auto open = resample_contours(std::vector{test::polygon_path({{0, 0}, {10, 0}, {10, 10}}, false)}, 5);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->at(0).anchors.back().pos, (VectorPoint{10, 10}));
  EXPECT_EQ(resample_contours(std::vector{test::polygon_path({{1, 1}}, true)}, 4).error(),
            "The source contour cannot be sampled within the geometry limit.");

  const SubPath a = test::square_path(0, 0, 10);
  SubPath same = a;
  align_contour_start(a, same);
  EXPECT_EQ(same, a);
  // Rotation alone cannot match this ring, because its direction is opposite too.
  SubPath reversed{std::vector<Anchor>(a.anchors.rbegin(), a.anchors.rend()), true};
  align_contour_start(a, reversed);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(reversed.anchors[i].pos, a.anchors[i].pos);

  EXPECT_EQ(advanced_source_bounds(std::vector{test::polygon_path({{0, 0}, {10, 0}}, false)}).error(),
            "The source needs nonzero width and height.");
  const auto grid = default_envelope_grid(0, 0, 10, 20);
  // The nine points run row by row, so index 4 is the centre and index 8 the far corner.
  EXPECT_EQ(grid[4], (VectorPoint{5, 10}));
  EXPECT_EQ(grid[8], (VectorPoint{10, 20}));
}

}  // namespace
}  // namespace quoril
