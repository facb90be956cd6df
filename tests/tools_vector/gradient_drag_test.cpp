// The Gradient tool's geometry: Shift's 45-degree steps at the same length, which end a press
// grabs, and an axis placed on a rotated object reading back as the canvas points it was
// dragged between, its second axis perpendicular on the canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tools/vector/gradient_drag.h"

namespace quoril {
namespace {

void expect_near_point(VectorPoint got, VectorPoint want, const char* what) {
  EXPECT_NEAR(got[0], want[0], 1e-3f) << what;
  EXPECT_NEAR(got[1], want[1], 1e-3f) << what;
}

VectorPoint at_degrees(VectorPoint from, float degrees, float length) {
  const double a = degrees * std::numbers::pi / 180;
  return {from[0] + float(length * std::cos(a)), from[1] + float(length * std::sin(a))};
}

TEST(GradientDrag, ShiftTurnsToTheNearest45DegreesAtTheSameLength) {
  const VectorPoint anchor{10, 20};
  struct Case {
    float degrees, want;
  };
  for (const Case c : {Case{30, 45}, Case{50, 45}, Case{22, 0}, Case{-100, -90}, Case{170, 180}, Case{-158, -180}, Case{-157, -135}}) {
    const VectorPoint got = constrain_gradient_point(anchor, at_degrees(anchor, c.degrees, 40));
    expect_near_point(got, at_degrees(anchor, c.want, 40), "turned");
  }
  EXPECT_EQ(constrain_gradient_point(anchor, anchor), anchor) << "a pointer on the anchor is taken as it is";
  const GradientAxis moved_start = dragged_gradient_axis(anchor, at_degrees(anchor, 50, 10), true, true);
  expect_near_point(moved_start.start, at_degrees(anchor, 45, 10), "the grabbed start follows the pointer");
  EXPECT_EQ(moved_start.end, anchor) << "the end stays where it was";
}

TEST(GradientDrag, APressGrabsTheEndBeforeTheStart) {
  const GradientAxis short_axis{{100, 100}, {104, 100}};
  EXPECT_EQ(grab_gradient_end(short_axis, {102, 100}, 10), GradientGrab::End) << "both in reach: the end";
  const GradientAxis axis{{0, 0}, {100, 0}};
  EXPECT_EQ(grab_gradient_end(axis, {3, 4}, 10), GradientGrab::Start);
  EXPECT_EQ(grab_gradient_end(axis, {95, -5}, 10), GradientGrab::End);
  EXPECT_EQ(grab_gradient_end(axis, {50, 0}, 10), GradientGrab::None);
}

VectorNodeRef square_with(std::uint64_t id, VectorPaint fill, VectorTransform transform) {
  VectorObject o;
  o.id = id;
  o.transform = transform;
  SubPath sp;
  for (VectorPoint p : {VectorPoint{0, 0}, VectorPoint{10, 0}, VectorPoint{10, 10}, VectorPoint{0, 10}})
    sp.anchors.push_back(Anchor{p, p, p, AnchorKind::Corner});
  sp.closed = true;
  o.subpaths.push_back(sp);
  AppearanceItem row;
  row.kind = AppearanceRowKind::Fill;
  row.paint = std::move(fill);
  o.appearance.rows.push_back(row);
  return make_vector_node(std::move(o));
}

TEST(GradientDrag, AnAxisDraggedOverARotatedObjectFollowsThePointer) {
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  const VectorTransform rotated{2 * c, 2 * s, -2 * s, 2 * c, 50, 30};
  VectorNodeList nodes{square_with(1, SolidPaint{{200, 30, 30, 255}}, rotated),
                       square_with(2, SolidPaint{}, {0, 0, 0, 1, 80, 0})};
  const std::unordered_map<std::uint64_t, VectorTransform> world{{1, rotated}, {2, {0, 0, 0, 1, 80, 0}}};
  const std::uint64_t ids[] = {1, 2};
  const LocalBounds bounds = [](const VectorObject&) { return std::array<float, 4>{0, 0, 10, 10}; };
  set_gradient_vector_selected(nodes, ids, PaintTarget::Fill, world, {60, 40}, {90, 80}, bounds);

  const auto axis = gradient_axis_of(*nodes[0]->object(), rotated, PaintTarget::Fill);
  ASSERT_TRUE(axis) << "the solid fill became a gradient";
  expect_near_point(axis->start, {60, 40}, "start");
  expect_near_point(axis->end, {90, 80}, "end");
  const PaintXform& x = std::get<GradientPaint>(nodes[0]->object()->appearance.rows[0].paint).xform;
  const VectorTransform placed = compose_transforms(rotated, x);
  const VectorPoint first{placed[0], placed[1]}, second{placed[2], placed[3]};
  EXPECT_NEAR(first[0] * second[0] + first[1] * second[1], 0, 1e-2f) << "the second axis is perpendicular on the canvas";
  EXPECT_NEAR(std::hypot(second[0], second[1]), 50, 1e-2f) << "and as long as the drag";

  EXPECT_TRUE(std::holds_alternative<SolidPaint>(nodes[1]->object()->appearance.rows[0].paint))
      << "an object scaled to zero width is skipped";
  EXPECT_FALSE(gradient_axis_of(*nodes[1]->object(), world.at(2), PaintTarget::Fill));
  EXPECT_FALSE(gradient_axis_of(*nodes[0]->object(), rotated, PaintTarget::Stroke)) << "no stroke row, no axis";
}

// The axis shown is the targeted row's: the chosen second fill's, without a choice the fill on
// show's (the topmost visible one, here a solid: none), none for a chosen row that paints no
// gradient.
TEST(GradientDrag, TheAxisShownIsTheChosenRowsWhenItIsOfTheTargetedKind) {
  GradientPaint first, second;
  first.xform = {10, 0, 0, 10, 0, 0};
  second.xform = {0, 20, -20, 0, 5, 5};
  VectorNodeRef node = square_with(1, first, kIdentityTransform);
  VectorObject o = *node->object();
  AppearanceItem row = o.appearance.rows[0];
  row.paint = second;
  o.appearance.rows.push_back(row);
  row.paint = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
  o.appearance.rows.push_back(row);
  struct Case {
    TargetedRow target;
    std::optional<VectorPoint> end;
  };
  for (const Case& c : {Case{TargetedRow(PaintTarget::Fill), std::nullopt}, Case{TargetedRow(PaintTarget::Fill, 0), VectorPoint{10, 0}},
                        Case{TargetedRow(PaintTarget::Fill, 1), VectorPoint{5, 25}},
                        Case{TargetedRow(PaintTarget::Fill, 2), std::nullopt}, Case{TargetedRow(PaintTarget::Stroke, 1), std::nullopt}}) {
    const auto axis = gradient_axis_of(o, kIdentityTransform, c.target);
    ASSERT_EQ(axis.has_value(), c.end.has_value());
    if (axis) expect_near_point(axis->end, *c.end, "the axis end");
  }
}

}  // namespace
}  // namespace quoril
