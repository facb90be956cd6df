#include "tools/shapes/brush_polyline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quoril {
namespace {

BrushPreset hard_round(float spacing) {
  BrushPreset b = default_brush_preset();
  b.tip = nullptr;
  b.hardness = 1.0f;
  b.spacing = spacing;
  b.opacity = 1.0f;
  b.flow = 1.0f;
  b.scatter = 0.0f;
  b.angle = 0.0f;
  b.angle_mode = AngleMode::Direction;
  b.size_dynamics.enabled = true;  // the shape has one width: pressure plays no part
  return b;
}

std::uint8_t alpha_at(const ShapePatch& p, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t w = p.bounds.x1 - p.bounds.x0 + 1;
  return p.rgba[(std::size_t{y - p.bounds.y0} * w + (x - p.bounds.x0)) * 4 + 3];
}

// Dabs sit a spacing step apart along the segments, the step carried across corners; an open
// line ends on its last point, a closed one strokes its closing segment instead.
TEST(BrushPolyline, DabsFollowTheBrushSpacing) {
  const BrushPreset b = hard_round(0.5f);  // 10 px wide: a dab every 5 px
  const std::vector<std::array<float, 2>> open{{0, 0}, {12, 0}, {12, 9}};
  const auto dabs = polyline_dabs(open, false, 10.0f, b);
  std::vector<std::array<float, 2>> at;
  for (const Dab& d : dabs) at.push_back({d.x, d.y});
  const std::vector<std::array<float, 2>> want{{0, 0}, {5, 0}, {10, 0}, {12, 3}, {12, 8}, {12, 9}};
  ASSERT_EQ(at.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(at[i][0], want[i][0], 1e-4) << i;
    EXPECT_NEAR(at[i][1], want[i][1], 1e-4) << i;
  }
  EXPECT_FLOAT_EQ(dabs.front().radius, 5.0f);
  EXPECT_NEAR(dabs[3].angle, std::atan2(1.0f, 0.0f), 1e-6) << "turned with its segment";

  const std::vector<std::array<float, 2>> triangle{{0, 0}, {10, 0}, {0, 10}};
  const auto closed = polyline_dabs(triangle, true, 10.0f, b);
  EXPECT_NEAR(closed.back().x, 0.0f, 1e-3) << "the closing segment is stroked";
  EXPECT_GT(closed.back().y, 0.0f);

  BrushPreset fixed = b;
  fixed.angle_mode = AngleMode::Fixed;
  fixed.angle = 0.25f;
  EXPECT_FLOAT_EQ(polyline_dabs(open, false, 10.0f, fixed)[3].angle, 0.25f) << "a fixed angle does not turn";
  EXPECT_TRUE(polyline_dabs(std::vector<std::array<float, 2>>{{3, 3}}, false, 10.0f, b).empty());
}

// The line is the brush's dabs, not an even band: with wide spacing a hard tip leaves gaps, and
// the brush's opacity thins every dab.
TEST(BrushPolyline, TheStrokeShowsTheBrush) {
  const std::vector<std::array<float, 2>> line{{20.5f, 40.5f}, {80.5f, 40.5f}};
  const auto spaced = stamp_polyline_with_brush(line, false, 6.0f, hard_round(3.0f), {0, 0, 255}, 100, 100);
  ASSERT_TRUE(spaced);
  EXPECT_EQ(alpha_at(*spaced, 20, 40), 255) << "a dab at the start";
  EXPECT_EQ(alpha_at(*spaced, 38, 40), 255) << "the next dab 18 px on";
  EXPECT_EQ(alpha_at(*spaced, 29, 40), 0) << "nothing between two dabs";
  EXPECT_EQ(spaced->rgba[((40 - spaced->bounds.y0) * (spaced->bounds.x1 - spaced->bounds.x0 + 1) + 20 - spaced->bounds.x0) * 4 + 2], 255);

  BrushPreset faint = hard_round(1.0f);
  faint.opacity = 0.5f;
  const auto thin = stamp_polyline_with_brush(line, false, 6.0f, faint, {0, 0, 0}, 100, 100);
  ASSERT_TRUE(thin);
  EXPECT_NEAR(alpha_at(*thin, 20, 40), 128, 2) << "one dab, at half the paint";

  const std::vector<std::array<float, 2>> away{{200, 200}, {300, 200}};
  EXPECT_FALSE(stamp_polyline_with_brush(away, false, 6.0f, faint, {0, 0, 0}, 100, 100)) << "off the canvas";
}

}  // namespace
}  // namespace quoril
