// Pending tool edits settle in one order: Undo abandons a changed crop box, a shape drag or a
// Liquefy session instead of stepping the history, and leaving the document commits the crop
// and applies a vector gesture where it has got to.
#include <gtest/gtest.h>

#include <functional>

#include "app/commands/app_commands.h"
#include "app/canvas/view_aids_host.h"
#include "document/view_aids.h"
#include "app/tools/pending_sessions.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/tools/vector_tools_state.h"
#include "app/selection/selection_host.h"
#include "app/selection/selection_host_state.h"
#include "app/app_fixture.h"
#include "app/documents/document_open.h"
#include "app/tools/object_commands_host.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_history.h"
#include "vector/geometry/node_bounds.h"
#include "vector/vector_fixtures.h"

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

  update_crop_box(app, tool::kCrop, tool::kBrush);  // the Crop tool taken: its box frames the canvas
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

  // In the window the crop lands from a worker, and the box meanwhile frames the canvas the
  // crop began on; an Undo before the tool next fits its box takes the crop back.
  update_crop_box(app, tool::kCrop, tool::kBrush);
  st.crop.a = Vec2{8, 4};
  commit_every_session(app);
  ASSERT_EQ(app.live->content.width, 48u);
  reset_crop_box(st.crop, true, 56, 44);
  st.crop_canvas_w = 56;
  st.crop_canvas_h = 44;
  EXPECT_FALSE(commit_all_sessions(app)) << "a box left from the canvas before is not applied";
  EXPECT_EQ(app.live->content.width, 48u);
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(app.live->content.width, 56u) << "the Undo was taken by the crop, not by the stale box";
  EXPECT_EQ(app.live->content.height, 44u);
  EXPECT_EQ(steps(), before + 1);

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
  update_crop_box(app, tool::kCrop, tool::kBrush);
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

  // A Vector Eraser stroke under way is dropped, the history left alone.
  st.gesture = VectorToolsState::Gesture{tool::kVectorEraser, {{1, 1}, {9, 9}}};
  run_app_action(app, make_action<T::Undo>());
  EXPECT_FALSE(st.gesture);
  EXPECT_EQ(history.undo.size(), before);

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

// A gesture still under the button when the document is saved, switched or re-shaped is
// applied where it has got to, as one undo step; Undo during it drops it instead.
TEST(PendingSessions, AVectorGestureIsAppliedWhereItGotTo) {
  test::FakeApp f;
  App& app = f.app;
  test::TempFolder folder{"quoril-pending-vector"};
  const auto path = folder.path / "art.quoril";
  test::write_solid_document(path, 200, 160, 255, 255, 255);
  open_path(app, path, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  run_app_action(app, make_action<T::VectorGraphicLayer>());
  LoadedDocument& doc = app.live->content;
  const VectorNodeList art{make_vector_node(test::filled_rectangle(1, 10, 10, 60, 40, {255, 0, 0, 255}))};
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, art, app.store, doc.width, doc.height));
  doc.next_object_id = 2;  // as a loaded document counts past its objects
  const std::uint64_t layer_id = doc.layers_state.layers[1].id;
  const auto nodes = [&]() -> const VectorNodeList& { return app.live->content.layers_state.layers[1].graphic->nodes; };
  const auto box = [&] { return find_node_bounds(nodes(), 1, kIdentityTransform).value_or(BoundsRect{}); };
  const auto steps = [&] { return doc.undo_history->undo.size(); };
  // What the layer shows: each node's id and bounds.
  const auto art_now = [&] {
    std::vector<std::pair<std::uint64_t, BoundsRect>> out;
    for (const VectorNodeRef& n : nodes()) out.emplace_back(n->id(), node_bounds(*n, kIdentityTransform).value_or(BoundsRect{}));
    return out;
  };
  if (!app.vector_tools) app.vector_tools = std::make_shared<VectorToolsState>();
  VectorToolsState& st = *app.vector_tools;
  using Drag = VectorToolsState::Drag;
  const auto drag = [&](VectorPoint offset, std::optional<VectorTransform> transform) {
    Drag d;
    d.layer_id = layer_id;
    d.before = nodes();
    d.ids = {1};
    d.moved_once = true;
    d.offset = offset;
    d.transform = transform;
    return d;
  };

  struct Case {
    const char* name;
    std::function<void()> begin;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"Selection move", [&] { st.drag = drag({10, 5}, std::nullopt); },
       [&] {
         EXPECT_EQ(box()[0], 20.0f);
         EXPECT_EQ(box()[1], 15.0f);
       }},
      {"Scale about the origin", [&] {
         st.drag = drag({}, VectorTransform{2, 0, 0, 2, 0, 0});
         st.pivot.state = VectorToolsState::Pivot::State::Transforming;
         st.pivot.press = {60, 40};
         st.pivot.current = {120, 80};
       },
       [&] {
         EXPECT_EQ(box()[2], 120.0f);
         EXPECT_EQ(st.pivot.state, VectorToolsState::Pivot::State::Idle);
       }},
      {"Rectangle drawn", [&] { st.shape = VectorToolsState::ShapeDrag{tool::kGraphicRectangle, {100, 100}, {150, 140}}; },
       [&] {
         ASSERT_EQ(nodes().size(), 2u);
         EXPECT_EQ(find_node_bounds(nodes(), nodes()[1]->id(), kIdentityTransform).value_or(BoundsRect{})[2], 150.0f);
       }},
      {"Knife across the rectangle", [&] {
         st.gesture = VectorToolsState::Gesture{tool::kKnife, {{35, 0}, {35, 20}, {35, 50}}};
       },
       [&] { EXPECT_EQ(nodes().size(), 2u) << "cut in two"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = art_now();
    const std::size_t at = steps();
    select_objects_on_layer(app, layer_id, {1}, {});
    c.begin();
    run_app_action(app, make_action<T::Undo>());
    EXPECT_EQ(art_now(), before) << "Undo drops the gesture";
    EXPECT_EQ(steps(), at) << "and steps no history";

    select_objects_on_layer(app, layer_id, {1}, {});
    c.begin();
    EXPECT_TRUE(commit_all_sessions(app));
    EXPECT_FALSE(st.drag || st.shape || st.gesture) << "nothing left pending";
    c.check();
    EXPECT_EQ(steps(), at + 1) << "one undo step";
    run_app_action(app, make_action<T::Undo>());
    EXPECT_EQ(art_now(), before) << "Undo takes it back";
  }

  // A Rotate press that has not left the click's reach places the pivot where it landed and
  // steps nothing; a press on the pivot keeps the pivot where the pointer has taken it.
  using PivotState = VectorToolsState::Pivot::State;
  for (const PivotState state : {PivotState::Transforming, PivotState::Moving}) {
    SCOPED_TRACE(int(state));
    select_objects_on_layer(app, layer_id, {1}, {});
    const auto before = art_now();
    const std::size_t at = steps();
    if (state == PivotState::Transforming) st.drag = drag({}, VectorTransform{1, 0, 0, 1, 0.5f, 0});
    st.pivot.ids = {1};
    st.pivot.point = {35, 25};
    st.pivot.press = {20, 20};
    st.pivot.current = {21.5f, 20};
    st.pivot.state = state;
    commit_all_sessions(app);
    EXPECT_EQ(st.pivot.state, PivotState::Idle);
    EXPECT_EQ(st.pivot.point, (state == PivotState::Transforming ? VectorPoint{20, 20} : VectorPoint{35, 25}));
    EXPECT_FALSE(st.drag);
    EXPECT_EQ(art_now(), before);
    EXPECT_EQ(steps(), at);
  }

  // The Object Lasso's polygon selects what it encloses.
  select_objects_on_layer(app, layer_id, {}, {});
  st.gesture = VectorToolsState::Gesture{tool::kGraphicLasso, {{0, 0}, {90, 0}, {90, 60}, {0, 60}}};
  EXPECT_TRUE(commit_all_sessions(app));
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{1}));
  EXPECT_FALSE(commit_all_sessions(app)) << "nothing is pending now";
}

}  // namespace
}  // namespace quoril
