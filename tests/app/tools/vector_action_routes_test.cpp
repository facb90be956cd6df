// The vector actions that other names of the same switch once stood in for, run through the
// App's dispatcher: the rotate pivot back at the selection's centre, a numeric field's scrub
// and its end as one step, the Pencil's and the brushes' switches, a clipping group's members
// selected, and the export sets' Cancel with nothing running. A Width drag still held when the
// document is switched lands on its own document as one step (a Book page switch drops it).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/documents/document_tabs.h"
#include "app/live_document.h"
#include "app/panels/workspace_host.h"
#include "ui/tools/vector_tool_options.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/tool_host.h"
#include "app/tools/vector_tools_state.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_history.h"
#include "tools/vector/width_drag.h"
#include "ui/tools/tool_settings.h"
#include "vector/geometry/node_bounds.h"
#include "vector/selection_edits.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"
#include "app/workspace_state.h"

namespace quoril {
namespace {

using T = ActionTag;

struct VectorActionRoutes : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-vector-routes"};
  std::uint64_t layer_id = 0;

  void SetUp() override {
    const auto path = folder.path / "art.quoril";
    test::write_solid_document(path, 200, 160, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
    run_app_action(app, make_action<T::VectorGraphicLayer>());
    VectorGroup clip;
    clip.id = 20;
    clip.clip = true;
    clip.children = {make_vector_node(test::filled_rectangle(21, 100, 100, 140, 140, {0, 0, 255, 255})),
                     make_vector_node(test::filled_rectangle(22, 110, 110, 130, 130, {0, 255, 0, 255}))};
    VectorGroup plain;
    plain.id = 30;
    plain.children = {make_vector_node(test::filled_rectangle(31, 150, 10, 170, 30, {0, 0, 0, 255}))};
    LoadedDocument& doc = app.live->content;
    const VectorNodeList art{make_vector_node(test::filled_rectangle(1, 10, 10, 60, 40, {255, 0, 0, 255})),
                             make_vector_node(std::move(clip)), make_vector_node(std::move(plain))};
    ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, art, app.store, doc.width, doc.height));
    doc.next_object_id = 40;
    layer_id = doc.layers_state.layers[1].id;
    (void)app_tool_settings(app);  // the tool host routes its switches when first asked
  }
  const VectorNodeList& nodes() { return app.live->content.layers_state.layers[1].graphic->nodes; }
  BoundsRect box(std::uint64_t id) { return find_node_bounds(nodes(), id, kIdentityTransform).value_or(BoundsRect{}); }
  std::size_t steps() { return app.live->content.undo_history->undo.size(); }
  VectorToolsState& tools() { return vector_tools_state(app); }
};

TEST_F(VectorActionRoutes, EachActionHasItsRouteAndRefusesNothingWithoutWork) {
  for (const T tag : {T::BeginTextEdit, T::CancelExportSets, T::CenterReference, T::FinishObjectEdit,
                      T::PreviewTransformField, T::SelectClipGroupContents, T::SetPaintTransparently,
                      T::SetPencilFidelity, T::SetPencilFill, T::SetPencilReshape, T::SetTextContent})
    EXPECT_TRUE(app_action_routed(app, tag)) << action_name(tag);
  // With nothing to stop, end or edit, each is quiet: no status, no notice, no step.
  const std::size_t at = steps();
  for (AppAction action : {make_action<T::CancelExportSets>(), make_action<T::FinishObjectEdit>(),
                           make_action<T::SetTextContent>(std::string("x")),
                           make_action<T::BeginTextEdit>(payload::U64x2{1, 0})}) {
    SCOPED_TRACE(action_name(action.tag));
    run_app_action(app, std::move(action));
    EXPECT_FALSE(take_dispatch_status(app));
    EXPECT_FALSE(app.notice);
  }
  EXPECT_EQ(steps(), at);
  EXPECT_FALSE(app.text_edit) << "a rectangle is no text to edit";
}

// A click of the Rotate tool placed the pivot; Center Reference takes it back to the middle of
// the selection's box, and with nothing selected the pivot belongs to nothing.
TEST_F(VectorActionRoutes, CenterReferencePutsThePivotBackAtTheSelectionsCentre) {
  select_objects_on_layer(app, layer_id, {1});
  tools().pivot.ids = {1};
  tools().pivot.point = {3, 4};
  run_app_action(app, make_action<T::CenterReference>());
  EXPECT_EQ(tools().pivot.ids, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(tools().pivot.point, (VectorPoint{35, 25}));

  select_objects_on_layer(app, layer_id, {});
  run_app_action(app, make_action<T::CenterReference>());
  EXPECT_TRUE(tools().pivot.ids.empty());
}

// A scrubbed Rotate field previews without touching the layer; its end lands as one step that
// Undo takes back. A field the scrub does not drive starts nothing.
TEST_F(VectorActionRoutes, AScrubbedFieldPreviewsAndItsEndIsOneStep) {
  select_objects_on_layer(app, layer_id, {1});
  const std::size_t at = steps();
  run_app_action(app, make_action<T::PreviewTransformField>(payload::U32F32{0, 90.0f}));
  EXPECT_FALSE(tools().drag) << "X is typed, not scrubbed";
  run_app_action(app, make_action<T::PreviewTransformField>(payload::U32F32{4, 45.0f}));
  run_app_action(app, make_action<T::PreviewTransformField>(payload::U32F32{4, 90.0f}));
  ASSERT_TRUE(tools().drag);
  EXPECT_EQ(box(1)[2], 60.0f) << "the layer is untouched while scrubbing";
  EXPECT_EQ(steps(), at);
  run_app_action(app, make_action<T::FinishObjectEdit>());
  EXPECT_FALSE(tools().drag);
  const BoundsRect b = box(1);
  EXPECT_NEAR(b[2] - b[0], 30.0f, 0.01f) << "a quarter turn swaps the sides";
  EXPECT_NEAR(b[3] - b[1], 50.0f, 0.01f);
  EXPECT_EQ(steps(), at + 1);
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(box(1)[2], 60.0f);
}

TEST_F(VectorActionRoutes, ThePencilAndBrushSwitchesReachTheirOptions) {
  struct Case {
    AppAction action;
    std::function<bool()> holds;
  };
  const Case cases[] = {
      {make_action<T::SetPencilFill>(std::uint8_t{1}), [&] { return app_vector_tool_bar_state(app).fill_new_pencil_strokes; }},
      {make_action<T::SetPencilFill>(std::uint8_t{0}), [&] { return !app_vector_tool_bar_state(app).fill_new_pencil_strokes; }},
      {make_action<T::SetPencilReshape>(std::uint8_t{1}), [&] { return app_vector_tool_bar_state(app).reshape_selected_paths; }},
      {make_action<T::SetPaintTransparently>(std::uint8_t{1}), [&] { return app_tool_settings(app).erase_mode; }},
      {make_action<T::SetPaintTransparently>(std::uint8_t{0}), [&] { return !app_tool_settings(app).erase_mode; }},
      {make_action<T::SetPencilFidelity>(50.0f), [&] { return tools().pencil_fidelity == 20.0f; }},
      {make_action<T::SetPencilFidelity>(-3.0f), [&] { return tools().pencil_fidelity == 0.0f; }},
      {make_action<T::SetPencilFidelity>(6.5f), [&] { return tools().pencil_fidelity == 6.5f; }},
      {make_action<T::SetPencilFidelity>(std::numeric_limits<float>::quiet_NaN()),
       [&] { return tools().pencil_fidelity == 2.0f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(action_name(c.action.tag));
    run_app_action(app, AppAction(c.action));
    EXPECT_TRUE(c.holds());
  }
}

// The clipping group's members become the selection on its layer; a group that does not clip,
// a locked one and an unknown id leave the selection alone.
TEST_F(VectorActionRoutes, AClippingGroupsMembersBecomeTheSelection) {
  select_objects_on_layer(app, layer_id, {1});
  run_app_action(app, make_action<T::SelectClipGroupContents>(std::uint64_t{20}));
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{21, 22}));
  EXPECT_EQ(object_selection(app).layer, layer_id);

  select_objects_on_layer(app, layer_id, {1});
  for (const std::uint64_t id : {30u, 21u, 999u}) {
    run_app_action(app, make_action<T::SelectClipGroupContents>(std::uint64_t{id}));
    EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{1})) << id;
  }
  app.live->content.layers_state.layers[1].locked = true;
  run_app_action(app, make_action<T::SelectClipGroupContents>(std::uint64_t{20}));
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{1})) << "a locked layer is out of reach";
}

// The switch settles pending edits before the document leaves: the drag is applied where it
// had got to, on the layer it began on, and Undo there takes it back.
TEST_F(VectorActionRoutes, AWidthDragHeldAcrossATabSwitchLandsOnItsOwnDocument) {
  LoadedDocument& doc = app.live->content;
  VectorObject line = test::filled_rectangle(2, 20, 80, 180, 90, {0, 0, 0, 255});
  SubPath open_line;
  open_line.anchors = {Anchor{{20, 80}, {20, 80}, {20, 80}}, Anchor{{180, 80}, {180, 80}, {180, 80}}};
  line.subpaths = {open_line};
  line.appearance.rows = {default_stroke_row(SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f})};
  line.appearance.rows[0].width = 4.0f;
  VectorNodeList art = nodes();
  art.push_back(make_vector_node(line));
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, art, app.store, doc.width, doc.height));
  select_objects_on_layer(app, layer_id, {2});
  const auto spot = pick_width_spot(line, kIdentityTransform, {100, 81}, 8.0f);
  ASSERT_TRUE(spot);
  tools().width = VectorToolsState::WidthDrag{layer_id, nodes(), *spot, *editable_stroke_row(line), {100, 81}, {100, 95}, true};
  const std::size_t at = steps();
  const auto widths = [&] {
    const VectorObject* o = find_object_by_id(nodes(), 2);
    return o && o->appearance.rows[0].width_profile ? o->appearance.rows[0].width_profile->size() : std::size_t{0};
  };

  const auto other = folder.path / "other.quoril";
  test::write_solid_document(other, 64, 48, 0, 0, 0);
  open_path(app, other, OpenedBy::Command);
  ASSERT_EQ(app.tabs.size(), 2u);
  EXPECT_FALSE(tools().width) << "nothing is left pending for the other document";
  activate_document_tab(app, 0);
  ASSERT_EQ(app.live->content.width, 200u);
  EXPECT_GE(widths(), 1u) << "the drag was applied where it had got to";
  EXPECT_EQ(steps(), at + 1) << "as one step";
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(widths(), 0u);
}

}  // namespace
}  // namespace quoril
