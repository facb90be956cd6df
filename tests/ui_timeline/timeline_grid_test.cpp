#include "ui/timeline/timeline_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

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

TEST(TimelineGrid, RowHeightsFollowTheThumbnailSize) {
  EXPECT_EQ(timeline_layer_row_height(0), 28);
  EXPECT_EQ(timeline_layer_row_height(1), 40);
  EXPECT_EQ(timeline_layer_row_height(2), 64);
  EXPECT_EQ(timeline_layer_row_height(9), 40);
  EXPECT_EQ(timeline_filmstrip_height(0), 34);
  EXPECT_EQ(timeline_filmstrip_height(2), 70);
  EXPECT_EQ(timeline_camera_row_height(1), 40);
}

// A picture of no pixels, or a box of no room, is not drawn (not even its checkerboard).
TEST(TimelineGrid, ThumbnailsFitTheirBoxOrAreLeftOut) {
  EXPECT_FLOAT_EQ(*thumbnail_fit_scale(14, 30, 40, 22), 14.0f / 40);
  EXPECT_FLOAT_EQ(*thumbnail_fit_scale(40, 11, 40, 22), 0.5f);
  EXPECT_FALSE(thumbnail_fit_scale(14, 30, 0, 0));
  EXPECT_FALSE(thumbnail_fit_scale(0, 30, 40, 22));
  EXPECT_FALSE(thumbnail_fit_scale(-4, 30, 40, 22));  // a column narrower than its insets
}

// The drawing starts at frame 2 (columns of 24 from x 100); the drawing after the next one
// starts at frame 9, so the hold's end stops at 8.
TEST(TimelineGrid, AHoldsEndSnapsToABoundaryWithinItsRoom) {
  struct Case {
    float x;
    std::uint32_t end;
  };
  for (const Case c : {Case{100 + 5 * 24, 5}, Case{100 + 5.49f * 24, 5}, Case{100 + 5.5f * 24, 6},
                       Case{100 + 2 * 24, 3},   // at its own start: held one frame
                       Case{0, 3},              // before it
                       Case{100 + 30 * 24, 8},  // past the drawing after the next
                       Case{std::nanf(""), 3}}) {
    EXPECT_EQ(hold_end_at_x(c.x, 100, 24, 2, 8), c.end) << c.x;
  }
  EXPECT_EQ(hold_end_at_x(500, 100, 0, 2, 8), 3u);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The grid follows the playhead as a video editor's view does: nothing while its column shows
// or while it has not moved; a step past the right edge turns the page (the column first in
// view, a column's margin before it), a step back past the left edge the other way, and a jump
// centres the column. The view shows 45 columns of 24 points from `scroll`.
TEST(TimelineGrid, TheViewFollowsThePlayhead) {
  constexpr float w = 24, visible = 45 * 24;
  struct Case {
    std::uint32_t current;
    std::optional<std::uint32_t> followed;
    float scroll;
    std::optional<float> to;
  };
  const Case cases[] = {
      {10, 9, 0, std::nullopt},                    // in view
      {60, 60, 0, std::nullopt},                   // out of view, but the playhead stood still (the artist scrolled)
      {45, 44, 0, 45 * w - w},                     // a step past the right edge: the page turns
      {47, 45, 0, 47 * w - w},                     // playback passing over a frame
      {359, 0, 0, 359 * w + w / 2 - visible / 2},  // End: centred
      {0, 359, 8000, 0.0f},                        // Home, or a loop back to the start: centred, held at 0
      {99, 100, 100 * w, 100 * w + w - visible},   // a step back past the left edge: the column last in view
      {60, std::nullopt, 0, 60 * w + w / 2 - visible / 2},  // a document opened on frame 61
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << c.current << " scroll " << c.scroll);
    const auto to = timeline_follow_scroll(c.current, c.followed, w, c.scroll, visible);
    ASSERT_EQ(to.has_value(), c.to.has_value());
    if (to) EXPECT_FLOAT_EQ(*to, *c.to);
  }
  EXPECT_EQ(timeline_follow_scroll(50, 49, w, 0, 0), std::nullopt) << "no view measured yet";
}

}  // namespace
}  // namespace quoril
