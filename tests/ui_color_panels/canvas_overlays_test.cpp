#include <gtest/gtest.h>

#include "ui/color_panels/canvas_overlays.h"

namespace quoril {
namespace {

TEST(CanvasOverlays, PlaceholderIsCentredOnTheCanvas) {
  RecordingPainter p;
  no_project_placeholder(p, dark_palette(), UiRect::from_min_size(100, 100, 400, 200));
  ASSERT_EQ(p.shapes.size(), 2u);
  const auto& title = std::get<paint::Text>(p.shapes[0]);
  EXPECT_EQ(title.text, "No project open");
  EXPECT_EQ(title.pos, (UiPoint{300, 200}));
  EXPECT_EQ(title.style.size_pt, 20);
  EXPECT_EQ(std::get<paint::Text>(p.shapes[1]).pos, (UiPoint{300, 226}));
}

TEST(CanvasOverlays, QuadHandlesInPointsLinkedToTheNearestSide) {
  const std::array<UiPoint, 4> square = {{{0, 0}, {200, 0}, {200, 200}, {0, 200}}};
  EXPECT_EQ(nearest_quad_side(square, {210, 100}), 1u);
  EXPECT_EQ(nearest_quad_side(square, {200, 0}), 0u);  // equally near sides 0 and 1: the earlier
  RecordingPainter p;
  quad_handle_overlay(p, 2.0f, square, {250, 100});
  // Four sides, the link, the extra handle (disc, ring), four corner handles (disc, ring).
  ASSERT_EQ(p.shapes.size(), 4u + 1 + 2 + 8);
  EXPECT_EQ(std::get<paint::Line>(p.shapes[0]).b, (UiPoint{100, 0}));  // 200 pixels are 100 points
  EXPECT_EQ(std::get<paint::Line>(p.shapes[4]).a, (UiPoint{100, 50}));
  EXPECT_EQ(std::get<paint::Line>(p.shapes[4]).b, (UiPoint{125, 50}));
  // A degenerate quad still draws every handle.
  RecordingPainter q;
  quad_handle_overlay(q, 1.0f, {{{5, 5}, {5, 5}, {5, 5}, {5, 5}}}, {5, 5});
  EXPECT_EQ(q.shapes.size(), p.shapes.size());
}

}  // namespace
}  // namespace quoril
