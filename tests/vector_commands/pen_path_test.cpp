#include <gtest/gtest.h>

#include <chrono>

#include "vector/commands/pen_path.h"

namespace quoril {
namespace {

using Clock = std::chrono::steady_clock;

// Presses that add points at each place given (press and release, no drag).
PendingPenPath clicked(std::initializer_list<VectorPoint> places) {
  PendingPenPath path;
  for (const VectorPoint& p : places) {
    EXPECT_EQ(pen_path_press(path, p, 8.0f, false), PenPressResult::Redraw);
    pen_path_release(path);
  }
  return path;
}

TEST(PenPath, FinishNeedsTwoPointsAndClosesOnlyAboveTwo) {
  PendingPenPath one = clicked({{0, 0}});
  EXPECT_FALSE(finish_pen_path(one, false)) << "one click makes nothing";
  EXPECT_EQ(one.state, PenPathState::None);

  PendingPenPath two = clicked({{0, 0}, {30, 0}});
  const auto open = finish_pen_path(two, true);
  ASSERT_TRUE(open);
  EXPECT_FALSE(open->closed) << "a two-point path is never closed";
  // Open ends: the first point's handles run along the next point, the last along the previous.
  EXPECT_EQ(open->anchors[0].out_handle, (VectorPoint{10, 0}));
  EXPECT_EQ(open->anchors[1].in_handle, (VectorPoint{20, 0}));
  EXPECT_EQ(open->anchors[0].kind, AnchorKind::Smooth);

  // Three points and a press on the first: closed, three smooth anchors, handles from the
  // wrapped neighbours.
  PendingPenPath three = clicked({{0, 0}, {30, 0}, {30, 30}});
  ASSERT_EQ(pen_path_press(three, {2, 2}, 8.0f, false), PenPressResult::FinishClosed);
  const auto closed = finish_pen_path(three, true);
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->closed);
  ASSERT_EQ(closed->anchors.size(), 3u);
  for (const Anchor& a : closed->anchors) EXPECT_EQ(a.kind, AnchorKind::Smooth);
  // Point 0: half of (30,0) - (30,30) is (0,-15); a third of it either side.
  EXPECT_EQ(closed->anchors[0].out_handle, (VectorPoint{0, -5}));
  EXPECT_EQ(closed->anchors[0].in_handle, (VectorPoint{0, 5}));
}

TEST(PenPath, DoubleClicksTurnPointsAndPressesDragThem) {
  PendingPenPath path = clicked({{0, 0}, {30, 0}});
  // A double click on a point makes it a corner, a second one smooth again.
  EXPECT_EQ(pen_path_press(path, {31, 1}, 8.0f, true), PenPressResult::Redraw);
  EXPECT_EQ(path.points[1].corner, 1);
  EXPECT_EQ(path.state, PenPathState::Idle);
  pen_path_press(path, {31, 1}, 8.0f, true);
  EXPECT_EQ(path.points[1].corner, 0);

  // A single press on a point picks it up; the drag moves it, the release drops it.
  pen_path_press(path, {29, 0}, 8.0f, false);
  pen_path_drag(path, {40, 10});
  pen_path_release(path);
  EXPECT_EQ(path.points[1].pos, (VectorPoint{40, 10}));
  EXPECT_EQ(path.points.size(), 2u);

  // A double click at a new place: the first press adds a point, the second hits it.
  pen_path_press(path, {80, 80}, 8.0f, false);
  pen_path_release(path);
  pen_path_press(path, {80, 80}, 8.0f, true);
  EXPECT_EQ(path.points.size(), 3u);
  EXPECT_EQ(path.points[2].corner, 1) << "the path stays pending";
  // A double click on empty canvas finishes it open, adding no point.
  EXPECT_EQ(pen_path_press(path, {200, 200}, 8.0f, true), PenPressResult::FinishOpen);
  const auto done = finish_pen_path(path, false);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->anchors.size(), 3u);
  EXPECT_EQ(done->anchors[2].kind, AnchorKind::Corner);
  EXPECT_EQ(done->anchors[2].in_handle, done->anchors[2].pos);

  PendingPenPath cancelled = clicked({{0, 0}, {5, 50}});
  cancel_pen_path(cancelled);
  EXPECT_EQ(cancelled.state, PenPathState::None);
  EXPECT_TRUE(cancelled.points.empty());
}

TEST(PenPath, DoubleClickTimingAndHitRadius) {
  std::optional<PenClick> last;
  const Clock::time_point t0{};
  EXPECT_FALSE(pen_double_click(last, t0, {10, 10}, 1.0f));
  EXPECT_TRUE(pen_double_click(last, t0 + std::chrono::milliseconds(300), {14, 10}, 1.0f));
  EXPECT_FALSE(last) << "a double click clears the record";
  EXPECT_FALSE(pen_double_click(last, t0, {10, 10}, 1.0f));
  EXPECT_FALSE(pen_double_click(last, t0 + std::chrono::milliseconds(400), {10, 10}, 1.0f))
      << "0.4 s apart: two single clicks";
  EXPECT_FALSE(pen_double_click(last, t0 + std::chrono::milliseconds(500), {20, 10}, 1.0f)) << "8 pixels away";
  EXPECT_TRUE(pen_double_click(last, t0 + std::chrono::milliseconds(600), {26, 10}, 2.0f)) << "8 points at 2x";
  EXPECT_FALSE(pen_double_click(last, t0 + std::chrono::seconds(5), {0, 0}, 1.0f));
  EXPECT_TRUE(pen_double_click(last, t0, {0, 0}, 1.0f)) << "a clock that went back still counts";

  EXPECT_FLOAT_EQ(pen_hit_radius(1.0f, 2.0f, 0.5f), 4.0f);
  EXPECT_FLOAT_EQ(pen_hit_radius(2.0f, 2.0f, 1.0f), 16.0f) << "the larger conversion";
  EXPECT_FLOAT_EQ(pen_hit_radius(NAN, 0.0f, 0.0f), 800.0f) << "zoom floored at 0.01, backing 1";
}

}  // namespace
}  // namespace quoril
