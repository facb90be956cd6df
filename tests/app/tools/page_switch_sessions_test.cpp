// A tool gesture still held when the Book's page is switched is dropped: the page comes back
// as it was before the press and its history has no step for it, while the same gesture is
// applied by the settling a save or a document switch runs (so each row shows a real gesture).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_tabs.h"
#include "app/live_document.h"
#include "app/panels/artboards_host.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/pending_sessions.h"
#include "app/tools/tool_host.h"
#include "app/tools/vector_tools_host.h"
#include "app/tools/vector_tools_state.h"
#include "app/book/book_host.h"
#include "book/book_state.h"
#include "book/book_text.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_history.h"
#include "tools/vector/new_objects.h"
#include "tools/vector/width_drag.h"
#include "records/doc_extension_records.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

using T = ActionTag;
using Drag = VectorToolsState::Drag;

NewBookSettings page_switch_book() {
  NewBookSettings s;
  s.page_width = 96;
  s.page_height = 96;
  s.dpi = 150.0f;
  s.paper_color = Rgb8{255, 255, 255};
  return s;
}

struct PageSwitchSessions : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  std::uint64_t layer_id = 0;
  std::size_t layer_index = 0;

  // Page 0 holds two overlapping squares (1, 2), a stroked open line (3) and a live ellipse (4).
  void SetUp() override {
    run_app_action(app, make_action<T::CreateBook>(RecordPayload::of(page_switch_book())));
    ASSERT_TRUE(app.book_open && app.live);
    run_app_action(app, make_action<T::AddBookPage>());
    run_app_action(app, make_action<T::OpenBookPage>(std::uint64_t{0}));
    run_app_action(app, make_action<T::VectorGraphicLayer>());
    LoadedDocument& doc = app.live->content;
    layer_index = doc.layers_state.active_layer;
    ASSERT_TRUE(doc.layers_state.layers[layer_index].graphic);
    VectorObject line = test::filled_rectangle(3, 8, 80, 88, 84, {0, 0, 0, 255});
    SubPath open_line;
    open_line.anchors = {Anchor{{8, 80}, {8, 80}, {8, 80}}, Anchor{{88, 80}, {88, 80}, {88, 80}}};
    line.subpaths = {open_line};
    line.appearance.rows = {default_stroke_row(SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f})};
    line.appearance.rows[0].width = 4.0f;
    auto ellipse = build_live_shape_object(tool::kGraphicEllipse, {50, 8}, {90, 40}, 4, {}, {});
    ASSERT_TRUE(ellipse);
    const VectorNodeList art{make_vector_node(test::filled_rectangle(1, 8, 8, 40, 40, {255, 0, 0, 255})),
                             make_vector_node(test::filled_rectangle(2, 24, 24, 56, 56, {0, 0, 255, 255})),
                             make_vector_node(std::move(line)), make_vector_node(std::move(*ellipse))};
    ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, layer_index, art, app.store, doc.width,
                                      doc.height));
    doc.next_object_id = 40;
    layer_id = doc.layers_state.layers[layer_index].id;
    (void)app_tool_settings(app);
  }
  const VectorNodeList& nodes() { return app.live->content.layers_state.layers[layer_index].graphic->nodes; }
  std::size_t steps() { return app.live->content.undo_history->undo.size(); }
  std::size_t artboards() {
    const Deliverables* d = document_deliverables(app);
    return d ? d->artboards.size() : 0;
  }
  VectorToolsState& tools() { return vector_tools_state(app); }
  bool anything_held() {
    const VectorToolsState& st = tools();
    return st.pen || st.width || st.gesture || st.drag || st.artboard;
  }
  const VectorObject& object(std::uint64_t id) { return *find_object_by_id(nodes(), id); }
};

TEST_F(PageSwitchSessions, AHeldGestureIsDroppedLeavingThePageAsBeforeThePress) {
  struct Row {
    std::string name;
    std::vector<std::uint64_t> selected;
    std::function<void(PageSwitchSessions&)> hold;
  };
  const auto gesture = [](ToolId tool, std::vector<VectorPoint> points) {
    return [tool, points](PageSwitchSessions& f) {
      f.tools().gesture = VectorToolsState::Gesture{tool, points, false, false, object_selection(f.app)};
    };
  };
  const std::vector<Row> rows{
      {"Width drag", {3},
       [](PageSwitchSessions& f) {
         const VectorObject& line = f.object(3);
         const auto spot = pick_width_spot(line, kIdentityTransform, {48, 81}, 8.0f);
         ASSERT_TRUE(spot);
         f.tools().width =
             VectorToolsState::WidthDrag{f.layer_id, f.nodes(), *spot, *editable_stroke_row(line), {48, 81}, {48, 92}, true};
       }},
      {"Knife", {1}, gesture(tool::kKnife, {{24, 0}, {24, 20}, {24, 48}})},
      {"Vector Eraser", {1}, gesture(tool::kVectorEraser, {{0, 20}, {20, 20}, {48, 20}})},
      {"Shape Builder", {1, 2}, gesture(tool::kShapeBuilder, {{16, 16}, {32, 32}, {48, 48}})},
      {"Artboard drag", {},
       [](PageSwitchSessions& f) {
         ArtboardDrag d;
         d.mode = ArtboardDrag::Mode::New;
         d.start = {10, 10};
         d.press_rect = {10, 10, 10, 10};
         d.current_rect = {10, 10, 60, 60};
         d.moved = true;
         f.tools().artboard = d;
       }},
      {"arc handle", {4},
       [](PageSwitchSessions& f) {
         Drag d;
         d.layer_id = f.layer_id;
         d.before = f.nodes();
         d.ids = {4};
         d.moved_once = true;
         d.start = {86, 24};
         d.current = {70, 40};
         d.offset = {-16, 16};
         d.arc = Drag::ArcGrab{4, ArcHandleKind::End, 90.0f, kIdentityTransform};
         f.tools().drag = std::move(d);
       }},
      {"Pen path", {},
       [](PageSwitchSessions& f) {
         PenSession pen;
         pen.anchors = {Anchor{{10, 60}, {10, 60}, {10, 60}}, Anchor{{50, 70}, {50, 70}, {50, 70}},
                        Anchor{{80, 60}, {80, 60}, {80, 60}}};
         f.tools().pen = pen;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    select_objects_on_layer(app, layer_id, row.selected);
    const VectorNodeList before = nodes();
    const std::size_t at = steps(), boards = artboards();

    // What a save or a document switch does with it: the gesture lands, as one step.
    row.hold(*this);
    commit_every_session(app);
    EXPECT_FALSE(anything_held());
    ASSERT_TRUE(nodes() != before || artboards() != boards) << "the row holds no real gesture";
    ASSERT_EQ(steps(), at + 1);
    run_app_action(app, make_action<T::Undo>());
    ASSERT_EQ(nodes(), before);
    ASSERT_EQ(artboards(), boards);

    select_objects_on_layer(app, layer_id, row.selected);
    row.hold(*this);
    run_app_action(app, make_action<T::OpenBookPage>(std::uint64_t{1}));
    ASSERT_EQ(open_book(app)->active_page, 1u);
    EXPECT_FALSE(anything_held()) << "nothing is left held for the other page";
    run_app_action(app, make_action<T::OpenBookPage>(std::uint64_t{0}));
    EXPECT_EQ(nodes(), before);
    EXPECT_EQ(artboards(), boards);
    EXPECT_EQ(steps(), at) << "the page's history has no step for it";
  }
}

// Cancelling a Width drag (Escape's way) puts back the stroke the canvas was already showing
// changed, and leaves no step.
TEST_F(PageSwitchSessions, CancellingDropsAShownWidthDrag) {
  select_objects_on_layer(app, layer_id, {3});
  const VectorNodeList before = nodes();
  const std::size_t at = steps();
  const VectorObject& line = object(3);
  const auto spot = pick_width_spot(line, kIdentityTransform, {48, 81}, 8.0f);
  ASSERT_TRUE(spot);
  tools().width = VectorToolsState::WidthDrag{layer_id, nodes(), *spot, *editable_stroke_row(line), {48, 81}, {48, 92}, true};
  update_vector_live_preview(app);
  ASSERT_NE(nodes(), before) << "the drag shows on the canvas";
  EXPECT_TRUE(cancel_vector_gestures(app));
  EXPECT_FALSE(anything_held());
  EXPECT_EQ(nodes(), before);
  EXPECT_EQ(steps(), at);
}

// A transform typed into the options bar's fields is the user's finished value, not a held
// gesture: the page switch applies it before the page is parked.
TEST_F(PageSwitchSessions, AScrubbedFieldIsAppliedBeforeThePageIsParked) {
  select_objects_on_layer(app, layer_id, {1});
  const std::size_t at = steps();
  const VectorNodeList before = nodes();
  Drag d;
  d.layer_id = layer_id;
  d.before = nodes();
  d.ids = {1};
  d.moved_once = true;
  d.scrub = true;
  d.offset = {10, 0};
  tools().drag = std::move(d);
  commit_sessions_for_page_switch(app);
  EXPECT_FALSE(tools().drag);
  EXPECT_NE(nodes(), before);
  EXPECT_EQ(steps(), at + 1);
}

}  // namespace
}  // namespace quoril
