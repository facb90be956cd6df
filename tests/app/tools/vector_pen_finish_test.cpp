// The Pen path's finish from the tool options (Finish, Close Path) on a document: one point
// makes nothing, two points stay open even when closed is asked, three close; each new path
// is one undo step named with the next free number. And the hint beside the Pen's pointer.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/live_document.h"
#include "app/tools/vector_tools_state.h"
#include "document/layers.h"
#include "edit/undo_history.h"

namespace quoril {
namespace {

std::vector<const VectorObject*> pen_paths(const App& app) {
  std::vector<const VectorObject*> out;
  for (const Layer& layer : app.live->content.layers_state.layers)
    if (layer.graphic)
      for (const VectorNodeRef& n : layer.graphic->nodes)
        if (const VectorObject* o = n->object()) out.push_back(o);
  return out;
}

// A 64 x 48 document with the vector tools' state ready.
VectorToolsState& pen_document(App& app) {
  app.live = test::make_document(app, 64, 48, std::nullopt, false);
  if (!app.vector_tools) app.vector_tools = std::make_shared<VectorToolsState>();
  return *app.vector_tools;
}

TEST(VectorPenFinish, FewPointsMakeNothingAndTwoPointsNeverClose) {
  test::FakeApp f;
  App& app = f.app;
  VectorToolsState& st = pen_document(app);
  const auto finish = [&](std::vector<VectorPoint> points, bool closed) {
    st.pen = start_pen_session(points.front());
    st.pen->pressed = false;
    for (std::size_t i = 1; i < points.size(); ++i) st.pen->anchors.push_back(Anchor{points[i], points[i], points[i]});
    run_app_action(app, make_action<ActionTag::FinishPath>(std::uint8_t(closed)));
    EXPECT_FALSE(st.pen) << "the finish ends the session";
  };
  finish({{5, 5}}, false);
  EXPECT_TRUE(pen_paths(app).empty()) << "one point is no path";
  const std::size_t steps = app.live->content.undo_history->undo.size();
  finish({{5, 5}, {30, 5}}, true);
  ASSERT_EQ(pen_paths(app).size(), 1u);
  EXPECT_FALSE(pen_paths(app)[0]->subpaths[0].closed) << "a two-point path is never closed";
  EXPECT_EQ(pen_paths(app)[0]->name, "Path 1");
  finish({{5, 20}, {30, 20}, {30, 40}}, true);
  ASSERT_EQ(pen_paths(app).size(), 2u);
  EXPECT_TRUE(pen_paths(app)[1]->subpaths[0].closed);
  EXPECT_EQ(pen_paths(app)[1]->name, "Path 2");
  EXPECT_GE(app.live->content.undo_history->undo.size(), steps + 2);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(pen_paths(app).size(), 1u) << "one undo takes one path back";
}

// While a path is drawn the hint offers "close" over the first anchor; otherwise it names
// what a press would do to the path under the pointer.
TEST(VectorPenFinish, ThePensHintNamesWhatAPressWouldDo) {
  test::FakeApp f;
  App& app = f.app;
  VectorToolsState& st = pen_document(app);
  st.hover = VectorToolsState::Hover{};
  st.pen = start_pen_session({5, 5});
  st.pen->pressed = false;
  st.pen->preview = {5, 5};
  EXPECT_EQ(vector_pen_hover_label(app), "") << "one anchor cannot close";
  st.pen->anchors.push_back(Anchor{{40, 5}, {40, 5}, {40, 5}});
  EXPECT_EQ(vector_pen_hover_label(app), "close");
  st.pen->pressed = true;
  EXPECT_EQ(vector_pen_hover_label(app), "") << "not while the new anchor's handles are dragged";
  st.pen->pressed = false;
  st.pen->preview = {1e6f, 1e6f};
  EXPECT_EQ(vector_pen_hover_label(app), "");

  st.pen.reset();
  const std::pair<PenHit::Kind, std::string> spots[] = {
      {PenHit::Kind::Segment, "+"}, {PenHit::Kind::Anchor, "-"}, {PenHit::Kind::OpenEnd, "continue"}};
  for (const auto& [kind, label] : spots) {
    st.hover->pen = PenHit{kind};
    EXPECT_EQ(vector_pen_hover_label(app), label);
  }
  st.hover->pen = PenHit{PenHit::Kind::Anchor};
  app.alt = true;
  EXPECT_EQ(vector_pen_hover_label(app), "convert");
  st.hover->pen.reset();
  EXPECT_EQ(vector_pen_hover_label(app), "") << "empty canvas";
}

}  // namespace
}  // namespace quoril
