// The pen path drawn point by point, on a document: what its presses make, what Finish,
// Close Path and Cancel Path do to it (after the Pen's anchor session, which they reach
// first), its finish on a commit of pending edits, and a refused commit that leaves nothing.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/live_document.h"
#include "app/tools/pending_sessions.h"
#include "app/tools/vector_tools_host.h"
#include "app/tools/vector_tools_state.h"
#include "document/layers.h"
#include "edit/undo_history.h"

namespace quoril {
namespace {

struct PenPathHost : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;

  // A 256 x 256 document whose active layer is a new graphic layer.
  void SetUp() override {
    app.live = test::make_document(app, 256, 256, std::nullopt, false);
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    ASSERT_TRUE(layers().layers[layers().active_layer].graphic);
  }
  DocumentLayers& layers() { return app.live->content.layers_state; }
  std::size_t steps() { return app.live->content.undo_history->undo.size(); }
  const PendingPenPath& pending() { return app.vector_tools->pen_path; }
  std::vector<const VectorObject*> objects() {
    std::vector<const VectorObject*> out;
    for (const Layer& layer : layers().layers)
      if (layer.graphic)
        for (const VectorNodeRef& n : layer.graphic->nodes)
          if (const VectorObject* o = n->object()) out.push_back(o);
    return out;
  }
  // Single clicks far apart in time: the window point is the canvas point shifted by 1000
  // pixels per click, so no two presses read as a double click.
  void click(VectorPoint p) {
    const double shift = 1000.0 * double(++clicks);
    pen_path_press(app, p, shift, shift);
    pen_path_release(app);
  }
  int clicks = 0;
};

// Undo while a path is being drawn takes back its last point, not a step of the history: the
// object drawn before stays, and the path goes once its last point went. Redo leaves the
// path as it is.
TEST_F(PenPathHost, UndoInsideAPathTakesBackItsLastPoint) {
  click({20, 20});
  click({80, 20});
  run_app_action(app, make_action<ActionTag::FinishPath>(std::uint8_t{0}));
  ASSERT_EQ(objects().size(), 1u);
  const std::size_t before = steps();
  click({20, 100});
  click({80, 100});
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(steps(), before) << "the history did not step";
  EXPECT_EQ(objects().size(), 1u) << "the path made before stays";
  ASSERT_TRUE(pen_path_pending(app));
  EXPECT_EQ(pending().points.size(), 1u);
  run_app_action(app, make_action<ActionTag::Redo>());
  EXPECT_EQ(pending().points.size(), 1u) << "redo leaves the path";
  EXPECT_EQ(objects().size(), 1u);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_FALSE(pen_path_pending(app)) << "its last point gone, the path goes";
  EXPECT_EQ(steps(), before);
  EXPECT_EQ(objects().size(), 1u);
}

TEST_F(PenPathHost, ClicksThenFinishMakeOnePathAsOneUndoStep) {
  const std::size_t before = steps();
  click({20, 20});
  run_app_action(app, make_action<ActionTag::FinishPath>(std::uint8_t{0}));
  EXPECT_TRUE(objects().empty()) << "one click makes nothing";
  EXPECT_FALSE(pen_path_pending(app));
  EXPECT_EQ(steps(), before);

  click({20, 20});
  click({80, 20});
  run_app_action(app, make_action<ActionTag::FinishPath>(std::uint8_t{1}));
  ASSERT_EQ(objects().size(), 1u);
  EXPECT_FALSE(objects()[0]->subpaths[0].closed) << "two points and Close Path stay open";
  EXPECT_EQ(objects()[0]->name, "Path 1");
  EXPECT_EQ(steps(), before + 1);

  // Three points, then a press on the first: closed, three smooth anchors, the next name.
  click({20, 100});
  click({80, 100});
  click({80, 160});
  pen_path_press(app, {21, 101}, 5000, 5000);
  EXPECT_FALSE(pen_path_pending(app)) << "the press on the first point finished it";
  ASSERT_EQ(objects().size(), 2u);
  const SubPath& closed = objects()[1]->subpaths[0];
  EXPECT_TRUE(closed.closed);
  ASSERT_EQ(closed.anchors.size(), 3u);
  for (const Anchor& a : closed.anchors) EXPECT_EQ(a.kind, AnchorKind::Smooth);
  EXPECT_EQ(objects()[1]->name, "Path 2");
  EXPECT_EQ(steps(), before + 2);

  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(objects().size(), 1u) << "one undo takes the whole path back";
}

TEST_F(PenPathHost, ADoubleClickTurnsAPointToACornerOrEndsThePathOpen) {
  click({20, 20});
  // Both presses of a double click at a new place: the first adds the point, the second
  // hits it and makes it a corner; the path stays.
  pen_path_press(app, {80, 20}, 10, 10);
  pen_path_release(app);
  pen_path_press(app, {80, 20}, 10, 10);
  pen_path_release(app);
  ASSERT_TRUE(pen_path_pending(app));
  ASSERT_EQ(pending().points.size(), 2u);
  EXPECT_TRUE(pending().points[1].corner);
  click({80, 80});
  // A double click whose second press meets no point (the view zoomed far out) ends the
  // path open and adds no point.
  pen_path_press(app, {150, 150}, 7000, 7000);
  pen_path_release(app);
  pen_path_press(app, {220, 220}, 7001, 7001);
  EXPECT_FALSE(pen_path_pending(app));
  ASSERT_EQ(objects().size(), 1u);
  const SubPath& path = objects()[0]->subpaths[0];
  EXPECT_FALSE(path.closed);
  ASSERT_EQ(path.anchors.size(), 4u);
  EXPECT_EQ(path.anchors[1].kind, AnchorKind::Corner);
  EXPECT_EQ(path.anchors[3].pos[0], 150.0f);
}

TEST_F(PenPathHost, CancelPathDropsItAndLeavesNoStep) {
  const std::size_t before = steps();
  click({20, 20});
  click({80, 20});
  run_app_action(app, make_action<ActionTag::CancelPath>());
  EXPECT_FALSE(pen_path_pending(app));
  EXPECT_TRUE(objects().empty());
  EXPECT_EQ(steps(), before);
}

// Finish reaches the Pen's anchor session first; the pending path waits for the next one.
TEST_F(PenPathHost, FinishTakesTheAnchorSessionFirst) {
  click({20, 20});
  click({80, 20});
  VectorToolsState& st = *app.vector_tools;
  st.pen = start_pen_session({20, 200});
  st.pen->pressed = false;
  st.pen->anchors.push_back(Anchor{{90, 200}, {90, 200}, {90, 200}});
  run_app_action(app, make_action<ActionTag::FinishPath>(std::uint8_t{0}));
  EXPECT_FALSE(st.pen);
  EXPECT_TRUE(pen_path_pending(app));
  ASSERT_EQ(objects().size(), 1u);
  EXPECT_EQ(objects()[0]->subpaths[0].anchors[0].pos[1], 200.0f);
  run_app_action(app, make_action<ActionTag::FinishPath>(std::uint8_t{0}));
  EXPECT_FALSE(pen_path_pending(app));
  EXPECT_EQ(objects().size(), 2u);
}

// A save, a switch or a command first commits pending edits: the path is finished open.
TEST_F(PenPathHost, ACommitOfPendingEditsFinishesItOpen) {
  click({20, 20});
  click({80, 20});
  click({80, 80});
  EXPECT_TRUE(commit_all_sessions(app));
  EXPECT_FALSE(pen_path_pending(app));
  ASSERT_EQ(objects().size(), 1u);
  EXPECT_FALSE(objects()[0]->subpaths[0].closed);

  click({20, 120});
  click({80, 120});
  vector_tool_chosen(app, tool::kGraphicSelect);
  EXPECT_FALSE(pen_path_pending(app)) << "a tool switch finishes it too";
  EXPECT_EQ(objects().size(), 2u);
}

TEST_F(PenPathHost, ALockedLayerRefusesWithAReasonAndKeepsNothing) {
  const std::size_t before = steps();
  const std::uint64_t next = app.live->content.next_object_id;
  click({20, 20});
  click({80, 20});
  layers().layers[layers().active_layer].locked = true;
  app.notice.reset();
  run_app_action(app, make_action<ActionTag::FinishPath>(std::uint8_t{0}));
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Cannot create object");
  EXPECT_FALSE(pen_path_pending(app));
  EXPECT_TRUE(objects().empty());
  EXPECT_EQ(steps(), before);
  EXPECT_EQ(app.live->content.next_object_id, next) << "no id was spent";
}

// While the path is pending the Pen's hint offers "close" near its first point, unless a
// point is being dragged.
TEST_F(PenPathHost, TheHintOffersCloseNearTheFirstPoint) {
  click({20, 20});
  VectorToolsState& st = *app.vector_tools;
  st.hover = VectorToolsState::Hover{};
  pen_path_drag(app, {22, 22});
  EXPECT_EQ(vector_pen_hover_label(app), "") << "one point cannot close";
  click({80, 20});
  st.pen_path.last_pointer = {21, 21};
  EXPECT_EQ(vector_pen_hover_label(app), "close");
  st.pen_path.state = PenPathState::Dragging;
  EXPECT_EQ(vector_pen_hover_label(app), "");
  st.pen_path.state = PenPathState::Idle;
  st.pen_path.last_pointer = {200, 200};
  EXPECT_EQ(vector_pen_hover_label(app), "");
}

}  // namespace
}  // namespace quoril
