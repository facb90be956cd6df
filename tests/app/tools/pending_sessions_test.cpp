// Pending tool edits settle in one order: Undo abandons a changed crop box or a shape drag
// instead of stepping the history, and leaving the document commits the crop.
#include <gtest/gtest.h>

#include "app/commands/app_commands.h"
#include "app/canvas/view_aids_host.h"
#include "document/view_aids.h"
#include "app/tools/pending_sessions.h"
#include "app/tools/raster_tools_state.h"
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
  EXPECT_FALSE(cancel_all_sessions(app)) << "nothing pending";

  RasterToolsState& st = raster_tools_state(app);
  st.shape_drag = RasterToolsState::Drag{tool::kRectangle, {1, 1}, {9, 9}};
  run_app_action(app, make_action<T::Undo>());
  EXPECT_FALSE(st.shape_drag);
  EXPECT_EQ(steps(), before) << "the drag was undone, not the history";

  reset_crop_box(st.crop, true, 64, 48);  // as the Crop tool frames the canvas
  st.crop.b = Vec2{64.4f, 48.0f};
  EXPECT_FALSE(cancel_all_sessions(app)) << "within half a pixel of the canvas: not pending";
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

}  // namespace
}  // namespace quoril
