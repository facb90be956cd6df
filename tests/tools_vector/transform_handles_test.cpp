// The Selection tool's box handles: the transform each drag makes (corner and edge scales,
// fixed corner or centre, clamped factors, rotation steps), the rotation handle kept inside
// the canvas, and the press order rotation, corners, edges.
#include <gtest/gtest.h>

#include "tools/vector/transform_handles.h"

namespace quoril {
namespace {

const BoundsRect kHandleBox{10, 20, 50, 40};  // 40 x 20, centre (30, 30)

void expect_maps(const VectorTransform& t, VectorPoint from, VectorPoint to, const char* what) {
  const VectorPoint got = apply_transform(t, from);
  EXPECT_NEAR(got[0], to[0], 1e-3f) << what;
  EXPECT_NEAR(got[1], to[1], 1e-3f) << what;
}

TEST(TransformHandles, DragsScaleAboutTheOppositeSideOrTheCentreAndRotateAboutTheCentre) {
  struct Case {
    const char* what;
    TransformHandle handle;
    VectorPoint start, current;
    HandleModifiers mods;
    VectorPoint from, to;  // a point the transform must carry
  };
  const Case cases[] = {
      {"corner 2 doubles about corner 0", {HandleKind::Corner, 2}, {50, 40}, {90, 60}, {}, {50, 40}, {90, 60}},
      {"the fixed corner stays", {HandleKind::Corner, 2}, {50, 40}, {90, 60}, {}, {10, 20}, {10, 20}},
      {"on the fixed row the box flattens", {HandleKind::Corner, 2}, {50, 40}, {90, 20}, {}, {50, 40}, {90, 20}},
      {"Shift: one factor, at least 0.01",
       {HandleKind::Corner, 2},
       {50, 40},
       {10, 20},
       {true, false},
       {50, 40},
       {10.4f, 20.2f}},
      {"200 times farther clamps at 100", {HandleKind::Corner, 2}, {50, 40}, {8010, 4020}, {}, {50, 40}, {4010, 2020}},
      {"Alt scales about the centre", {HandleKind::Corner, 2}, {50, 40}, {70, 50}, {false, true}, {10, 20}, {-10, 10}},
      {"the right edge scales x only", {HandleKind::Edge, 1}, {50, 30}, {90, 99}, {}, {50, 40}, {90, 40}},
      {"Alt: about the vertical centre line",
       {HandleKind::Edge, 1},
       {50, 30},
       {70, 30},
       {false, true},
       {10, 20},
       {-10, 20}},
      {"Shift: the top edge scales both axes",
       {HandleKind::Edge, 0},
       {30, 20},
       {30, 0},
       {true, false},
       {50, 20},
       {70, 0}},
      {"a quarter turn about the centre", {HandleKind::Rotate, 0}, {30, 0}, {60, 30}, {}, {30, 20}, {40, 30}},
      {"Shift rounds 40 degrees to 45",
       {HandleKind::Rotate, 0},
       {40, 30},
       {30 + 10 * 0.766f, 30 + 10 * 0.643f},
       {true, false},
       {40, 30},
       {30 + 10 * 0.7071f, 30 + 10 * 0.7071f}},
  };
  for (const Case& c : cases)
    expect_maps(handle_drag_transform(c.handle, kHandleBox, c.start, c.current, c.mods), c.from, c.to, c.what);
  // A flat box's top edge has nothing to scale.
  EXPECT_EQ(handle_drag_transform({HandleKind::Edge, 0}, BoundsRect{0, 5, 10, 5}, {5, 5}, {5, 0}, {}),
            kIdentityTransform);
}

TEST(TransformHandles, TheRotationHandleStaysOnTheCanvasAndAPressMeetsItFirst) {
  // 26 window pixels above the box at zoom 1, or below it when the top is too close.
  EXPECT_EQ(transform_handle_layout(kHandleBox, 1, 400, 300).rotate, (VectorPoint{30, 66}));
  EXPECT_EQ(transform_handle_layout(BoundsRect{10, 60, 50, 80}, 1, 400, 300).rotate, (VectorPoint{30, 34}));
  EXPECT_EQ(transform_handle_layout(BoundsRect{10, 60, 50, 80}, 2, 400, 300).rotate, (VectorPoint{30, 47}));

  // The rotation handle sits within reach of corner 0 here: it wins.
  HandleLayout crowded = transform_handle_layout(kHandleBox, 1, 400, 300);
  crowded.rotate = {14, 20};
  const auto hit = transform_handle_hit(crowded, kIdentityTransform, {10, 20}, 12);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->kind, HandleKind::Rotate);
  const HandleLayout layout = transform_handle_layout(kHandleBox, 1, 400, 300);
  EXPECT_EQ(transform_handle_hit(layout, kIdentityTransform, {52, 42}, 12), (TransformHandle{HandleKind::Corner, 2}));
  EXPECT_EQ(transform_handle_hit(layout, kIdentityTransform, {31, 19}, 12), (TransformHandle{HandleKind::Edge, 0}));
  EXPECT_FALSE(transform_handle_hit(layout, kIdentityTransform, {100, 100}, 12));
  // Window pixels, not canvas units: at zoom 4 the corner is 4 pixels away per unit.
  const VectorTransform zoomed{4, 0, 0, 4, 0, 0};
  EXPECT_FALSE(transform_handle_hit(layout, zoomed, {4 * 50 + 13, 4 * 40}, 12));
}

}  // namespace
}  // namespace quoril
