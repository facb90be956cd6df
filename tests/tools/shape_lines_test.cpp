// Shapes drawn on an editable stroke layer as lines: where the samples fall and when, the
// doubled corners of a closed outline, and the plain brush they are drawn with.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/strokes/shape_lines.h"

namespace quoril {
namespace {

TEST(ShapeLines, AShortLineIsSampledEveryFourPixelsAtSixHundredPixelsASecond) {
  const std::vector<ShapePoint> line{{0, 0}, {10, 0}};
  const std::vector<VPoint> samples = shape_line_samples(line, false);
  ASSERT_EQ(samples.size(), 4u);
  const float xs[4] = {0, 10.0f / 3, 20.0f / 3, 10};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(samples[i].x, xs[i], 1e-4f);
    EXPECT_NEAR(samples[i].distance, xs[i] / 600.0f, 1e-6f) << "the time of sample " << i;
    EXPECT_EQ(samples[i].pressure, 1.0f);
  }
}

TEST(ShapeLines, ClosedCornersArePresentTwiceAndRepeatsAreSkipped) {
  const auto count_at = [](const std::vector<VPoint>& samples, float x, float y) {
    return std::count_if(samples.begin(), samples.end(), [&](const VPoint& p) { return p.x == x && p.y == y; });
  };
  const std::vector<VPoint> square = shape_line_samples(std::vector<ShapePoint>{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, true);
  EXPECT_EQ(square.size(), 8u) << "four sides of one sample each, four corners";
  EXPECT_EQ(count_at(square, 4, 0), 2) << "once as a corner, once as the next side's start";
  EXPECT_EQ(count_at(square, 0, 0), 2);
  // A repeated point is passed over, and leaves no corner sample behind it.
  const std::vector<VPoint> repeated =
      shape_line_samples(std::vector<ShapePoint>{{0, 0}, {4, 0}, {4, 0}, {4, 4}, {0, 4}}, true);
  EXPECT_EQ(count_at(repeated, 4, 0), 1);
  EXPECT_TRUE(shape_line_samples(std::vector<ShapePoint>{{5, 5}, {5, 5}}, false).empty());
}

TEST(ShapeLines, TheBrushIsPlainAtTheShapesWidth) {
  BrushData brush;
  brush.size_dynamics.enabled = true;
  brush.scatter = 0.5f;
  brush.stroke_color_jitter = {0.1f, 0.2f, 0.3f};
  const BrushData plain = shape_line_brush(brush, 0.25f);
  EXPECT_EQ(plain.size, 1.0f) << "a width below 1 draws at 1";
  EXPECT_FALSE(plain.size_dynamics.enabled);
  EXPECT_EQ(plain.scatter, 0.0f);
  EXPECT_EQ(plain.stroke_color_jitter, (std::array<float, 3>{}));
  EXPECT_EQ(shape_line_brush(brush, 12).size, 12.0f);
}

}  // namespace
}  // namespace quoril
