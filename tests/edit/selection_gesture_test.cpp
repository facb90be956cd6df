/*
 * Tests how pointer events become selections, then how a finished mask is traced into outline
 * runs. The rig keeps one session, gesture and history, so successive drags in a test build on
 * each other. A press starts a marquee or lasso drag, moves extend it, a preview step may draw it
 * into the mask, and the release commits it as at most one undo entry; a polygon instead grows by
 * one corner per press until it closes.
 */
#include <gtest/gtest.h>

#include "edit/selection_gesture.h"
#include "edit/undo_history.h"

namespace quoril {
namespace {

struct Rig {
  SelectionSession s;
  SelectionGesture g;
  UndoHistory h;
  Rig() { s.mask = create_selection_mask(200, 200); }

  void event(SelectionTool tool, std::uint8_t phase, float x, float y, float zoom = 1.0f,
             SelectionCombine option = SelectionCombine::Replace, bool shift = false) {
    // Phase 0 is the press, 1 a move and 2 the release.
    SelectionPointer p;
    p.phase = phase;
    p.at = {x, y};
    p.zoom = zoom;
    p.shift = shift;
    p.option_mode = option;
    selection_pointer_event(g, s, h, tool, p);
  }
  void drag(SelectionTool tool, float x0, float y0, float x1, float y1, float zoom = 1.0f,
            SelectionCombine option = SelectionCombine::Replace, bool shift = false) {
    event(tool, 0, x0, y0, zoom, option, shift);
    event(tool, 1, x1, y1, zoom, option, shift);
    // Draws the marquee into the mask before the release, so the commit has to work from the
    // selection at the start of the drag and not from its own preview.
    step_selection_preview(g, s);
    event(tool, 2, x1, y1, zoom, option, shift);
  }
  std::uint8_t at(std::uint64_t x, std::uint64_t y) const { return s.mask.selection_plane[y * 200 + x]; }
};

TEST(SelectionGesture, MarqueeClickThresholdFollowsTheZoom) {
  struct Case {
    float zoom, length;
    bool shape;
  };
  // Length times zoom gives 1.6, 2.4, 1.95 and 2.05 screen pixels along each axis. Click turns
  // into shape between the last two, so the limit is fixed on screen and not in canvas pixels.
  const Case cases[] = {{4.0f, 0.4f, false}, {4.0f, 0.6f, true}, {0.5f, 3.9f, false}, {0.5f, 4.1f, true}};
  for (const Case& c : cases) {
    Rig r;
    r.drag(SelectionTool::Rect, 20, 20, 60, 60);
    ASSERT_TRUE(r.s.mask.non_empty);
    r.drag(SelectionTool::Rect, 100, 100, 100 + c.length, 100 + c.length, c.zoom);
    // A click under Replace deselects; a shape replaces the selection.
    EXPECT_EQ(r.s.mask.non_empty, c.shape) << c.zoom << " " << c.length;
    // One entry for the first marquee, and one for either the deselect or the replacement.
    EXPECT_EQ(r.h.undo.size(), 2u);
  }
  // The same click under Add leaves the selection and records nothing.
  Rig r;
  r.drag(SelectionTool::Rect, 20, 20, 60, 60);
  r.drag(SelectionTool::Rect, 100, 100, 100, 100, 1.0f, SelectionCombine::Add);
  EXPECT_EQ(r.at(30, 30), 255);
  EXPECT_EQ(r.h.undo.size(), 1u);
}

TEST(SelectionGesture, ShiftSquaresTheMarqueeAndEllipseIsRound) {
  Rig r;
  // The drag is 30 across and 10 up. The longer side sets the square and the direction stays, so
  // it spans columns 100..129 and rows 70..99, above the start.
  r.drag(SelectionTool::Rect, 100, 100, 130, 90, 1.0f, SelectionCombine::Replace, true);
  EXPECT_EQ(*r.s.mask.selection_box, (PixelRect{100, 70, 129, 99}));
  r.drag(SelectionTool::Ellipse, 0, 0, 20, 20);
  EXPECT_EQ(r.at(10, 10), 255);
  // The corner of the ellipse's bounding box stays unselected, where a rectangle would cover it.
  EXPECT_EQ(r.at(0, 0), 0);
  ASSERT_TRUE(r.s.anchor);
  EXPECT_EQ(r.h.undo.size(), 2u);
}

TEST(SelectionGesture, LassoOfTwoPointsDeselectsUnderReplaceOnly) {
  Rig r;
  r.drag(SelectionTool::Rect, 20, 20, 60, 60);
  // A press and one move give two points, which enclose no area. Subtract has nothing to take away
  // and keeps the selection; Replace, below, treats the same drag as a deselect.
  r.drag(SelectionTool::Lasso, 10, 10, 30, 30, 1.0f, SelectionCombine::Subtract);
  EXPECT_TRUE(r.s.mask.non_empty);
  r.drag(SelectionTool::Lasso, 10, 10, 30, 30);
  EXPECT_FALSE(r.s.mask.non_empty);

  r.event(SelectionTool::Lasso, 0, 10, 10);
  r.event(SelectionTool::Lasso, 1, 80, 10);
  r.event(SelectionTool::Lasso, 1, 80, 80);
  r.event(SelectionTool::Lasso, 1, 10, 80);
  // The path ends at (10, 80) and is closed back to its start. No preview step ran, so the release
  // alone must fill the shape.
  r.event(SelectionTool::Lasso, 2, 10, 80);
  EXPECT_EQ(r.at(40, 40), 255);
}

TEST(SelectionGesture, PolygonClosesNearTheFirstCornerAndUndoStepsBack) {
  Rig r;
  for (auto [x, y] : {std::pair{10.f, 10.f}, {100.f, 10.f}, {100.f, 100.f}, {10.f, 100.f}})
    r.event(SelectionTool::Polygon, 0, x, y);
  EXPECT_EQ(r.at(50, 50), 255);  // the square, previewed
  // Undo drops the fourth corner (the triangle stays), then the third restores the start.
  EXPECT_TRUE(undo_selection_gesture_step(r.g, r.s));
  // The corners left are (10, 10), (100, 10) and (100, 100): (90, 20) lies inside that triangle
  // and (20, 90) on the other side of its diagonal.
  EXPECT_EQ(r.at(90, 20), 255);
  EXPECT_EQ(r.at(20, 90), 0);
  EXPECT_TRUE(undo_selection_gesture_step(r.g, r.s));
  EXPECT_FALSE(r.s.mask.non_empty);
  // Two corners are still placed after the undo steps, so these presses complete the square again
  // instead of starting a new polygon.
  r.event(SelectionTool::Polygon, 0, 100, 100);
  r.event(SelectionTool::Polygon, 0, 10, 100);
  // 24.9 pixels from the first corner closes; one entry for the whole gesture.
  r.event(SelectionTool::Polygon, 0, 10 + 24.9f, 10);
  EXPECT_TRUE(r.g.polygon_points.empty());
  EXPECT_EQ(r.h.undo.size(), 1u);
  // Once closed, the polygon has no corners to step back through, and undo has to use the history
  // entry.
  EXPECT_FALSE(undo_selection_gesture_step(r.g, r.s));

  // A tool switch with two corners placed changes nothing and records nothing.
  r.event(SelectionTool::Polygon, 0, 150, 150);
  r.event(SelectionTool::Polygon, 0, 190, 150);
  const auto before = r.s.mask.selection_plane;
  // Two corners enclose no area, so the commit must leave the existing square alone.
  commit_pending_selection_shape(r.g, r.s, r.h);
  EXPECT_EQ(r.s.mask.selection_plane, before);
  EXPECT_EQ(r.h.undo.size(), 1u);
}

TEST(SelectionGesture, UndoDuringADragRestoresTheStart) {
  Rig r;
  r.drag(SelectionTool::Rect, 20, 20, 60, 60);
  const auto start = r.s.mask.selection_plane;
  r.event(SelectionTool::Rect, 0, 100, 100);
  r.event(SelectionTool::Rect, 1, 150, 150);
  // The move alone isn't relied on to change the mask; this step draws the preview that the undo
  // then has to remove.
  step_selection_preview(r.g, r.s);
  EXPECT_NE(r.s.mask.selection_plane, start);
  EXPECT_TRUE(undo_selection_gesture_step(r.g, r.s));
  // The undo goes back to the first marquee, not to an empty selection.
  EXPECT_EQ(r.s.mask.selection_plane, start);
  r.event(SelectionTool::Rect, 2, 150, 150);  // the release of a cancelled drag does nothing
  EXPECT_EQ(r.s.mask.selection_plane, start);
  EXPECT_EQ(r.h.undo.size(), 1u);
}

TEST(SelectionGesture, ModifierOverrides) {
  // No modifier gives no value at all, which a caller can tell apart from a forced Replace.
  EXPECT_EQ(combine_override(false, false), std::nullopt);
  EXPECT_EQ(combine_override(true, false), SelectionCombine::Add);
  EXPECT_EQ(combine_override(false, true), SelectionCombine::Subtract);
  EXPECT_EQ(combine_override(true, true), SelectionCombine::Intersect);
}

}  // namespace
}  // namespace quoril

#include "edit/selection_outline.h"

namespace quoril {
namespace {

TEST(SelectionOutline, RectangleGivesFourRunsAndAHoleFourMore) {
  SelectionMask m = create_selection_mask(10, 10);
  EXPECT_TRUE(selection_outline(m).empty());
  set_selection_rectangle(m, {2, 3}, {6, 8}, SelectionCombine::Replace, {});
  auto runs = selection_outline(m);
  ASSERT_EQ(runs.size(), 4u);
  // Runs lie on the grid lines between pixels, so the far edges are 6 and 8 although the last
  // selected pixel is (5, 7). The horizontal runs come first, top then bottom, followed by left
  // and right.
  EXPECT_EQ(runs[0], (OutlineRun{2, 3, 6, 3}));
  EXPECT_EQ(runs[1], (OutlineRun{2, 8, 6, 8}));
  EXPECT_EQ(runs[2], (OutlineRun{2, 3, 2, 8}));
  EXPECT_EQ(runs[3], (OutlineRun{6, 3, 6, 8}));
  m.selection_plane[5 * 10 + 4] = 0;
  // The hole was written straight into the plane, so the mask's derived state is refreshed before
  // tracing. The hole at (4, 5) touches no outer edge and adds four runs of its own.
  refresh_selection_mask(m);
  EXPECT_EQ(selection_outline(m).size(), 8u);
  // The second argument caps the number of runs: 3 of the 8 are returned.
  EXPECT_EQ(selection_outline(m, 3).size(), 3u);
}

}  // namespace
}  // namespace quoril
