// The angle handles of live ellipses and arcs: where they sit under the object's transform,
// the angle a pointer gives, and the shape a handle drag leaves (an ellipse opening into a
// slice, ends meeting within 2 degrees, a whole sweep closing back into an ellipse).
#include <gtest/gtest.h>

#include <cmath>

#include "tools/vector/arc_handles.h"
#include "tools/vector/new_objects.h"

namespace quoril {
namespace {

VectorObject live_ellipse_object() {
  auto o = build_live_shape_object(tool::kGraphicEllipse, {0, 0}, {200, 100}, 7, {}, {});
  EXPECT_TRUE(o);
  return *o;
}

const LiveArc* arc_of(const VectorObject& o) { return o.live ? std::get_if<LiveArc>(&*o.live) : nullptr; }

TEST(ArcHandles, HandlesSitInsideTheOutlineUnderTheWorldTransform) {
  const VectorObject e = live_ellipse_object();
  const VectorTransform shifted{1, 0, 0, 1, 50, 10};
  const auto spots = arc_handle_spots(e, shifted);
  ASSERT_EQ(spots.size(), 1u);
  EXPECT_EQ(spots[0].kind, ArcHandleKind::End);
  EXPECT_NEAR(spots[0].point[0], 50 + 100 + 0.82f * 100, 1e-3);
  EXPECT_NEAR(spots[0].point[1], 10 + 50, 1e-3);
  EXPECT_EQ(arc_handle_at(e, shifted, {232, 62}, 5), ArcHandleKind::End);
  EXPECT_FALSE(arc_handle_at(e, shifted, {240, 60}, 5));
  VectorObject plain = e;
  plain.live.reset();
  EXPECT_TRUE(arc_handle_spots(plain, shifted).empty());
}

TEST(ArcHandles, AnglesFollowThePointerOnTheEllipseAndSnapWithShift) {
  const VectorObject e = live_ellipse_object();  // centre (100, 50), radii 100 x 50
  struct Case {
    VectorPoint p;
    bool snap;
    float degrees;
  };
  for (const Case& c : {Case{{200, 50}, false, 0}, Case{{100, 100}, false, 90}, Case{{0, 50}, false, 180},
                        Case{{100, 0}, false, 270}, Case{{200, 100}, false, 45},  // normalised by the radii
                        Case{{200, 60}, true, 0}, Case{{100, 50}, false, 0}})
    EXPECT_NEAR(arc_handle_angle(e, kIdentityTransform, c.p, c.snap), c.degrees, 0.01) << c.p[0] << "," << c.p[1];
  // Under a rotation of the object the pointer is read in the object's own space.
  const VectorTransform turned{0, 1, -1, 0, 0, 0};  // 90 degrees clockwise on screen
  EXPECT_NEAR(arc_handle_angle(e, turned, apply_transform(turned, {100, 100}), false), 90, 0.01);
}

TEST(ArcHandles, AnEllipseOpensIntoASliceAndClosesAgain) {
  VectorObject o = live_ellipse_object();
  EXPECT_FALSE(drag_arc_handle_to(o, ArcHandleKind::End, 1.0f)) << "within 2 degrees it stays an ellipse";
  ASSERT_TRUE(drag_arc_handle_to(o, ArcHandleKind::End, 90.0f));
  const LiveArc* arc = arc_of(o);
  ASSERT_TRUE(arc);
  EXPECT_EQ(*arc, (LiveArc{100, 50, 100, 50, 0, 90, 2}));
  ASSERT_EQ(o.subpaths.size(), 1u);
  EXPECT_TRUE(o.subpaths[0].closed) << "a slice runs back through the centre";
  EXPECT_EQ(o.subpaths[0].anchors.back().pos, (VectorPoint{100, 50}));
  const auto spots = arc_handle_spots(o, kIdentityTransform);
  ASSERT_EQ(spots.size(), 2u);
  EXPECT_EQ(spots[0].kind, ArcHandleKind::Start);
  // The start handle dragged within 2 degrees of the end meets it: the sweep is gone and
  // the shape is a whole ellipse again.
  ASSERT_TRUE(drag_arc_handle_to(o, ArcHandleKind::Start, 89.0f));
  ASSERT_TRUE(o.live && std::holds_alternative<LiveEllipse>(*o.live));
  EXPECT_EQ(std::get<LiveEllipse>(*o.live), (LiveEllipse{100, 50}));
}

TEST(ArcHandles, ArcEndsMoveWithinTheirLimits) {
  VectorObject o = live_ellipse_object();
  ASSERT_TRUE(drag_arc_handle_to(o, ArcHandleKind::End, 180.0f));
  ASSERT_TRUE(drag_arc_handle_to(o, ArcHandleKind::Start, 300.0f));
  EXPECT_EQ(arc_of(o)->start, 300.0f);
  EXPECT_EQ(arc_of(o)->end, 180.0f);
  EXPECT_FALSE(drag_arc_handle_to(o, ArcHandleKind::Start, 300.0f)) << "the same angle changes nothing";
  EXPECT_FALSE(drag_arc_handle_to(o, ArcHandleKind::End, std::nanf("")));
  ASSERT_TRUE(drag_arc_handle_to(o, ArcHandleKind::End, 299.0f));
  EXPECT_TRUE(std::holds_alternative<LiveEllipse>(*o.live)) << "an end within 2 degrees of the start closes the arc";
}

}  // namespace
}  // namespace quoril
