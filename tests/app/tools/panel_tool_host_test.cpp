// The Panel tool's edits of the document's panel list: each is one undo step holding the list
// as it was, a style slider dragged with short pauses is one step, a drag back to the start is
// none, and an undo that takes the selected panel away clears the selection.
#include <gtest/gtest.h>

#include "app/commands/app_commands.h"
#include "app/tools/panel_tool_host.h"
#include "app/tools/pending_sessions.h"
#include "app/tools/raster_tools_state.h"
#include "app/panels/workspace_host.h"
#include "app/app_fixture.h"
#include "edit/undo_history.h"
#include "ui/tools/panel_tool_options.h"
#include "app/workspace_state.h"

namespace quoril {
namespace {

using T = ActionTag;

struct PanelFixture {
  test::FakeApp f;
  App& app = f.app;
  PanelFixture() { app.live = test::make_document(app, 200, 100, std::nullopt, false); }
  std::vector<Panel>& panels() { return app.live->content.layers_state.panels; }
  std::size_t steps() { return app.live->content.undo_history->undo.size(); }
  PanelToolSession& tool() { return raster_tools_state(app).panels; }
  void draw(PanelPoint a, PanelPoint b) {
    tool().draw_start = a;
    tool().draw_current = b;
    EXPECT_TRUE(commit_panel_gesture(app));
  }
};

TEST(PanelTool, DrawnPanelsTakeTheDefaultsAndUndoClearsTheSelection) {
  PanelFixture t;
  run_app_action(t.app, make_action<T::SetPanelBorderWidth>(6.0f));  // nothing selected: the defaults only
  EXPECT_EQ(t.steps(), 0u);
  t.draw({10, 10}, {13, 60});  // 3 pixels wide: no panel
  EXPECT_TRUE(t.panels().empty());
  EXPECT_EQ(t.steps(), 0u);
  t.draw({40, 30}, {10, 10});
  ASSERT_EQ(t.panels().size(), 1u);
  EXPECT_EQ(t.panels()[0].x0, 10.0f);
  EXPECT_EQ(t.panels()[0].x1, 40.0f);
  EXPECT_EQ(t.panels()[0].border_width, 6.0f);
  EXPECT_EQ(t.tool().selected, 0u);
  EXPECT_EQ(t.steps(), 1u);
  EXPECT_TRUE(with_selected_panel(t.app, PanelToolState{}).editing);

  run_app_action(t.app, make_action<T::Undo>());
  EXPECT_TRUE(t.panels().empty());
  EXPECT_FALSE(with_selected_panel(t.app, PanelToolState{}).editing) << "the selection went with the panel";
  EXPECT_FALSE(t.tool().selected);
  run_app_action(t.app, make_action<T::Redo>());
  EXPECT_EQ(t.panels().size(), 1u);
}

TEST(PanelTool, StyleDragIsOneStepAndDeleteIsAnother) {
  PanelFixture t;
  t.draw({10, 10}, {60, 60});
  const std::size_t drawn = t.steps();
  // A slider drag: values closer together than the undo window.
  for (float w : {2.0f, 3.0f, 4.5f}) run_app_action(t.app, make_action<T::SetPanelBorderWidth>(w));
  EXPECT_EQ(t.steps(), drawn + 1);
  EXPECT_EQ(t.panels()[0].border_width, 4.5f);
  EXPECT_EQ(app_panel_defaults(t.app).border_width, 4.5f) << "the next panel takes it too";
  run_app_action(t.app, make_action<T::SetPanelBorderWidth>(500.0f));
  EXPECT_EQ(t.panels()[0].border_width, 100.0f);
  run_app_action(t.app, make_action<T::DeletePanel>());
  EXPECT_TRUE(t.panels().empty());
  EXPECT_EQ(t.steps(), drawn + 2);
  run_app_action(t.app, make_action<T::Undo>());
  ASSERT_EQ(t.panels().size(), 1u);
  EXPECT_EQ(t.panels()[0].border_width, 100.0f);
  run_app_action(t.app, make_action<T::Undo>());
  EXPECT_EQ(t.panels()[0].border_width, PanelToolDefaults{}.border_width) << "the whole drag undone at once";
}

TEST(PanelTool, EditsBackAtTheStartLeaveNoStepAndPendingGesturesSettle) {
  PanelFixture t;
  t.draw({10, 10}, {60, 60});
  const std::size_t drawn = t.steps();
  // A move that came back to where it started.
  t.tool().before_edit = t.panels();
  t.tool().edit = PanelEditStart{{PanelDragKind::Move, 0}, {20, 20}, t.panels()[0]};
  EXPECT_TRUE(commit_panel_gesture(t.app));
  EXPECT_EQ(t.steps(), drawn);
  // A real move, settled by what commits pending edits before a document change.
  t.tool().before_edit = t.panels();
  t.tool().edit = PanelEditStart{{PanelDragKind::Move, 0}, {20, 20}, t.panels()[0]};
  t.panels()[0] = dragged_panel(*t.tool().edit, {30, 25});
  EXPECT_TRUE(commit_all_sessions(t.app));
  EXPECT_EQ(t.steps(), drawn + 1);
  EXPECT_EQ(t.panels()[0].x0, 20.0f);
  EXPECT_FALSE(commit_all_sessions(t.app));
  run_app_action(t.app, make_action<T::Undo>());
  EXPECT_EQ(t.panels()[0].x0, 10.0f);
}

}  // namespace
}  // namespace quoril
