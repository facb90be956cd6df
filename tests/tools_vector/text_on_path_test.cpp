// The baseline copied from a path for text on a path: the one contour flattened in canvas
// space, then brought into the text's space, with the limits on contours, anchors, points,
// transforms and coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tools/vector/text_on_path.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

// Anchors sit one unit apart on the x axis, and each anchor's handles coincide with its point, so
// every segment is straight. Cases that use it vary only in the number of anchors.
SubPath line_of(std::size_t anchors) {
  SubPath sp;
  for (std::size_t i = 0; i < anchors; ++i) {
    const VectorPoint p{float(i), 0.0f};
    sp.anchors.push_back({p, p, p});
  }
  return sp;
}

TEST(TextOnPath, TheContourIsFlattenedInCanvasSpace) {
  VectorObject path;
  SubPath sp;
  // A straight piece, then a curve bulging up: 1 + 16 points after the start.
  sp.anchors.push_back({{0, 0}, {0, 0}, {0, 0}});
  sp.anchors.push_back({{10, 0}, {10, 0}, {10, -10}});
  // The middle point is the in-handle and the last the out-handle, so this segment's control
  // points are (10, -10) and (20, -10), above the line because y grows downward.
  sp.anchors.push_back({{20, 0}, {20, -10}, {20, 0}});
  path.subpaths = {sp};
  const auto contour = path_contour_polyline(path, {1, 0, 0, 1, 100, 50});
  ASSERT_TRUE(contour);
  ASSERT_EQ(contour->size(), 18u);
  EXPECT_EQ(contour->front(), (VectorPoint{100, 50}));
  EXPECT_EQ((*contour)[1], (VectorPoint{110, 50}));
  EXPECT_NEAR(contour->back()[0], 120.0f, 1e-4);
  // Index 1 ends the straight piece, so index 9 is the eighth of the curve's 16 points. With even
  // steps that is t = 0.5, where y = 50 - 0.75 * 10 = 42.5.
  EXPECT_LT((*contour)[9][1], 50.0f - 5.0f) << "the curve's middle lies above the line";
  path.subpaths = {line_of(3)};
  path.subpaths[0].closed = true;
  const auto closed = path_contour_polyline(path, kIdentityTransform);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->back(), (VectorPoint{0, 0})) << "a closed path returns to its start";
}

TEST(TextOnPath, PathsWithoutOneUsableContourAreRefused) {
  struct Case {
    std::vector<SubPath> subpaths;
    const char* key;
  };
  const Case cases[] = {
      {{}, "text.path.one_contour"},
      {{line_of(2), line_of(2)}, "text.path.one_contour"},
      {{line_of(1)}, "text.path.two_anchors"},
      {{line_of(kTextBaselineAnchorCap + 1)}, "text.path.many_anchors"},
  };
  for (const Case& c : cases) {
    VectorObject path;
    path.subpaths = c.subpaths;
    const auto contour = path_contour_polyline(path, kIdentityTransform);
    // This must stop the test on success, since error() may only be read from a failed result.
    ASSERT_FALSE(contour) << c.key;
    EXPECT_EQ(contour.error(), c.key);
  }
  // The cap is inclusive: exactly this many anchors pass, while one more was refused above.
  VectorObject most;
  most.subpaths = {line_of(kTextBaselineAnchorCap)};
  EXPECT_TRUE(path_contour_polyline(most, kIdentityTransform));
}

TEST(TextOnPath, TheBaselineTakesTheTextsSpaceWithinItsLimits) {
  const std::vector<VectorPoint> contour{{110, 60}, {130, 60}};
  // The transform leads from text space to the canvas, so its inverse is applied: (110 - 100) / 2
  // = 5 and (60 - 50) / 2 = 5.
  const auto moved = baseline_in_text_space(contour, {2, 0, 0, 2, 100, 50});
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)[0], (VectorPoint{5, 5}));
  EXPECT_EQ((*moved)[1], (VectorPoint{15, 5}));

  // Identical points are enough here, because repeats count towards the cap and are not refused.
  const std::vector<VectorPoint> at_cap(kTextBaselinePointCap, VectorPoint{1, 1});
  EXPECT_TRUE(baseline_in_text_space(at_cap, kIdentityTransform)) << "16,384 points are accepted";
  std::vector<VectorPoint> over = at_cap;
  over.push_back({1, 1});
  EXPECT_EQ(baseline_in_text_space(over, kIdentityTransform).error(), "text.path.many_points");
  // The determinant is 0 * 1 - 0 * 0 = 0, so no inverse exists.
  EXPECT_EQ(baseline_in_text_space(contour, {0, 0, 0, 1, 0, 0}).error(), "text.path.singular") << "zero width";
  // A finite coordinate can also be refused for its size, not just an infinite one.
  EXPECT_EQ(baseline_in_text_space({{2e6f, 0}}, kIdentityTransform).error(), "text.path.out_of_range");
  EXPECT_EQ(baseline_in_text_space({{std::numeric_limits<float>::infinity(), 0}}, kIdentityTransform).error(),
            "text.path.out_of_range");
}

}  // namespace
}  // namespace quoril
