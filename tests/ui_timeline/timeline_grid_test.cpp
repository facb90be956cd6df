#include "ui/timeline/timeline_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quoril {
namespace {

TEST(TimelineGrid, PointerToFrameClampsIntoTheTimeline) {
  struct Case {
    float x;
    std::uint32_t frame;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case c : {Case{100, 0}, Case{123.9f, 0}, Case{124, 1}, Case{-500, 0}, Case{5000, 9},
                       Case{std::nanf(""), 0}, Case{inf, 9}, Case{-inf, 0}}) {
    EXPECT_EQ(frame_at_x(c.x, 100, 24, 10), c.frame) << c.x;
  }
  EXPECT_EQ(frame_at_x(300, 100, 24, 0), 0u);  // an empty timeline still has one column
}

TEST(TimelineGrid, RulerLabelsAndPill) {
  EXPECT_EQ(ruler_label_step(10), 3u);
  EXPECT_EQ(ruler_label_step(26), 1u);
  EXPECT_EQ(ruler_label_step(0), 1u);
  EXPECT_FLOAT_EQ(ruler_pill_half_width(30) * 2, 20);
  EXPECT_FLOAT_EQ(ruler_pill_half_width(8) * 2, 12);
}

// The view bar's zoom buttons: five steps out from 100 % stop at 40 %, not 32.8 %; one in
// from 250 % stops at 300 %; one in from 100 % is 125 %.
TEST(TimelineGrid, ZoomStepsStayWithinTheirRange) {
  float zoom = 1.0f;
  for (int i = 0; i < 5; ++i) zoom = clamp_timeline_zoom(zoom / kZoomButtonStep);
  EXPECT_FLOAT_EQ(zoom, 0.4f);
  EXPECT_FLOAT_EQ(clamp_timeline_zoom(2.5f * kZoomButtonStep), 3.0f);
  EXPECT_FLOAT_EQ(clamp_timeline_zoom(1.0f * kZoomButtonStep), 1.25f);
  EXPECT_FLOAT_EQ(clamp_timeline_zoom(std::nanf("")), 1.0f);
}

}  // namespace
}  // namespace quoril
