// The Pen's session as presses, drags and releases build it: corner anchors, mirrored smooth
// handles, the cusp with Alt, the small drag that stays a corner, and closing on the first
// anchor.
#include <gtest/gtest.h>

#include "tools/vector/pen_session.h"

namespace quoril {
namespace {

TEST(PenSession, ClicksPlaceCornersAndDragsPullHandles) {
  PenSession s = start_pen_session({0, 0});
  pen_session_drag(s, {3, 0}, 6, false);  // under the corner reach: stays a corner
  EXPECT_EQ(s.anchors[0].kind, AnchorKind::Corner);
  EXPECT_EQ(s.anchors[0].out_handle, (VectorPoint{0, 0}));
  EXPECT_EQ(pen_session_release(s), PenRelease::Shaped);
  pen_session_press(s, {100, 0}, {100, 0}, 16);
  pen_session_drag(s, {120, 10}, 6, false);
  const Anchor& smooth = s.anchors[1];
  EXPECT_EQ(smooth.kind, AnchorKind::Smooth);
  EXPECT_EQ(smooth.out_handle, (VectorPoint{120, 10}));
  EXPECT_EQ(smooth.in_handle, (VectorPoint{80, -10}));
  pen_session_drag(s, {130, 20}, 6, true);  // Alt: a cusp, only the out-handle moves
  EXPECT_EQ(s.anchors[1].kind, AnchorKind::Corner);
  EXPECT_EQ(s.anchors[1].in_handle, (VectorPoint{100, 0}));
  EXPECT_EQ(s.anchors[1].out_handle, (VectorPoint{130, 20}));
  EXPECT_EQ(pen_session_release(s), PenRelease::Shaped);
  EXPECT_FALSE(s.pressed);
  const SubPath open = pen_session_subpath(s, false);
  EXPECT_EQ(open.anchors.size(), 2u);
  EXPECT_FALSE(open.closed);
}

TEST(PenSession, APressOnTheFirstAnchorClosesOnRelease) {
  PenSession s = start_pen_session({0, 0});
  (void)pen_session_release(s);
  EXPECT_FALSE(pen_reaches_first_anchor(s, {1, 1}, 16)) << "a single anchor has nothing to close";
  pen_session_press(s, {100, 0}, {100, 0}, 16);
  (void)pen_session_release(s);
  pen_session_press(s, {100, 100}, {100, 100}, 16);
  (void)pen_session_release(s);
  pen_session_press(s, {10, 5}, {10, 5}, 16);
  EXPECT_TRUE(s.close_pending);
  EXPECT_EQ(s.anchors.size(), 3u) << "closing adds no anchor";
  EXPECT_EQ(pen_session_release(s), PenRelease::Close);
  EXPECT_TRUE(pen_session_subpath(s, true).closed);
}

}  // namespace
}  // namespace quoril
