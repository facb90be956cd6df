// Pending tool edits settle in one order: Undo abandons a changed crop box, a shape drag or a
// Liquefy session instead of stepping the history, and leaving the document commits the crop.
#include <gtest/gtest.h>

#include "app/commands/app_commands.h"
#include "app/canvas/view_aids_host.h"
#include "document/view_aids.h"
#include "app/tools/pending_sessions.h"
#include "app/tools/raster_tools_state.h"
#include "app/tools/vector_tools_state.h"
#include "app/selection/selection_host.h"
#include "app/selection/selection_host_state.h"
#include "app/app_fixture.h"
#include "edit/undo_history.h"

namespace quoril {
namespace {

using T = ActionTag;

TEST(PendingSessions, UndoDropsTheEditAndLeavingCommitsTheCrop) {
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 64, 48, std::nullopt, false);
  run_app_action(app, make_action<T::AddGuide>(std::uint8_t{1}));  // something to undo
  const auto steps = [&] { return app.live->content.undo_history->undo.size(); };
  const std::size_t before = steps();
  EXPECT_FALSE(commit_all_sessions(app));
  EXPECT_FALSE(settle_sessions_for_undo(app, false)) << "nothing pending";

  RasterToolsState& st = raster_tools_state(app);
  st.shape_drag = RasterToolsState::Drag{tool::kRectangle, {1, 1}, {9, 9}};
  run_app_action(app, make_action<T::Undo>());
  EXPECT_FALSE(st.shape_drag);
  EXPECT_EQ(steps(), before) << "the drag was undone, not the history";
  st.liquefy = LiquefySession{};
  run_app_action(app, make_action<T::Undo>());
  EXPECT_FALSE(st.liquefy) << "an open Liquefy is thrown away, not written";
  EXPECT_EQ(steps(), before);

  reset_crop_box(st.crop, true, 64, 48);  // as the Crop tool frames the canvas
  st.crop.b = Vec2{64.4f, 48.0f};
  EXPECT_FALSE(settle_sessions_for_undo(app, false)) << "within half a pixel of the canvas: not pending";
  st.crop.a = Vec2{8, 4};
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(st.crop.a.x, 0.0f) << "the box frames the whole canvas again";
  EXPECT_EQ(steps(), before);

  st.crop.a = Vec2{8, 4};
  commit_every_session(app);
  EXPECT_EQ(app.live->content.width, 56u);
  EXPECT_EQ(app.live->content.height, 44u);
  EXPECT_EQ(steps(), before + 1) << "the crop is one undo step";
  EXPECT_FALSE(commit_all_sessions(app));

  // An open Liquefy stroke is written before the document is re-shaped.
  st.liquefy = LiquefySession{};
  EXPECT_TRUE(commit_all_sessions(app));
  EXPECT_FALSE(st.liquefy);
}

// In a Book the page size is fixed: leaving the page (a switch, a save) frames the whole page
// again without the notice that refuses an applied crop.
TEST(PendingSessions, ABookPageLeftWithAChangedCropBoxKeepsItsSize) {
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 64, 48, std::nullopt, false);
  app.book_open = true;
  RasterToolsState& st = raster_tools_state(app);
  reset_crop_box(st.crop, true, 64, 48);
  st.crop.a = Vec2{8, 4};
  commit_every_session(app);
  EXPECT_EQ(app.live->content.width, 64u);
  EXPECT_EQ(app.live->content.height, 48u);
  EXPECT_NE(st.crop.state, kCropNoBox);
  EXPECT_EQ(st.crop.a.x, 0.0f);
  EXPECT_EQ(st.crop.b.x, 64.0f);
  EXPECT_FALSE(app.notice.has_value());
}

TEST(PendingSessions, AnAidDragSettlesFirstAndUndoPutsItBack) {
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 64, 48, std::nullopt, false);
  run_app_action(app, make_action<T::AddGuide>(std::uint8_t{1}));
  ViewAids* aids = live_view_aids(app);
  ASSERT_TRUE(aids && aids->guides.size() == 1);
  const float at = aids->guides[0].position;
  const auto steps = [&] { return app.live->content.undo_history->undo.size(); };
  const std::size_t before = steps();
  const auto drag_guide_to = [&](float position) {
    begin_aid_drag(*aids, app.live->content.layers_state);
    aids->guides[0].position = position;
  };

  drag_guide_to(at + 10);
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(aids->guides[0].position, at) << "the drag went back to where it began";
  EXPECT_FALSE(aids->pending);
  EXPECT_EQ(steps(), before) << "neither recorded nor the history stepped";
  EXPECT_TRUE(app.live->content.undo_history->redo.empty()) << "nothing to redo: the drag was dropped";
  EXPECT_EQ(app.live->content.guides[0].position, at) << "the stored form follows";

  // With a Liquefy stroke open as well, one call settles only the drag.
  RasterToolsState& st = raster_tools_state(app);
  st.liquefy = LiquefySession{};
  drag_guide_to(at + 20);
  EXPECT_TRUE(commit_all_sessions(app));
  EXPECT_TRUE(st.liquefy.has_value());
  EXPECT_EQ(aids->guides[0].position, at + 20);
  EXPECT_EQ(steps(), before + 1) << "the drag is one undo step";
  EXPECT_TRUE(commit_all_sessions(app));
  EXPECT_FALSE(st.liquefy);
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(aids->guides[0].position, at);
}

// Undo inside a Pen or Curvature path takes back one anchor at a time and never the
// document's history; Redo inside a polygon selection does nothing.
TEST(PendingSessions, UndoStepsBackInsideAPathAndRedoWaitsForASelectionGesture) {
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 64, 48, std::nullopt, false);
  run_app_action(app, make_action<T::AddGuide>(std::uint8_t{1}));
  UndoHistory& history = *app.live->content.undo_history;
  const std::size_t before = history.undo.size();
  if (!app.vector_tools) app.vector_tools = std::make_shared<VectorToolsState>();
  VectorToolsState& st = *app.vector_tools;

  st.pen = start_pen_session({1, 1});
  st.pen->pressed = false;
  st.pen->anchors.resize(3);
  st.pen->anchors[1].pos = {10, 1};
  st.pen->anchors[2].pos = {10, 10};
  st.pen->close_pending = true;  // pressed on the first anchor: only the close is taken back
  st.pen->pressed = true;
  run_app_action(app, make_action<T::Undo>());
  ASSERT_TRUE(st.pen);
  EXPECT_EQ(st.pen->anchors.size(), 3u);
  EXPECT_FALSE(st.pen->close_pending);
  run_app_action(app, make_action<T::Undo>());
  ASSERT_TRUE(st.pen);
  ASSERT_EQ(st.pen->anchors.size(), 2u);
  EXPECT_EQ(st.pen->anchors.back().pos[0], 10.0f) << "the anchor before it is the end now";
  run_app_action(app, make_action<T::Undo>());
  run_app_action(app, make_action<T::Undo>());
  EXPECT_FALSE(st.pen) << "the path goes with its last anchor";
  EXPECT_EQ(history.undo.size(), before) << "the document's history was never touched";

  st.curvature = VectorToolsState::Curvature{{{1, 1}, {5, 5}}, {6, 6}, std::nullopt, false};
  run_app_action(app, make_action<T::Undo>());
  ASSERT_TRUE(st.curvature);
  EXPECT_EQ(st.curvature->points.size(), 1u);
  run_app_action(app, make_action<T::Undo>());
  EXPECT_FALSE(st.curvature);
  EXPECT_EQ(history.undo.size(), before);

  // A Vector Eraser stroke under way is left alone, and so is the history.
  st.gesture = VectorToolsState::Gesture{tool::kVectorEraser, {{1, 1}, {9, 9}}};
  run_app_action(app, make_action<T::Undo>());
  ASSERT_TRUE(st.gesture);
  EXPECT_EQ(history.undo.size(), before);
  st.gesture.reset();

  // Redo keeps a path being drawn and steps nothing.
  run_app_action(app, make_action<T::Undo>());  // the guide
  ASSERT_EQ(history.redo.size(), 1u);
  st.curvature = VectorToolsState::Curvature{{{1, 1}, {5, 5}}, {6, 6}, std::nullopt, false};
  run_app_action(app, make_action<T::Redo>());
  ASSERT_TRUE(st.curvature);
  EXPECT_EQ(st.curvature->points.size(), 2u);
  st.curvature.reset();
  ASSERT_EQ(history.redo.size(), 1u);
  SelectionHost* h = live_host(app);
  ASSERT_TRUE(h);
  h->gesture.polygon_points = {{2, 2}, {20, 2}, {20, 20}};
  run_app_action(app, make_action<T::Redo>());
  EXPECT_EQ(history.redo.size(), 1u) << "Redo waits while a polygon selection is drawn";
  EXPECT_EQ(h->gesture.polygon_points.size(), 3u);
  h->gesture.polygon_points.clear();
  run_app_action(app, make_action<T::Redo>());
  EXPECT_TRUE(history.redo.empty());
}

// A drawing undone on a frame other than the one shown goes to that frame first, and outside
// Animation mode says so.
TEST(PendingSessions, UndoOnAnotherFrameGoesThereAndSaysSo) {
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 64, 48, std::nullopt, false);
  LoadedDocument& doc = app.live->content;
  doc.timeline.frame_count = 3;
  doc.timeline.current_frame = 2;
  const std::uint64_t layer = doc.layers_state.layers.back().id;
  push_undo_entry(*doc.undo_history, LayerTilesEntry{{TileSnapshot{0, std::nullopt}}, 1u, layer});
  app.status.reset();
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(doc.timeline.current_frame, 1u);
  ASSERT_TRUE(app.status);
  EXPECT_EQ(app.status->title, "Switched to frame 2 to undo");
  app.status.reset();
  run_app_action(app, make_action<T::Redo>());
  EXPECT_FALSE(app.status) << "already on the entry's frame";
}

}  // namespace
}  // namespace quoril
