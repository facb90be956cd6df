#include "tools/shapes/snap_session.h"
#include "common/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quoril {
namespace {


void expect_near(ShapePoint a, ShapePoint b, float tolerance = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
}

float distance_to_polyline(ShapePoint p, const std::vector<ShapePoint>& line) {
  float best = INFINITY;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const ShapePoint a = line[i], b = line[i + 1];
    const float dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const float t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    best = std::min(best, std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y));
  }
  return best;
}

TEST(SnapShapeOutline, EachKindHasItsPolylineAndHandles) {
  struct Case {
    SnapShape shape;
    std::size_t points, handles;
    bool closed;
  };
  const Case cases[] = {
      {snap::Line{{0, 0}, {10, 5}}, 2, 2, false},
      {snap::Ellipse{50, 40, 20, 10}, 96, 4, true},
      {snap::Rectangle{{5, 6}, {25, 16}}, 4, 4, true},
      {snap::Polygon{{{0, 0}, {10, 0}, {5, 9}}}, 3, 3, true},
      {snap::RotatedEllipse{0, 0, 20, 10, 0.5f}, 96, 4, true},
      {snap::Arc{{10, 0}, {0, 10}, {-10, 0}}, 49, 3, false},  // a half circle: 48 pieces
      {snap::Arc{{0, 0}, {5, 5}, {10, 10}}, 3, 3, false},     // in a line: the points themselves
  };
  for (const Case& c : cases) {
    const SnapOutline o = snap_shape_outline(c.shape);
    EXPECT_EQ(o.points.size(), c.points) << c.shape.index();
    EXPECT_EQ(o.closed, c.closed) << c.shape.index();
    EXPECT_EQ(snap_shape_control_points(c.shape).size(), c.handles) << c.shape.index();
  }
  // Box corners run around the box from its top-left; a turned ellipse's turn with it.
  const auto box = snap_shape_control_points(snap::Ellipse{50, 40, 20, 10});
  expect_near(box[0], {30, 30});
  expect_near(box[2], {70, 50});
  const auto turned = snap_shape_control_points(snap::RotatedEllipse{0, 0, 20, 10, kPi / 2});
  expect_near(turned[0], {10, -20});
  expect_near(turned[1], {10, 20});
}

TEST(SnapShapeOutline, ArcsAndCurvesGoThroughTheirPoints) {
  // The arc runs from its start through its middle to its end, the long way when the middle
  // says so.
  const snap::Arc arcs[] = {{{10, 0}, {0, 10}, {-10, 0}}, {{10, 0}, {0, -10}, {-10, 0}}, {{10, 0}, {-10, 0}, {0, 10}}};
  for (const snap::Arc& a : arcs) {
    const auto pts = snap_shape_outline(a).points;
    expect_near(pts.front(), a.start);
    expect_near(pts.back(), a.end);
    EXPECT_LT(distance_to_polyline(a.middle, pts), 0.1f);
    for (const ShapePoint& p : pts) EXPECT_NEAR(std::hypot(p.x, p.y), 10.0f, 1e-3);
  }
  EXPECT_EQ(snap_shape_outline(arcs[2]).points.size(), 73u) << "three quarters of a circle: 72 pieces";
  const snap::Curve curve{{{0, 0}, {30, 40}, {60, -10}, {90, 20}}};
  const auto pts = snap_shape_outline(curve).points;
  expect_near(pts.front(), curve.points[0]);
  expect_near(pts.back(), curve.points[3]);
  EXPECT_LT(distance_to_polyline(curve.points[1], pts), 0.5f);
  EXPECT_LT(distance_to_polyline(curve.points[2], pts), 0.5f);
}

TEST(SnapShapeSession, ShiftAtShowingEvensTheShape) {
  const auto line = std::get<snap::Line>(constrain_snap_shape(snap::Line{{10, 10}, {10 + 20 * std::cos(0.7f), 10 + 20 * std::sin(0.7f)}}));
  expect_near(line.a, {10, 10});
  EXPECT_NEAR(std::atan2(line.b.y - 10, line.b.x - 10), kPi / 4, 1e-5);
  EXPECT_NEAR(std::hypot(line.b.x - 10, line.b.y - 10), 20, 1e-3);
  const auto circle = std::get<snap::Ellipse>(constrain_snap_shape(snap::Ellipse{0, 0, 10, 20}));
  EXPECT_EQ(circle.rx, 15);
  EXPECT_EQ(circle.ry, 15);
  const auto square = std::get<snap::Rectangle>(constrain_snap_shape(snap::Rectangle{{5, 5}, {35, 15}}));
  expect_near(square.max, {15, 15});
  const auto arc = snap::Arc{{10, 0}, {0, 10}, {-10, 0}};
  EXPECT_EQ(std::get<snap::Arc>(constrain_snap_shape(arc)).middle.y, 10) << "arcs stay as drawn";
}

// The view shows the canvas at twice its size.
const SnapToView kView = [](ShapePoint p) { return ShapePoint{p.x * 2, p.y * 2}; };

TEST(SnapShapeSession, HandlesDragCornersAndTheKnobTurnsTheShape) {
  SnapShapeSession s = make_snap_session(snap::Rectangle{{10, 10}, {50, 30}}, SnapTarget::Layer, 4);
  // The box is the outline grown by half the width; the knob sits 28 view pixels above its top.
  const auto box = snap_shape_box(s.shape, s.width, s.box_rotation);
  ASSERT_TRUE(box);
  expect_near((*box)[0], {8, 8});
  expect_near((*box)[2], {52, 32});
  const auto knob = snap_rotate_handle(s, kView);
  ASSERT_TRUE(knob);
  expect_near(*knob, {60, 16 - 28});

  // A press a few view pixels from the bottom-right corner drags it; the top-left stays.
  EXPECT_EQ(snap_session_press(s, {105, 57}, {52.5f, 28.5f}, kView, 12), SnapPress::Handle);
  snap_session_move(s, {70, 40}, false);
  auto r = std::get<snap::Rectangle>(s.shape);
  expect_near(r.min, {10, 10});
  expect_near(r.max, {70, 40});
  snap_session_move(s, {70, 40}, true);  // Shift: a square on the larger side
  r = std::get<snap::Rectangle>(s.shape);
  expect_near(r.max, {70, 70});
  snap_session_release(s);
  snap_session_move(s, {0, 0}, false);  // after the release moves do nothing
  expect_near(std::get<snap::Rectangle>(s.shape).max, {70, 70});

  // The knob turns the rectangle a quarter about the box's centre: it becomes a polygon.
  const ShapePoint at = *snap_rotate_handle(s, kView);
  const ShapePoint canvas_at{at.x / 2, at.y / 2};
  EXPECT_EQ(snap_session_press(s, at, canvas_at, kView, 12), SnapPress::Rotate);
  const ShapePoint pivot{40, 40};
  const float start = std::atan2(canvas_at.y - pivot.y, canvas_at.x - pivot.x);
  const float turn = 0.27f * kPi;  // Shift snaps it to 45 degrees
  snap_session_move(s, {pivot.x + 50 * std::cos(start + turn), pivot.y + 50 * std::sin(start + turn)}, true);
  ASSERT_TRUE(std::holds_alternative<snap::Polygon>(s.shape));
  EXPECT_NEAR(s.box_rotation, kPi / 4, 1e-4);
  const auto& v = std::get<snap::Polygon>(s.shape).vertices;
  ASSERT_EQ(v.size(), 4u);
  expect_near(v[0], {40, 40 - 30 * std::sqrt(2.0f)}, 1e-3f);
  snap_session_release(s);

  EXPECT_EQ(snap_session_press(s, {400, 400}, {200, 200}, kView, 12), SnapPress::Outside);
}

TEST(SnapShapeSession, ATurnedEllipseKeepsItsAngleWhileACornerIsDragged) {
  SnapShapeSession s = make_snap_session(snap::Ellipse{40, 40, 20, 10}, SnapTarget::Mask, 0.2f);
  EXPECT_EQ(s.width, 1.0f) << "at least one pixel wide";
  const ShapePoint at = *snap_rotate_handle(s, kView);
  ASSERT_EQ(snap_session_press(s, at, {at.x / 2, at.y / 2}, kView, 12), SnapPress::Rotate);
  // A quarter turn clockwise about the centre (40, 40).
  const float start = std::atan2(at.y / 2 - 40, at.x / 2 - 40);
  snap_session_move(s, {40 + 30 * std::cos(start + kPi / 2), 40 + 30 * std::sin(start + kPi / 2)}, false);
  snap_session_release(s);
  auto e = std::get<snap::RotatedEllipse>(s.shape);
  EXPECT_NEAR(e.angle, kPi / 2, 1e-4);
  EXPECT_EQ(e.rx, 20);
  // Drag corner 2 (centre + rx u + ry v) outward; the opposite corner stays where it was.
  const auto corners = snap_shape_control_points(s.shape);
  const ShapePoint fixed = corners[0];
  ASSERT_EQ(snap_session_press(s, kView(corners[2]), corners[2], kView, 12), SnapPress::Handle);
  snap_session_move(s, {corners[2].x - 6, corners[2].y + 8}, false);
  e = std::get<snap::RotatedEllipse>(s.shape);
  EXPECT_NEAR(e.angle, kPi / 2, 1e-6);
  EXPECT_NEAR(e.rx, 24, 1e-3);
  EXPECT_NEAR(e.ry, 13, 1e-3);
  expect_near(snap_shape_control_points(s.shape)[0], fixed);
}

TEST(SnapShapeSession, CommitExtentCoversTheStrokeWidth) {
  EXPECT_EQ(snap_shape_extent(snap::Line{{20, 30}, {5, 8}}, 4), (std::array<std::uint32_t, 4>{0, 2, 26, 36}));
  EXPECT_EQ(snap_shape_extent(snap::Ellipse{50, 50, 10, 20}, 2.5f), (std::array<std::uint32_t, 4>{35, 25, 65, 75}));
}

TEST(LineAndCurveTools, ADragLeavesALineOrAStraightCurve) {
  // Shorter than 3 canvas pixels: nothing.
  EXPECT_FALSE(line_tool_shape(false, {10, 10}, {12, 12}, false));
  EXPECT_FALSE(line_tool_shape(true, {10, 10}, {10, 12.9f}, false));
  const auto line = line_tool_shape(false, {10, 10}, {110, 17}, false);
  ASSERT_TRUE(line && std::holds_alternative<snap::Line>(*line));
  EXPECT_EQ(std::get<snap::Line>(*line).b.y, 17.0f);
  // Shift puts the end on the nearest 15 degrees about the start, keeping the length.
  const auto level = std::get<snap::Line>(*line_tool_shape(false, {10, 10}, {110, 17}, true));
  EXPECT_NEAR(level.b.y, 10.0f, 1e-4);
  EXPECT_NEAR(level.b.x, 10.0f + std::hypot(100.0f, 7.0f), 1e-3);
  // A curve: four handles, the inner two at the thirds, so the first outline is straight.
  const auto curve = line_tool_shape(true, {0, 0}, {90, 30}, true);
  ASSERT_TRUE(curve && std::holds_alternative<snap::Curve>(*curve));
  const auto& points = std::get<snap::Curve>(*curve).points;
  ASSERT_EQ(points.size(), 4u);
  EXPECT_NEAR(points[1].x, 30, 1e-4);
  EXPECT_NEAR(points[2].y, 20, 1e-4);
  for (const ShapePoint& q : snap_shape_outline(*curve).points) EXPECT_NEAR(q.y, q.x / 3, 1e-3);
}

TEST(HoldToSnap, AStillPenTurnsALargeStrokeIntoAShape) {
  using namespace std::chrono_literals;
  const auto t0 = HoldRecorder::Clock::time_point{} + 10s;
  HoldRecorder h;
  EXPECT_FALSE(held_stroke_shape(h, 1, t0 + 5s)) << "not armed";
  arm_hold(h, {100, 100}, t0);
  auto now = t0;
  // A straight stroke to the right, 2 ms a pixel.
  for (int x = 101; x <= 300; ++x) {
    now += 2ms;
    track_hold_point(h, {float(x), 100}, 0.5f, 1, now);
  }
  EXPECT_FALSE(held_stroke_shape(h, 1, now + 700ms)) << "not held long enough";
  // Wobbling within 6 view pixels keeps the wait going.
  track_hold_point(h, {301, 101}, 0.5f, 1, now + 300ms);
  const auto shape = held_stroke_shape(h, 1, now + 800ms);
  ASSERT_TRUE(shape);
  EXPECT_TRUE(std::holds_alternative<snap::Line>(*shape));
  EXPECT_GT(h.pressure_count, 0u);

  // The same stroke seen at a fifth of its size is under 48 view pixels: no shape, and the
  // wait starts over.
  HoldRecorder small;
  arm_hold(small, {100, 100}, t0);
  for (int x = 101; x <= 300; x += 3) track_hold_point(small, {float(x), 100}, 1, 0.2f, t0);
  EXPECT_FALSE(held_stroke_shape(small, 0.2f, t0 + 1s));
  EXPECT_FALSE(held_stroke_shape(small, 1.0f, t0 + 1500ms)) << "restarted at 1 s";
  EXPECT_TRUE(held_stroke_shape(small, 1.0f, t0 + 1800ms));

  // A stroke of more than 4,096 recorded points is never a shape.
  HoldRecorder longer;
  arm_hold(longer, {0, 0}, t0);
  for (int i = 1; i <= 5000; ++i) track_hold_point(longer, {float(3 * i), float((i / 100) % 2 * 50)}, 1, 1, t0);
  EXPECT_FALSE(longer.anchor_time);
  EXPECT_FALSE(held_stroke_shape(longer, 1, t0 + 10s));
}

}  // namespace
}  // namespace quoril
