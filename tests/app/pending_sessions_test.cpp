// Pending tool edits settle in one order: Undo abandons a changed crop box or a shape drag
// instead of stepping the history, and leaving the document commits the crop.
#include <gtest/gtest.h>

#include "app/app_commands.h"
#include "app/pending_sessions.h"
#include "app/raster_tools_state.h"
#include "app_fixture.h"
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

}  // namespace
}  // namespace quoril
