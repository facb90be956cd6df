// Lifting one object out of its layer for a drag's preview, on an App with the headless GPU:
// a top-level object leaves the layer (and its pixels) until the gesture is dropped, which
// brings both back; everything else is refused with the layer left exactly as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <span>
#include <thread>
#include <tuple>

#include "app/tools/canvas_tool_input.h"
#include "app/app_fixture.h"
#include "app/canvas/canvas_paint.h"
#include "app/canvas/canvas_view_input.h"
#include "app/commands/app_commands.h"
#include "app/dialogs/dialogs_host.h"
#include "ui/dialogs/shape_size_dialog.h"
#include "app/documents/document_open.h"
#include "app/documents/document_save.h"
#include "app/app_gpu.h"
#include "app/frame/frame.h"
#include "app/live_document.h"
#include "app/panels/layers_panel_host.h"
#include "app/panels/vector_panel_state.h"
#include "app/panels/vector_panels_host.h"
#include "app/panels/workspace_host.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/view_mapping.h"
#include "app/tools/vector_mask_points.h"
#include "app/tools/lifted_object.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/pending_sessions.h"
#include "app/tools/text_objects_host.h"
#include "app/tools/tool_host.h"
#include "app/tools/vector_tools_host.h"
#include "app/tools/vector_tools_state.h"
#include "app/tools/vector_select_pointer.h"
#include "canvas/cpu/stroke_merge.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "common/process_values.h"
#include "tiles/tile_store.h"
#include "document/canvas_raster.h"
#include "edit/undo_history.h"
#include "ui/commands/catalogue.h"
#include "ui/layers/layers_panel.h"
#include "ui/tools/vector_tool_options.h"
#include "ui/vector/object_properties_summary.h"
#include "vector/appearance_stack.h"
#include "vector/geometry/node_bounds.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"
#include "vector/vector_mask.h"
#include "tools/vector/selection_outlines.h"
#include "document/layer_tree.h"
#include "platform_gpu/headless_device.h"
#include "document_commands/mask_commands.h"
#include "app/workspace_state.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

// Group 10 holds object 1; objects 3 and 4 stand beside it at the top level.
VectorNodeList lift_fixture_nodes() {
  VectorGroup group;
  group.id = 10;
  group.children = {make_vector_node(test::filled_rectangle(1, 10, 10, 60, 60, {255, 0, 0, 255}))};
  return {make_vector_node(std::move(group)),
          make_vector_node(test::filled_rectangle(3, 100, 20, 200, 90, {0, 0, 255, 255})),
          make_vector_node(test::filled_rectangle(4, 150, 150, 220, 220, {0, 160, 0, 255}))};
}

struct VectorLiftHost : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-vector-lift"};

  void SetUp() override {
    if (!test::attach_headless_gpu(app, 256, 256)) GTEST_SKIP() << "no headless GPU";
    const auto path = folder.path / "lift.quoril";
    test::write_solid_document(path, 256, 256, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
    app.canvas = make_canvas_view_input(app);  // which lends the stroke texture
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    LoadedDocument& doc = app.live->content;
    ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, lift_fixture_nodes(), app.store,
                                      doc.width, doc.height));
  }
  Layer& layer() { return app.live->content.layers_state.layers[1]; }
  std::vector<std::uint8_t> pixels() {
    auto read = read_grid_pixels(app.store, layer().tiles, 256, 256);
    EXPECT_TRUE(read.has_value());
    return read.value_or(std::vector<std::uint8_t>{});
  }
  std::uint8_t alpha_at(const std::vector<std::uint8_t>& p, int x, int y) { return p[(std::size_t(y) * 256 + x) * 4 + 3]; }
  // One case of what the read-out record holds: the tool, the selection, the state a gesture
  // holds, and what the record must show. Each case starts from no gesture.
  struct HudRow {
    const char* what;
    ToolId tool;
    std::vector<std::uint64_t> selected;
    std::function<void()> hold;
    std::function<void(const std::optional<CanvasHud>&)> check;
  };
  void check_hud_rows(std::span<const HudRow> rows) {
    VectorToolsState& st = vector_tools_state(app);
    for (const HudRow& row : rows) {
      SCOPED_TRACE(row.what);
      run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{row.tool}));
      select_objects_on_layer(app, layer().id, row.selected, {});
      row.hold();
      row.check(build_vector_hud(app));
      (void)cancel_vector_gestures(app);
      st.gesture.reset();
      st.curvature.reset();
      st.drag.reset();
      st.shape.reset();
      st.marquee.reset();
      st.last_snap.reset();
      app.shift = false;
    }
  }
  // The Objects list's rows under the layer, in order, each as (id, depth, selected).
  std::vector<std::tuple<std::uint64_t, std::uint32_t, bool>> listed_rows() {
    std::vector<std::tuple<std::uint64_t, std::uint32_t, bool>> out;
    for (const ObjectTreeRow& r : build_object_properties_summary(app).tree)
      if (!r.layer && r.layer_id == layer().id) out.emplace_back(r.id, r.depth, r.selected);
    return out;
  }
};

TEST_F(VectorLiftHost, ATopLevelObjectLeavesItsLayerUntilTheGestureIsDropped) {
  const VectorNodeList before = layer().graphic->nodes;
  const std::vector<std::uint8_t> shown = pixels();
  ASSERT_NE(alpha_at(shown, 150, 50), 0);
  select_objects_on_layer(app, layer().id, {3}, {});
  const auto listed = listed_rows();
  ASSERT_EQ(listed.size(), 4u);
  ASSERT_TRUE(begin_live_object_edit(app));
  ASSERT_EQ(layer().graphic->nodes.size(), 2u);
  EXPECT_EQ(layer().graphic->nodes[0], before[0]);
  EXPECT_EQ(layer().graphic->nodes[1], before[2]) << "the later node moves up one place";
  ASSERT_TRUE(land_vector_redraw(app)) << "the layer's tiles without the object were drawn at the lift";
  const std::vector<std::uint8_t> lifted = pixels();
  EXPECT_EQ(alpha_at(lifted, 150, 50), 0) << "the lifted object's pixels stayed in the layer";
  EXPECT_NE(alpha_at(lifted, 180, 180), 0) << "the object beside it went too";
  // The panels keep listing, counting and selecting it at its place while it is lifted.
  EXPECT_EQ(listed_rows(), listed);
  EXPECT_EQ(build_object_properties_summary(app).selected_objects, 1u);
  EXPECT_EQ(layer_object_rows(app).object_count(layer().id), 3u);
  (void)cancel_vector_gestures(app);
  EXPECT_EQ(listed_rows(), listed);
  EXPECT_EQ(layer_object_rows(app).object_count(layer().id), 3u);
  EXPECT_EQ(layer().graphic->nodes, before) << "dropping the gesture puts the object back at its place";
  EXPECT_EQ(pixels(), shown);
  EXPECT_FALSE(app.vector_tools->lifted);
}

TEST_F(VectorLiftHost, AMoveOfTheLiftedObjectKeepsTheObjectsListBuiltOnce) {
  // The installed fonts arrive after start-up and rightly build the list again (its rows'
  // words and sizes change); on a loaded machine they could land between the steps below.
  (void)test::fonts_arrived(app);
  select_objects_on_layer(app, layer().id, {3}, {});
  const auto listed = listed_rows();
  ASSERT_TRUE(begin_live_object_edit(app));
  VectorToolsState& st = vector_tools_state(app);
  st.drag.emplace();
  st.drag->ids = {3};
  const std::shared_ptr<const ObjectPropertiesSummary> kept = document_object_summary(app);
  // Each pointer step carries the object further; the list of thousands of rows a large
  // document holds must not be built again for it.
  for (float dx : {3.0f, 10.0f, 40.5f}) {
    st.drag->offset = {dx, -dx};
    EXPECT_EQ(document_object_summary(app), kept) << "built again at a step of " << dx;
    EXPECT_EQ(listed_rows(), listed);
  }
  // What the list does show still follows: the selection emptied while the object is held.
  select_objects_on_layer(app, layer().id, {}, {});
  EXPECT_NE(document_object_summary(app), kept);
  (void)cancel_vector_gestures(app);
}

TEST_F(VectorLiftHost, AnEditUnderTheLiftKeepsTheLiftedObject) {
  select_objects_on_layer(app, layer().id, {3}, {});
  ASSERT_TRUE(begin_live_object_edit(app));
  // The layer shrinks to the group alone under the drag: the object goes back at the end.
  LoadedDocument& doc = app.live->content;
  const VectorNodeRef group = layer().graphic->nodes[0];
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, {group}, app.store, doc.width, doc.height));
  (void)cancel_vector_gestures(app);
  ASSERT_EQ(layer().graphic->nodes.size(), 2u);
  EXPECT_EQ(layer().graphic->nodes[0], group);
  EXPECT_EQ(layer().graphic->nodes[1]->id(), 3u);
  EXPECT_NE(alpha_at(pixels(), 150, 50), 0) << "the object came back without its pixels";
}

TEST_F(VectorLiftHost, RefusalsLeaveTheLayerAsItWas) {
  const VectorNodeList before = layer().graphic->nodes;
  const std::vector<std::uint8_t> shown = pixels();
  struct Case {
    const char* what;
    std::vector<std::uint64_t> selected;
    std::size_t active_layer = 1;
  };
  const Case cases[] = {
      {"nothing selected", {}},
      {"an object inside a group", {1}},
      {"an id the layer does not hold", {99}},
      {"the active layer holds no artwork", {3}, 0},
  };
  for (const Case& c : cases) {
    select_objects_on_layer(app, layer().id, c.selected, {});
    app.live->content.layers_state.active_layer = c.active_layer;
    EXPECT_FALSE(begin_live_object_edit(app)) << c.what;
    app.live->content.layers_state.active_layer = 1;
    EXPECT_EQ(layer().graphic->nodes, before) << c.what;
    EXPECT_EQ(pixels(), shown) << c.what;
  }
  // A tile store that has faulted lifts nothing either.
  select_objects_on_layer(app, layer().id, {3}, {});
  record_tile_fault(*app.store, GpuTileError::device_abandoned());
  EXPECT_FALSE(begin_live_object_edit(app)) << "after a tile fault";
  EXPECT_EQ(layer().graphic->nodes, before);
}

// A held move of an object or of a group over the top of the stack is drawn once into a
// picture of its own, which the screen carries by the move: a later step draws nothing, the
// picture shows what drawing the object there shows, and a drag that scales draws it again.
// The release lands the move as one step whose layer is what a full redraw gives; the undo
// takes it back.
TEST_F(VectorLiftHost, AMovedObjectOrGroupIsOnePictureTheScreenCarries) {
  app.live->view.zoom /= vector_pixel_scale(app);  // a window pixel per canvas pixel
  run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicSelect}));
  const VectorNodeList before = layer().graphic->nodes;
  const std::vector<std::uint8_t> shown = pixels();
  const auto to_window = vector_canvas_to_window(app);
  ASSERT_TRUE(to_window);
  const struct {
    const char* what;
    std::uint64_t id;
    VectorPoint press;
  } rows[] = {{"the group", 10, {35, 35}}, {"an object", 3, {150, 55}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::size_t steps = app.live->content.undo_history->undo.size();
    const auto pointer = [&](std::uint8_t phase, float dx, float dy) {
      const VectorPoint at = apply_transform(*to_window, {row.press[0] + dx, row.press[1] + dy});
      CanvasPointerEvent e;
      e.x = at[0], e.y = at[1], e.phase = phase;
      (void)vector_tool_event(app, tool::kGraphicSelect, e);
      // As a frame: the tiles the lift left, then the object where the drag has it.
      ASSERT_TRUE(composite_canvas(*app.gpu->compositor, app.live->content.layers_state, CompositeInputs{}).has_value());
      ASSERT_TRUE(composite_lifted_object(app, CompositeInputs{}));
    };
    pointer(kPointerDown, 0, 0);
    pointer(kPointerMoved, 12, 7);
    ASSERT_TRUE(app.vector_tools->lifted) << "the move lifted nothing";
    EXPECT_FALSE(find_node_by_id(layer().graphic->nodes, row.id)) << "it stayed in the layer";
    EXPECT_EQ(build_vector_panel_state(app).corner_count, 4u) << "the panels lost the held rectangle's corners";
    const auto first = lifted_screen_picture(app);
    ASSERT_TRUE(first);
    const VectorPoint first_offset = app.vector_tools->drag->offset;
    pointer(kPointerMoved, 30, 9);
    const auto moved = lifted_screen_picture(app);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->view, first->view) << "the next step drew the object again";
    const VectorPoint offset = app.vector_tools->drag->offset;
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_NEAR(moved->area[i], first->area[i] + offset[i % 2] - first_offset[i % 2], 1e-3) << "corner value " << i;

    // The outlines a move draws come from where the press found them, carried by the move:
    // the same as flattening the moved paths again (which a drag that transforms does).
    VectorToolsState::Drag& drag = *app.vector_tools->drag;
    const std::vector<HudPolyline> carried = build_vector_drag_preview(app, *to_window);
    drag.transform = VectorTransform{1, 0, 0, 1, offset[0], offset[1]};
    const std::vector<HudPolyline> flattened = build_vector_drag_preview(app, *to_window);
    drag.transform.reset();
    ASSERT_EQ(carried.size(), flattened.size());
    ASSERT_FALSE(carried.empty());
    for (std::size_t i = 0; i < carried.size(); ++i) {
      ASSERT_EQ(carried[i].points.size(), flattened[i].points.size());
      for (std::size_t k = 0; k < carried[i].points.size(); ++k)
        for (std::size_t c = 0; c < 2; ++c) EXPECT_NEAR(carried[i].points[k][c], flattened[i].points[k][c], 0.01f);
    }

    // The picture where the screen lays it against the object drawn there.
    std::vector<std::uint8_t> expected(256 * 256 * 4, 0);
    const VectorNodeRef node = *std::find_if(before.begin(), before.end(), [&](const VectorNodeRef& n) { return n->id() == row.id; });
    ASSERT_TRUE(draw_lifted_picture(node, {1, 0, 0, 1, offset[0], offset[1]}, 1.0f, {}, expected, 256, 256));
    const std::shared_ptr<gpu::Texture>& texture = moved->view->texture();
    const std::uint32_t tw = texture->width(), th = texture->height();
    const std::vector<std::uint8_t> picture = testing::read_texture(*app.device, texture, 0, 0, tw, th);
    const auto x0 = std::uint32_t(std::lround(moved->area[0])), y0 = std::uint32_t(std::lround(moved->area[1]));
    const auto u0 = std::uint32_t(std::lround(moved->texels[0] * float(tw)));
    const auto v0 = std::uint32_t(std::lround(moved->texels[1] * float(th)));
    int worst = 0;
    std::size_t inked = 0;
    for (std::uint32_t y = y0; y < std::uint32_t(std::lround(moved->area[3])); ++y)
      for (std::uint32_t x = x0; x < std::uint32_t(std::lround(moved->area[2])); ++x)
        for (std::uint32_t c = 0; c < 4; ++c) {
          const int want = expected[(std::size_t(y) * 256 + x) * 4 + c];
          const int got = picture[(std::size_t(y - y0 + v0) * tw + (x - x0 + u0)) * 4 + c];
          worst = std::max(worst, std::abs(want - got));
          inked += c == 3 && want != 0;
        }
    EXPECT_LE(worst, 2);
    EXPECT_GT(inked, 1000u) << "the object drew nothing to compare";

    // A drag that scales is drawn each step, into the stroke texture.
    const std::optional<VectorTransform> was = std::exchange(app.vector_tools->drag->transform, VectorTransform{1.5f, 0, 0, 1.5f, 0, 0});
    ASSERT_TRUE(composite_lifted_object(app, CompositeInputs{}));
    const auto scaled = lifted_screen_picture(app);
    ASSERT_TRUE(scaled);
    EXPECT_NE(scaled->view, first->view);
    app.vector_tools->drag->transform = was;

    pointer(kPointerUp, 30, 9);
    EXPECT_FALSE(app.vector_tools->lifted);
    ASSERT_EQ(app.live->content.undo_history->undo.size(), steps + 1);
    EXPECT_TRUE(find_node_by_id(layer().graphic->nodes, row.id));
    EXPECT_NEAR(find_node_bounds(layer().graphic->nodes, row.id, kIdentityTransform)->at(0),
                find_node_bounds(before, row.id, kIdentityTransform)->at(0) + offset[0], 1e-3);
    Layer redrawn;
    redrawn.tiles.assign(layer().tiles.size(), nullptr);
    redrawn.graphic = std::make_shared<GraphicContent>(GraphicContent{layer().graphic->nodes});
    render_vector_layer_tiles(redrawn, app.store, 256, 256, std::nullopt);
    const auto full = read_grid_pixels(app.store, redrawn.tiles, 256, 256);
    ASSERT_TRUE(full);
    EXPECT_EQ(pixels(), *full) << "the landed move differs from a full redraw";
    EXPECT_NE(pixels(), shown);
    // The file holds it where it landed.
    test::save_current_and_wait(app);
    test::FakeApp reader;
    open_path(reader.app, folder.path / "lift.quoril", OpenedBy::Command);
    ASSERT_TRUE(reader.app.live);
    const auto& saved = reader.app.live->content.layers_state.layers;
    ASSERT_GT(saved.size(), 1u);
    ASSERT_TRUE(saved[1].graphic);
    const auto saved_box = find_node_bounds(saved[1].graphic->nodes, row.id, kIdentityTransform);
    ASSERT_TRUE(saved_box);
    EXPECT_NEAR((*saved_box)[0], find_node_bounds(before, row.id, kIdentityTransform)->at(0) + offset[0], 1e-3);
    run_app_action(app, make_action<ActionTag::Undo>());
    EXPECT_EQ(layer().graphic->nodes, before);
    EXPECT_EQ(pixels(), shown);
  }
}

// A move the screen carries as a picture of its own draws nothing into the canvas-sized
// stroke textures, so its lift makes none (on a large canvas, making them cost a session's
// first drag a long frame); a drag that scales draws into them and makes them then. The
// release and the undo of either are as before.
TEST_F(VectorLiftHost, AMoveMakesNoStrokeTexturesADragThatScalesMakesThem) {
  app.live->view.zoom /= vector_pixel_scale(app);  // a window pixel per canvas pixel
  run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicSelect}));
  CanvasPaintInput* paint = canvas_paint_input_of(app);
  ASSERT_TRUE(paint);
  const auto made = [&] { return paint->paint().texture.texture != nullptr; };
  ASSERT_FALSE(made()) << "the fixture made them before the drag";
  const VectorNodeList before = layer().graphic->nodes;
  const std::vector<std::uint8_t> shown = pixels();
  VectorPoint press{35, 35};
  const auto step = [&](std::uint8_t phase, float dx, float dy) {
    test::selection_pointer(app, phase, press[0] + dx, press[1] + dy);
    ASSERT_TRUE(composite_canvas(*app.gpu->compositor, app.live->content.layers_state, CompositeInputs{}).has_value());
    ASSERT_TRUE(composite_lifted_object(app, CompositeInputs{}));
  };
  const std::size_t steps = app.live->content.undo_history->undo.size();
  step(kPointerDown, 0, 0);
  step(kPointerMoved, 12, 7);
  step(kPointerMoved, 20, 9);
  ASSERT_TRUE(app.vector_tools->lifted) << "the move lifted nothing";
  ASSERT_TRUE(lifted_screen_picture(app)) << "the screen shows no picture of the held group";
  EXPECT_FALSE(made()) << "a move made the stroke textures";
  step(kPointerUp, 20, 9);
  ASSERT_EQ(app.live->content.undo_history->undo.size(), steps + 1);
  EXPECT_NEAR(find_node_bounds(layer().graphic->nodes, 10, kIdentityTransform)->at(0),
              find_node_bounds(before, 10, kIdentityTransform)->at(0) + 20, 0.5);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(layer().graphic->nodes, before);
  EXPECT_EQ(pixels(), shown);
  EXPECT_FALSE(made());

  press = {45, 45};  // not a double click on the group, which would enter it
  step(kPointerDown, 0, 0);
  step(kPointerMoved, 12, 7);
  ASSERT_TRUE(app.vector_tools->lifted);
  app.vector_tools->drag->transform = VectorTransform{1.5f, 0, 0, 1.5f, 0, 0};
  ASSERT_TRUE(composite_lifted_object(app, CompositeInputs{}));
  EXPECT_TRUE(made()) << "a drag that scales drew nowhere";
  const auto scaled = lifted_screen_picture(app);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->view, paint->paint().texture.view) << "the scaled group is not the stroke texture's";
  app.vector_tools->drag->transform.reset();
  (void)cancel_vector_gestures(app);
  EXPECT_FALSE(app.vector_tools->lifted);
  EXPECT_EQ(layer().graphic->nodes, before);
  EXPECT_EQ(app.live->content.undo_history->undo.size(), steps);
}

// A save, a tool switch or leaving a Book page while a move holds its object lifted ends the move unapplied: the
// object is back at its place with its pixels, the history has no step for it, and the file
// holds the object where it was.
TEST_F(VectorLiftHost, ASaveOrAToolSwitchPutsTheLiftedObjectBack) {
  (void)app_tool_settings(app);  // the tool strip, which the tool switches go through
  const VectorNodeList before = layer().graphic->nodes;
  const std::vector<std::uint8_t> shown = pixels();
  const auto saved_box_of_3 = [&] {
    test::FakeApp reader;
    open_path(reader.app, folder.path / "lift.quoril", OpenedBy::Command);
    EXPECT_TRUE(reader.app.live);
    if (!reader.app.live) return BoundsRect{};
    const auto& layers = reader.app.live->content.layers_state.layers;
    EXPECT_GT(layers.size(), 1u);
    if (layers.size() < 2 || !layers[1].graphic) return BoundsRect{};
    return find_node_bounds(layers[1].graphic->nodes, 3, kIdentityTransform).value_or(BoundsRect{});
  };
  const auto save = [&] { test::save_current_and_wait(app); };
  struct Row {
    const char* what;
    std::function<void()> end;
  };
  const Row rows[] = {
      {"a tool switch", [&] { run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicRectangle})); }},
      {"a save", save},
      {"leaving a Book page", [&] { commit_sessions_for_page_switch(app); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicSelect}));
    select_objects_on_layer(app, layer().id, {3}, {});
    const std::size_t steps = app.live->content.undo_history->undo.size();
    VectorToolsState::Drag& d = vector_tools_state(app).drag.emplace();
    d.layer_id = layer().id;
    d.before = before;
    d.ids = {3};
    d.moved_once = true;
    d.offset = {30, 40};
    ASSERT_TRUE(begin_live_object_edit(app));
    ASSERT_EQ(layer().graphic->nodes.size(), 2u);
    row.end();
    EXPECT_FALSE(app.vector_tools->drag);
    EXPECT_FALSE(app.vector_tools->lifted);
    EXPECT_EQ(layer().graphic->nodes, before) << "the object is not back at its place";
    EXPECT_EQ(pixels(), shown);
    EXPECT_EQ(app.live->content.undo_history->undo.size(), steps) << "the put-back left an undo step";
  }
  EXPECT_EQ(saved_box_of_3(), (BoundsRect{100, 20, 200, 90})) << "the file holds the object moved";
}

// The canvas read-out record, filled from the tools' state for one frame: each row sets the
// tool and its state and checks the record's lists, in window points.
TEST_F(VectorLiftHost, TheCanvasHudIsFilledFromTheToolsState) {
  (void)app_tool_settings(app);  // the tool strip, which the tool switches go through
  set_windowless_mode(app, DocumentMode::Vector);
  const auto to_window = vector_canvas_to_window(app);
  ASSERT_TRUE(to_window);
  const auto w = [&](float x, float y, float dx = 0, float dy = 0) {
    const VectorPoint p = apply_transform(*to_window, {x, y});
    return VectorPoint{p[0] + dx, p[1] + dy};
  };
  VectorToolsState& st = vector_tools_state(app);
  struct Row {
    const char* what;
    ToolId tool;
    std::function<void()> hold;
    std::function<void(const std::optional<CanvasHud>&)> check;
  };
  const Row rows[] = {
      {"nothing held", tool::kGraphicSelect, [] {}, [](const auto& hud) { EXPECT_FALSE(hud); }},
      {"a marquee alone", tool::kGraphicSelect, [&] { st.marquee = VectorToolsState::Marquee{{10, 20}, {40, 60}}; },
       [&](const auto& hud) {
         ASSERT_TRUE(hud);
         CanvasHud only;
         only.has_rect = 1;
         only.rect_start = w(10, 20);
         only.rect_end = w(40, 60);
         EXPECT_EQ(*hud, only);
       }},
      {"a rectangle dragged out", tool::kGraphicRectangle,
       [&] { st.shape = VectorToolsState::ShapeDrag{tool::kGraphicRectangle, {10, 10}, {60.4f, 39.5f}}; },
       [&](const auto& hud) {
         ASSERT_TRUE(hud);
         EXPECT_EQ(hud->labels, (std::vector<HudLabel>{{"W 50  H 30", w(60.4f, 39.5f, 14, 14)}}));
         EXPECT_TRUE(hud->polylines.empty()) << "the rectangle itself is the drag's preview";
         EXPECT_TRUE(hud->anchor_marks.empty() && !hud->has_rect && !hud->has_frame);
       }},
      {"the Pen shaping an anchor's handles", tool::kPen,
       [&] {
         PenSession pen;
         pen.anchors = {Anchor{{20, 20}, {20, 20}, {20, 20}}, Anchor{{80, 20}, {70, 10}, {90, 30}}};
         pen.preview = {90, 30};
         pen.pressed = true;
         st.pen = pen;
       },
       [&](const auto& hud) {
         ASSERT_TRUE(hud);
         // The placed path with its pulled handles, then the handles being shaped.
         ASSERT_GE(hud->polylines.size(), 1u);
         EXPECT_EQ(hud->polylines[0].look, HudLook::Preview);
         EXPECT_EQ(hud->polylines[0].points.front(), w(20, 20));
         EXPECT_EQ(hud->polylines.back(), (HudPolyline{{w(70, 10), w(80, 20), w(90, 30)}, 0}));
         const std::vector<VectorPoint> shaped{w(70, 10), w(90, 30)};
         ASSERT_GE(hud->handle_marks.size(), 2u);
         EXPECT_EQ(std::vector<VectorPoint>(hud->handle_marks.end() - 2, hud->handle_marks.end()), shaped);
         EXPECT_EQ(hud->anchor_marks, (std::vector<VectorPoint>{w(20, 20), w(80, 20)}));
         EXPECT_TRUE(hud->labels.empty()) << "no distance while the button is held";
         ASSERT_EQ(hud->hint_labels.size(), 1u);
         EXPECT_NE(hud->hint_labels[0].text.find("14"), std::string::npos) << hud->hint_labels[0].text;
         EXPECT_EQ(hud->hint_labels[0].position, w(90, 30, 14, 14));
       }},
      {"Rotate before a drag", tool::kGraphicRotate, [&] { select_objects_on_layer(app, layer().id, {3}, {}); },
       [&](const auto& hud) {
         ASSERT_TRUE(hud);
         ASSERT_EQ(hud->polylines.size(), 4u) << "the box, circle and the two lines of the cross";
         EXPECT_EQ(hud->polylines[0],
                   (HudPolyline{{w(100, 20), w(200, 20), w(200, 90), w(100, 90), w(100, 20)}, 1}));
         ASSERT_EQ(hud->polylines[1].points.size(), 17u);
         const VectorPoint c = w(150, 55);
         EXPECT_NEAR(hud->polylines[1].points[0][0], c[0] + 6, 1e-3);
         EXPECT_NEAR(hud->polylines[1].points[4][1], c[1] + 6, 1e-3);
         EXPECT_EQ(hud->polylines[2], (HudPolyline{{{c[0] - 3, c[1]}, {c[0] + 3, c[1]}}, 1}));
         EXPECT_TRUE(hud->labels.empty());
       }},
      {"the Width tool hovering a stroke", tool::kGraphicWidth,
       [&] { st.width_hover = WidthSpot{3, {100, 50}, {1, 0}, 0.5f, 10.0f, 1.0f, 0.0f}; },
       [&](const auto& hud) {
         ASSERT_TRUE(hud);
         EXPECT_EQ(hud->polylines, (std::vector<HudPolyline>{{{w(95, 50), w(105, 50)}, 1}}));
         EXPECT_EQ(hud->anchor_marks, (std::vector<VectorPoint>{w(95, 50), w(105, 50)}));
         EXPECT_EQ(hud->marks, (std::vector<HudMark>{{HudMarkKind::WidthPoint, w(100, 50)}}));
         EXPECT_TRUE(hud->handle_marks.empty()) << "the filled rectangles have no width points of their own";
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{row.tool}));
    select_objects_on_layer(app, layer().id, {}, {});
    row.hold();
    const std::optional<CanvasHud> hud = build_vector_hud(app);
    row.check(hud);
    EXPECT_EQ(build_vector_hud(app), hud) << "building the record changed what it reads";
    (void)cancel_vector_gestures(app);
    st.width_hover.reset();
  }
}

// Outside Vector mode the tools show nothing, except Direct Selection over a layer's vector
// mask being edited: its outline, anchors, the point the last press took and the handles a
// press can take (4 screen pixels out and longer). A locked layer shows no mask points.
TEST_F(VectorLiftHost, TheCanvasHudOutsideVectorModeShowsOnlyAVectorMaskBeingEdited) {
  (void)app_tool_settings(app);
  const auto to_window = vector_canvas_to_window(app);
  ASSERT_TRUE(to_window);
  const auto w = [&](float x, float y) { return apply_transform(*to_window, {x, y}); };
  const float zoom = vector_pixel_scale(app);
  VectorToolsState& st = vector_tools_state(app);
  set_windowless_mode(app, DocumentMode::Illustration);
  select_objects_on_layer(app, layer().id, {3}, {});
  for (const ToolId tool : {tool::kGraphicSelect, tool::kDirectSelect, tool::kPen, tool::kGraphicRotate}) {
    run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool}));
    st.marquee = VectorToolsState::Marquee{{10, 20}, {40, 60}};
    EXPECT_FALSE(build_vector_hud(app)) << "tool " << int(tool);
    st.marquee.reset();
  }
  // A mask of one open path: the first anchor's out handle stands 4 screen pixels (and a
  // little) out, the second's in handle 3.9.
  auto mask = std::make_shared<VectorMask>();
  SubPath path;
  path.anchors = {Anchor{{20, 20}, {20, 20}, {20 + 4.01f / zoom, 20}}, Anchor{{60, 20}, {60 - 3.9f / zoom, 20}, {60, 20}}};
  mask->path.subpaths = {path};
  layer().vector_mask = mask;
  set_vector_mask_editing(app, true);
  ASSERT_TRUE(vector_mask_points_active(app));
  // A click on the second anchor takes it.
  for (const std::uint8_t phase : {kPointerDown, kPointerUp}) {
    CanvasPointerEvent e;
    e.x = w(60, 20)[0];
    e.y = w(60, 20)[1];
    e.phase = phase;
    ASSERT_TRUE(vector_mask_point_event(app, e));
  }
  const std::optional<CanvasHud> hud = build_vector_hud(app);
  ASSERT_TRUE(hud);
  ASSERT_EQ(hud->polylines.size(), 2u) << "the outline and one handle line";
  EXPECT_EQ(hud->polylines[0].primary, 1);
  EXPECT_EQ(hud->polylines[0].points.front(), w(20, 20));
  EXPECT_EQ(hud->polylines[0].points.back(), w(60, 20));
  EXPECT_EQ(hud->polylines[1], (HudPolyline{{w(20, 20), w(20 + 4.01f / zoom, 20)}, 0, HudLook::Handle}));
  EXPECT_EQ(hud->handle_marks, (std::vector<VectorPoint>{w(20 + 4.01f / zoom, 20)}));
  EXPECT_EQ(hud->anchor_marks, (std::vector<VectorPoint>{w(20, 20), w(60, 20)}));
  EXPECT_EQ(hud->highlight_marks, (std::vector<VectorPoint>{w(60, 20)}));
  EXPECT_TRUE(hud->labels.empty() && hud->hint_labels.empty() && hud->widget_marks.empty() && hud->marks.empty() &&
              !hud->has_frame && !hud->has_rect)
      << "the mask alone, not the selected object's outline";
  layer().locked = true;
  EXPECT_FALSE(build_vector_hud(app)) << "a locked layer's mask shows no points, and the mode shows nothing else";
  layer().locked = false;
  set_vector_mask_editing(app, false);
  layer().vector_mask.reset();
}

// Dragging a point of a vector mask draws the raster mask again from the new path and keeps
// its on/off: a mask switched off stays off (and one switched on stays on), through the edit,
// its undo and its redo. The layer's raster mask is what the path draws, so it has one.
TEST_F(VectorLiftHost, AVectorMaskEditKeepsTheMaskOnOrOff) {
  (void)app_tool_settings(app);
  // A window pixel per canvas pixel, so the drag passes the distance a click may wander.
  app.live->view.zoom /= vector_pixel_scale(app);
  const auto to_window = vector_canvas_to_window(app);
  ASSERT_TRUE(to_window);
  const auto w = [&](float x, float y) { return apply_transform(*to_window, {x, y}); };
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "on" : "off");
    auto mask = std::make_shared<VectorMask>();
    SubPath path;
    for (const VectorPoint at : {VectorPoint{20, 20}, VectorPoint{120, 20}, VectorPoint{120, 120}, VectorPoint{20, 120}})
      path.anchors.push_back(Anchor{at, at, at});
    path.closed = true;
    mask->path.subpaths = {path};
    layer().vector_mask = mask;
    layer().mask = mask_tiles_from_coverage(app.store, std::vector<std::uint8_t>(256 * 256, 255), 256, 256, enabled);
    set_vector_mask_editing(app, true);
    ASSERT_TRUE(vector_mask_points_active(app));
    const std::size_t steps = app.live->content.undo_history->undo.size();
    // The corner at (120, 120) dragged 30 pixels right.
    CanvasPointerEvent e;
    for (const auto& [phase, x] : {std::pair{kPointerDown, 120.0f}, std::pair{kPointerMoved, 135.0f},
                                   std::pair{kPointerMoved, 150.0f}, std::pair{kPointerUp, 150.0f}}) {
      e.x = w(x, 120)[0];
      e.y = w(x, 120)[1];
      e.phase = phase;
      ASSERT_TRUE(vector_mask_point_event(app, e));
    }
    ASSERT_EQ(app.live->content.undo_history->undo.size(), steps + 1) << "the drag is one undo step";
    ASSERT_TRUE(layer().vector_mask && layer().mask);
    EXPECT_NEAR(layer().vector_mask->path.subpaths[0].anchors[2].pos[0], 150, 0.01f) << "the corner moved";
    EXPECT_EQ(layer().mask->enabled, enabled) << "the edit";
    set_vector_mask_editing(app, false);
    run_app_action(app, make_action<ActionTag::Undo>());
    ASSERT_TRUE(layer().vector_mask && layer().mask);
    EXPECT_NEAR(layer().vector_mask->path.subpaths[0].anchors[2].pos[0], 120, 0.01f) << "undo";
    EXPECT_EQ(layer().mask->enabled, enabled) << "undo";
    run_app_action(app, make_action<ActionTag::Redo>());
    ASSERT_TRUE(layer().mask);
    EXPECT_EQ(layer().mask->enabled, enabled) << "redo";
    layer().vector_mask.reset();
    layer().mask.reset();
  }
}

// With Snap to Grid on, a press and release that never leave the press by more than the drag
// threshold are a click, which moves nothing and records no undo step: the Selection tool on
// an object (whose box would snap two pixels onto the grid), Direct Selection on an anchor
// (which would snap onto the nearest grid point) and the Width tool on a stroke off its
// centreline (which would take that distance as the width). A drag past it still moves.
TEST_F(VectorLiftHost, AClickMovesNothingWithSnapToGridOn) {
  app.live->view.zoom /= vector_pixel_scale(app);  // a window pixel per canvas pixel
  app.settings.vector_snap = SnapOptions{false, false, true, false};
  app.settings.grid_spacing = 64;
  VectorObject rect = test::filled_rectangle(20, 70, 70, 130, 110, {200, 30, 30, 255});
  rect.appearance.rows.push_back(test::solid_stroke_row({0, 0, 0, 255}, 8.0f));
  LoadedDocument& doc = app.live->content;
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, {make_vector_node(std::move(rect))},
                                    app.store, doc.width, doc.height));
  const auto to_window = vector_canvas_to_window(app);
  ASSERT_TRUE(to_window);
  const struct {
    const char* what;
    ToolId tool;
    VectorPoint at;
    float travel;  // canvas pixels to the right, between the press and the release
    bool moves;
  } rows[] = {
      {"Selection, a click inside the object", tool::kGraphicSelect, {100, 90}, 0, false},
      {"Selection, a tremble of a pixel and a half", tool::kGraphicSelect, {100, 90}, 1.5f, false},
      {"Direct Selection, a click on a corner", tool::kDirectSelect, {70, 70}, 0, false},
      {"Width, a click on the stroke beside its centreline", tool::kGraphicWidth, {101, 72}, 0, false},
      {"Selection, a drag of ten pixels", tool::kGraphicSelect, {100, 90}, 10, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{row.tool}));
    select_objects_on_layer(app, layer().id, {20}, {});
    const VectorNodeList before = layer().graphic->nodes;
    const std::size_t steps = doc.undo_history->undo.size();
    CanvasPointerEvent e;
    for (const auto& [phase, dx] : {std::pair{kPointerDown, 0.0f}, std::pair{kPointerMoved, row.travel},
                                    std::pair{kPointerUp, row.travel}}) {
      const VectorPoint at = apply_transform(*to_window, {row.at[0] + dx, row.at[1]});
      e.x = at[0];
      e.y = at[1];
      e.phase = phase;
      (void)vector_tool_event(app, row.tool, e);
    }
    if (!row.moves) {
      EXPECT_TRUE(layer().graphic->nodes == before) << "the click changed the artwork";
      EXPECT_EQ(doc.undo_history->undo.size(), steps) << "the click recorded a step";
      continue;
    }
    EXPECT_FALSE(layer().graphic->nodes == before) << "the drag moved nothing";
    EXPECT_EQ(doc.undo_history->undo.size(), steps + 1);
  }
}

// The Scissors take the path within 6 screen pixels of the press, at any zoom: 5 pixels off
// the rectangle's top edge cuts it open (one undo step), 7 pixels off changes nothing.
// A click with a shape tool asks for the shape's exact size; a drag of two canvas pixels is a
// drag: it draws the shape and asks nothing.
TEST_F(VectorLiftHost, AShapeToolClickAsksForTheSizeAndATwoPixelDragDraws) {
  app.live->view.zoom /= vector_pixel_scale(app);
  const auto to_window = vector_canvas_to_window(app);
  ASSERT_TRUE(to_window);
  const auto gesture = [&](ToolId tool, float dx) {
    run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool}));
    CanvasPointerEvent e;
    for (const auto& [phase, d] : {std::pair{kPointerDown, 0.0f}, std::pair{kPointerMoved, dx},
                                   std::pair{kPointerUp, dx}}) {
      const VectorPoint at = apply_transform(*to_window, {200 + d, 220 + d});
      e.x = at[0];
      e.y = at[1];
      e.phase = phase;
      (void)vector_tool_event(app, tool, e);
    }
  };
  app.live->content.next_object_id = 100;  // the fixture's artwork was set without handing out ids
  const std::size_t objects = layer().graphic->nodes.size();
  gesture(tool::kGraphicLine, 0);
  EXPECT_EQ(shape_size_dialog_tool(app), tool::kGraphicLine);
  EXPECT_EQ(layer().graphic->nodes.size(), objects) << "a click draws nothing";
  show_shape_size_dialog(app, kShapeSizeClosed, {0, 0});

  gesture(tool::kGraphicRectangle, 2);
  EXPECT_EQ(shape_size_dialog_tool(app), kShapeSizeClosed);
  EXPECT_EQ(layer().graphic->nodes.size(), objects + 1) << "the drag drew the rectangle";
}

// With anchor snapping on, a shape's first corner lands on the nearest anchor of the layer as
// it is at the press: the one the layer had, then one of the shape just drawn.
TEST_F(VectorLiftHost, AShapesCornerSnapsOntoTheLayersAnchorsAsTheLayerIsNow) {
  app.live->view.zoom /= vector_pixel_scale(app);
  app.settings.vector_snap = SnapOptions{true, false, false, false};
  const auto to_window = vector_canvas_to_window(app);
  ASSERT_TRUE(to_window);
  app.live->content.next_object_id = 100;
  run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicRectangle}));
  // The drawn rectangle's corners, least first.
  const auto drawn = [&](VectorPoint from, VectorPoint to) {
    CanvasPointerEvent e;
    for (const auto& [phase, at] : {std::pair{kPointerDown, from}, std::pair{kPointerMoved, to}, std::pair{kPointerUp, to}}) {
      const VectorPoint w = apply_transform(*to_window, at);
      e.x = w[0];
      e.y = w[1];
      e.phase = phase;
      (void)vector_tool_event(app, tool::kGraphicRectangle, e);
    }
    const VectorObject* o = layer().graphic->nodes.back()->object();
    std::array<float, 4> box{1e9f, 1e9f, -1e9f, -1e9f};
    if (o)
      for (const SubPath& sp : o->subpaths)
        for (const Anchor& a : sp.anchors) {
          const VectorPoint q = apply_transform(o->transform, a.pos);
          box = {std::min(box[0], q[0]), std::min(box[1], q[1]), std::max(box[2], q[0]), std::max(box[3], q[1])};
        }
    return box;
  };
  const auto first = drawn({102.5f, 22}, {160, 60});
  EXPECT_NEAR(first[0], 100, 0.01f) << "onto object 3's corner (100, 20)";
  EXPECT_NEAR(first[1], 20, 0.01f);
  const auto second = drawn({163, 57.5f}, {190, 40});
  EXPECT_NEAR(second[0], 160, 0.01f) << "onto the corner of the rectangle drawn before";
  EXPECT_NEAR(second[3], 60, 0.01f);
}

TEST_F(VectorLiftHost, TheScissorsReachSixScreenPixelsAtAnyZoom) {
  (void)app_tool_settings(app);
  set_windowless_mode(app, DocumentMode::Vector);
  run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kScissors}));
  const float base = app.live->view.zoom / vector_pixel_scale(app);  // a window pixel per unit
  struct Case {
    float zoom;
    float off;  // window pixels above the edge
    bool cuts;
  };
  for (const Case c : {Case{1, 7, false}, Case{1, 5, true}, Case{3, 7, false}, Case{3, 5, true}}) {
    SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << ", " << c.off << " pixels off");
    app.live->view.zoom = base * c.zoom;
    ASSERT_NEAR(vector_pixel_scale(app), c.zoom, 0.05f * c.zoom);
    const auto to_window = vector_canvas_to_window(app);
    ASSERT_TRUE(to_window);
    const VectorPoint edge = apply_transform(*to_window, {150, 20});
    const std::size_t steps = app.live->content.undo_history->undo.size();
    const VectorNodeList before = layer().graphic->nodes;
    CanvasPointerEvent e;
    e.x = edge[0];
    e.y = edge[1] - c.off;
    e.phase = kPointerDown;
    (void)vector_tool_event(app, tool::kScissors, e);
    e.phase = kPointerUp;
    (void)vector_tool_event(app, tool::kScissors, e);
    EXPECT_EQ(app.live->content.undo_history->undo.size(), steps + (c.cuts ? 1 : 0));
    EXPECT_EQ(layer().graphic->nodes != before, c.cuts);
    if (c.cuts) run_app_action(app, make_action<ActionTag::Undo>());
  }
}

// What the selection shows under each tool comes from the record (its outlines are the
// canvas's): the Selection tool's box with its handles and the one live shape's corner
// widgets, Direct Selection's anchors with the selected one filled and its corner widgets, the
// cutting traces, the gradient axis (none without a gradient), and the Curvature tool's snap
// name without a cross.
TEST_F(VectorLiftHost, TheCanvasHudCarriesTheSelectionsFrameAnchorsWidgetsAndTraces) {
  (void)app_tool_settings(app);
  set_windowless_mode(app, DocumentMode::Vector);
  // About a window pixel per canvas unit: corner widgets show from a few pixels of corner.
  app.live->view.zoom /= vector_pixel_scale(app);
  ASSERT_NEAR(vector_pixel_scale(app), 1.0f, 0.05f);
  const auto to_window = vector_canvas_to_window(app);
  ASSERT_TRUE(to_window);
  const auto w = [&](float x, float y) { return apply_transform(*to_window, {x, y}); };
  VectorToolsState& st = vector_tools_state(app);
  // Object 4 becomes a live rectangle, so the Selection tool marks its corners; both
  // rectangles' anchors are plain corners, which Direct Selection rounds.
  {
    LoadedDocument& doc = app.live->content;
    VectorNodeList nodes = lift_fixture_nodes();
    const auto cornered = [](VectorObject o) {
      for (Anchor& a : o.subpaths[0].anchors) a.kind = AnchorKind::Corner;
      return o;
    };
    nodes[1] = make_vector_node(cornered(test::filled_rectangle(3, 100, 20, 200, 90, {0, 0, 255, 255})));
    VectorObject live = cornered(test::filled_rectangle(4, 150, 150, 220, 220, {0, 160, 0, 255}));
    live.live = LiveRect{70, 70, {0, 0, 0, 0}};
    nodes[2] = make_vector_node(std::move(live));
    ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, std::move(nodes), app.store, doc.width,
                                      doc.height));
  }
  const auto hold_trace = [&](ToolId tool) {
    return [&st, tool] {
      st.gesture.emplace();
      st.gesture->tool = tool;
      st.gesture->points = {{10, 10}, {50, 50}};
    };
  };
  const auto hold_lasso = [&] {
    st.gesture.emplace();
    st.gesture->tool = tool::kGraphicLasso;
    st.gesture->points = {{10, 10}, {50, 10}, {50, 50}};
    st.gesture->shift = true;
  };
  const HudRow rows[] = {
      {"the Selection tool's box", tool::kGraphicSelect, {3}, [] {},
       [&](const std::optional<CanvasHud>& held) {
         ASSERT_TRUE(held);
         const CanvasHud& hud = *held;
         EXPECT_TRUE(hud.polylines.empty()) << "the outline is the canvas's, under the read-out";
         ASSERT_EQ(hud.has_frame, 1u);
         EXPECT_EQ(hud.frame.corners, (std::array<VectorPoint, 4>{w(100, 20), w(200, 20), w(200, 90), w(100, 90)}));
         EXPECT_TRUE(hud.widget_marks.empty()) << "a plain path has no live corners";
       }},
      {"a live rectangle's corner widgets", tool::kGraphicSelect, {4}, [] {},
       [&](const std::optional<CanvasHud>& held) {
         ASSERT_TRUE(held);
         const CanvasHud& hud = *held;
         EXPECT_EQ(hud.has_frame, 1u);
         EXPECT_EQ(hud.widget_marks.size(), 4u);
       }},
      {"Direct Selection's anchors", tool::kDirectSelect, {3},
       [&] { select_objects_on_layer(app, layer().id, {3}, {SelectedAnchorEntry{3, 0, 0}}); },
       [&](const std::optional<CanvasHud>& held) {
         ASSERT_TRUE(held);
         const CanvasHud& hud = *held;
         EXPECT_TRUE(hud.polylines.empty()) << "the outline is the canvas's; the corners pull no handles";
         EXPECT_EQ(hud.anchor_marks.size(), 4u);
         EXPECT_EQ(hud.highlight_marks, (std::vector<VectorPoint>{w(100, 20)}));
         EXPECT_EQ(hud.widget_marks.size(), 4u) << "Direct Selection rounds any path's corners";
         EXPECT_FALSE(hud.has_frame) << "one anchor has no anchor box";
       }},
      {"the Knife's trace", tool::kKnife, {},
       hold_trace(tool::kKnife),
       [&](const std::optional<CanvasHud>& held) {
         ASSERT_TRUE(held);
         const CanvasHud& hud = *held;
         EXPECT_EQ(hud.polylines, (std::vector<HudPolyline>{{{w(10, 10), w(50, 50)}, 1, HudLook::Cut}}));
       }},
      {"the Vector Eraser's band and circle", tool::kVectorEraser, {},
       hold_trace(tool::kVectorEraser),
       [&](const std::optional<CanvasHud>& held) {
         ASSERT_TRUE(held);
         const CanvasHud& hud = *held;
         ASSERT_EQ(hud.polylines.size(), 1u);
         EXPECT_EQ(hud.polylines[0].look, HudLook::Erase);
         EXPECT_GT(hud.polylines[0].width, 0.0f);
         ASSERT_EQ(hud.marks.size(), 1u);
         EXPECT_EQ(hud.marks[0].kind, HudMarkKind::Ring);
         EXPECT_EQ(hud.marks[0].at, w(50, 50));
       }},
      {"a lasso whatever the tool", tool::kGraphicWidth, {},
       hold_lasso,
       [&](const std::optional<CanvasHud>& hud) {
         EXPECT_FALSE(hud) << "the Width tool's own read-out comes first, and it has no stroke to mark";
       }},
      {"a lasso under the Selection tool", tool::kGraphicSelect, {},
       hold_lasso,
       [&](const std::optional<CanvasHud>& held) {
         ASSERT_TRUE(held);
         const CanvasHud& hud = *held;
         EXPECT_EQ(hud.polylines, (std::vector<HudPolyline>{{{w(10, 10), w(50, 10), w(50, 50), w(10, 10)}, 1,
                                                              HudLook::Preview}}));
         EXPECT_EQ(hud.marks, (std::vector<HudMark>{{HudMarkKind::AddBadge, w(50, 50)}}));
       }},
      {"the Gradient tool on a solid fill", tool::kGraphicGradient, {3}, [] {},
       [&](const std::optional<CanvasHud>& hud) { EXPECT_FALSE(hud) << "no axis without a gradient"; }},
      {"the Curvature tool's first point and a snap", tool::kCurvature, {},
       [&] {
         st.curvature = VectorToolsState::Curvature{{{10, 10}}, {40, 50}, std::nullopt, false};
         st.last_snap = SnapHit{{40, 50}, {40, 50}, SnapKind::Grid};
       },
       [&](const std::optional<CanvasHud>& held) {
         ASSERT_TRUE(held);
         const CanvasHud& hud = *held;
         ASSERT_EQ(hud.polylines.size(), 1u);
         EXPECT_EQ(hud.polylines[0].primary, 0) << "one placed point: the segment to the pointer";
         EXPECT_EQ(hud.anchor_marks, (std::vector<VectorPoint>{w(10, 10)}));
         EXPECT_EQ(hud.labels, (std::vector<HudLabel>{{"D 50", {w(40, 50)[0] + 14, w(40, 50)[1] + 14}}}));
         EXPECT_EQ(hud.hint_labels.size(), 1u) << "the snap target's name";
         EXPECT_TRUE(hud.guide_segments.empty()) << "no snap cross for the Curvature tool";
       }},
  };
  check_hud_rows(rows);
}

// The common read-outs, the first that applies: a marquee alone (before a shape drag and the
// frame), a shape drag's measurement alone, nothing but a snap name without a selection, then
// the selection's frame: with handles for the Selection and shape tools, carried by the
// Selection tool's transform in progress and measured by its kind, a bare box for any other
// tool.
TEST_F(VectorLiftHost, TheCommonReadoutsTakeTheMarqueeThenTheShapeThenTheSelectionsFrame) {
  (void)app_tool_settings(app);
  set_windowless_mode(app, DocumentMode::Vector);
  const auto to_window = vector_canvas_to_window(app);
  ASSERT_TRUE(to_window);
  const auto w = [&](float x, float y, float dx = 0, float dy = 0) {
    const VectorPoint p = apply_transform(*to_window, {x, y});
    return VectorPoint{p[0] + dx, p[1] + dy};
  };
  VectorToolsState& st = vector_tools_state(app);
  // Object 3's box, (100, 20) to (200, 90), as the Selection tool pressed on it.
  const auto hold_drag = [&](VectorPoint start, VectorPoint current, std::optional<TransformHandle> handle,
                             std::optional<VectorTransform> transform, VectorPoint offset = {}) {
    return [&, start, current, handle, transform, offset] {
      VectorToolsState::Drag d;
      d.layer_id = layer().id;
      d.before = layer().graphic->nodes;
      d.start = start;
      d.current = current;
      d.ids = {3};
      d.box = {100, 20, 200, 90};
      d.box_handle = handle;
      d.transform = transform;
      d.offset = offset;
      st.drag = std::move(d);
    };
  };
  // x' = 2x - 100: the box becomes (100, 20) to (300, 90).
  const VectorTransform wider{2, 0, 0, 1, -100, 0};
  const auto frame_is = [&](const CanvasHud& hud, std::array<VectorPoint, 4> corners) {
    ASSERT_EQ(hud.has_frame, 1u);
    EXPECT_EQ(hud.frame.corners, corners);
  };
  const HudRow rows[] = {
      {"a marquee over a shape drag and a selection", tool::kGraphicRectangle, {3},
       [&] {
         st.shape = VectorToolsState::ShapeDrag{tool::kGraphicRectangle, {0, 0}, {30, 30}};
         st.marquee = VectorToolsState::Marquee{{10, 20}, {40, 60}};
       },
       [&](const std::optional<CanvasHud>& hud) {
         ASSERT_TRUE(hud);
         CanvasHud only;
         only.has_rect = 1;
         only.rect_start = w(10, 20);
         only.rect_end = w(40, 60);
         EXPECT_EQ(*hud, only);
       }},
      {"a line drawn over a selection", tool::kGraphicLine, {3},
       [&] { st.shape = VectorToolsState::ShapeDrag{tool::kGraphicLine, {0, 0}, {10, -10}}; },
       [&](const std::optional<CanvasHud>& hud) {
         ASSERT_TRUE(hud);
         CanvasHud only;
         only.labels = {{"L 14  45\u00B0", w(10, -10, 14, 14)}};
         EXPECT_EQ(*hud, only);
       }},
      {"a shape tool frames the selection", tool::kGraphicEllipse, {3}, [] {},
       [&](const std::optional<CanvasHud>& hud) {
         ASSERT_TRUE(hud);
         frame_is(*hud, {w(100, 20), w(200, 20), w(200, 90), w(100, 90)});
         EXPECT_TRUE(hud->polylines.empty() && hud->labels.empty());
       }},
      {"another tool shows the bare box", tool::kGraphicType, {3}, [] {},
       [&](const std::optional<CanvasHud>& hud) {
         ASSERT_TRUE(hud);
         CanvasHud only;
         only.polylines = {{{w(100, 20), w(200, 20), w(200, 90), w(100, 90), w(100, 20)}, 1}};
         EXPECT_EQ(*hud, only);
       }},
      {"Direct Selection without a selection shows only the snap name", tool::kDirectSelect, {},
       [&] {
         st.drag.emplace();
         st.last_snap = SnapHit{{40, 50}, {40, 50}, SnapKind::Grid};
       },
       [&](const std::optional<CanvasHud>& hud) {
         ASSERT_TRUE(hud);
         ASSERT_EQ(hud->hint_labels.size(), 1u);
         CanvasHud only;
         only.hint_labels = hud->hint_labels;
         EXPECT_EQ(*hud, only);
       }},
      {"the Selection tool's move", tool::kGraphicSelect, {3},
       hold_drag({120, 40}, {130.5f, 39.5f}, std::nullopt, std::nullopt, {10.5f, -0.5f}),
       [&](const std::optional<CanvasHud>& hud) {
         ASSERT_TRUE(hud);
         frame_is(*hud, {w(110.5f, 19.5f), w(210.5f, 19.5f), w(210.5f, 89.5f), w(110.5f, 89.5f)});
         EXPECT_EQ(hud->labels, (std::vector<HudLabel>{{"dX 11  dY -1", w(130.5f, 39.5f, 14, 14)}}));
       }},
      {"a corner handle numbered past 3", tool::kGraphicSelect, {3},
       hold_drag({200, 90}, {300, 90}, TransformHandle{HandleKind::Corner, 5}, wider),
       [&](const std::optional<CanvasHud>& hud) {
         ASSERT_TRUE(hud);
         frame_is(*hud, {w(100, 20), w(300, 20), w(300, 90), w(100, 90)});
         EXPECT_EQ(hud->labels, (std::vector<HudLabel>{{"W 200  H 70", w(100, 90, 14, -14)}}));
       }},
      {"an edge handle numbered past 3", tool::kGraphicSelect, {3},
       hold_drag({200, 55}, {300, 55}, TransformHandle{HandleKind::Edge, 7}, wider),
       [&](const std::optional<CanvasHud>& hud) {
         ASSERT_TRUE(hud);
         EXPECT_EQ(hud->labels, (std::vector<HudLabel>{{"W 200  H 70", w(100, 55, 14, -14)}}));
       }},
      {"a turn of 270 degrees with Shift held", tool::kGraphicSelect, {3},
       [&] {
         hold_drag({200, 55}, {150, 5}, TransformHandle{HandleKind::Rotate, 0}, std::nullopt)();
         app.shift = true;
       },
       [&](const std::optional<CanvasHud>& hud) {
         ASSERT_TRUE(hud);
         EXPECT_EQ(hud->labels, (std::vector<HudLabel>{{"-90\u00B0", w(150, 5, 14, -6)}}));
       }},
  };
  check_hud_rows(rows);
}

// The selected objects' outlines come with the frame's panel record, in screen space: those
// inside a selected group too, none from a hidden layer, none outside the Vector mode or with
// the outlines turned off; a view move redraws them with the whole frame.
TEST_F(VectorLiftHost, ThePanelRecordCarriesTheSelectionsOutlinesOnTheScreen) {
  (void)app_tool_settings(app);
  set_windowless_mode(app, DocumentMode::Vector);
  const auto to_window = vector_canvas_to_window(app);
  ASSERT_TRUE(to_window);
  const auto w = [&](float x, float y) { return apply_transform(*to_window, {x, y}); };
  // Each outline as the box of its points.
  const auto boxes = [&] {
    std::vector<std::array<VectorPoint, 2>> out;
    const auto outlines = build_vector_panel_state(app).selection_outlines;
    if (!outlines) return out;
    EXPECT_EQ(outlines->to_screen, *to_window);
    EXPECT_FALSE(outlines->budget_exhausted);
    if (!outlines->polylines) return out;
    for (const auto& line : *outlines->polylines) {
      EXPECT_EQ(line.front(), line.back()) << "a closed outline ends where it began";
      std::array<VectorPoint, 2> b{line.front(), line.front()};
      for (VectorPoint p : line)
        b = {VectorPoint{std::min(b[0][0], p[0]), std::min(b[0][1], p[1])},
             VectorPoint{std::max(b[1][0], p[0]), std::max(b[1][1], p[1])}};
      out.push_back(b);
    }
    return out;
  };
  using Boxes = std::vector<std::array<VectorPoint, 2>>;
  select_objects_on_layer(app, layer().id, {3}, {});
  EXPECT_EQ(boxes(), (Boxes{{w(100, 20), w(200, 90)}}));
  select_objects_on_layer(app, layer().id, {10, 4}, {});
  EXPECT_EQ(boxes(), (Boxes{{w(10, 10), w(60, 60)}, {w(150, 150), w(220, 220)}})) << "the group's object in tree order";
  // The Knife shows nothing of its own before a cut.
  run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kKnife}));
  ASSERT_FALSE(build_vector_hud(app));
  app.canvas_only_redraw = true;
  const Instant now = Instant{} + std::chrono::hours(1);
  (void)update_frame(app, now);
  EXPECT_EQ(fake.ui_runs, 1) << "the outlines follow the view";
  layer().visible = false;
  EXPECT_TRUE(boxes().empty()) << "a hidden layer shows no outlines";
  EXPECT_TRUE(build_vector_panel_state(app).selection_outlines) << "the record is there, with nothing in it";
  layer().visible = true;
  vector_tools_state(app).selection_outlines = false;
  EXPECT_FALSE(build_vector_panel_state(app).selection_outlines);
  vector_tools_state(app).selection_outlines = true;
  set_windowless_mode(app, DocumentMode::Illustration);
  EXPECT_FALSE(build_vector_panel_state(app).selection_outlines);
}

// The outlines are made again only when what they show changes: the view, the selection, an
// artwork or a layer's visibility; each time they are what the whole walk makes then, and
// while nothing changes a frame takes the lines the last one made.
TEST_F(VectorLiftHost, TheSelectionsOutlinesAreMadeAgainWhenWhatTheyShowChanges) {
  (void)app_tool_settings(app);
  set_windowless_mode(app, DocumentMode::Vector);
  select_objects_on_layer(app, layer().id, {10, 4}, {});
  // The whole walk over the visible layers, as each frame made them.
  const auto walked = [&] {
    std::vector<std::vector<VectorPoint>> out;
    const ObjectSelection s = object_selection(app);
    const std::set<std::uint64_t> ids(s.ids.begin(), s.ids.end());
    std::size_t budget = kSelectionOutlinePointBudget;
    const DocumentLayers& doc = app.live->content.layers_state;
    for (std::size_t i = 0; i < doc.layers.size(); ++i)
      if (doc.layers[i].graphic && layer_is_effectively_visible(doc, i))
        EXPECT_TRUE(collect_selection_outlines(doc.layers[i].graphic->nodes, *vector_canvas_to_window(app), ids, out, budget));
    return out;
  };
  const auto shown = [&] { return build_vector_panel_state(app).selection_outlines.value_or(PanelSelectionOutlines{}); };
  const PanelSelectionOutlines first = shown();
  ASSERT_TRUE(first.polylines);
  EXPECT_EQ(*first.polylines, walked());
  EXPECT_EQ(shown().polylines, first.polylines) << "a frame with nothing changed made the outlines again";
  const struct {
    const char* what;
    std::function<void()> change;
  } rows[] = {
      {"the view zoomed", [&] { app.live->view.zoom *= 2; }},
      {"the view panned", [&] { app.live->view.pan_x += 17; }},
      {"another selection", [&] { select_objects_on_layer(app, layer().id, {3}, {}); }},
      {"the artwork moved",
       [&] {
         VectorNodeList nodes = layer().graphic->nodes;
         (void)transform_top_nodes(nodes, {3}, VectorTransform{1, 0, 0, 1, 12, 5}, 1.0f);
         ASSERT_TRUE(commit_edited_objects(app, {SceneChange{layer().graphic->nodes, layer().id, std::move(nodes)}}));
       }},
      {"the layer hidden", [&] { layer().visible = false; }},
      {"the layer shown", [&] { layer().visible = true; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto before = shown().polylines;
    row.change();
    const PanelSelectionOutlines now = shown();
    ASSERT_TRUE(now.polylines);
    EXPECT_NE(*now.polylines, *before);
    EXPECT_EQ(*now.polylines, walked());
    EXPECT_EQ(now.to_screen, *vector_canvas_to_window(app));
  }
}

// A new text box dragged out with the Type tool shows no size until the pointer is more than 3
// screen pixels from the press; then its size in canvas units.
TEST_F(VectorLiftHost, TheTypeToolShowsATextBoxsSizeOnlyPastThreeScreenPixels) {
  (void)app_tool_settings(app);
  set_windowless_mode(app, DocumentMode::Vector);
  run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicType}));
  // Two window pixels a canvas unit.
  app.live->view.zoom *= 2.0f / vector_pixel_scale(app);
  ASSERT_NEAR(vector_pixel_scale(app), 2.0f, 0.01f);
  ASSERT_NEAR(app_view_zoom_factor(app).value_or(0.0f), 2.0f, 0.01f);
  const auto to_window = vector_canvas_to_window(app);
  ASSERT_TRUE(to_window);
  // Empty canvas, away from every object.
  const VectorPoint press = apply_transform(*to_window, {30, 200});
  const auto pointer = [&](std::uint8_t phase, float dx) {
    CanvasPointerEvent e;
    e.x = press[0] + dx;
    e.y = press[1];
    e.phase = phase;
    return type_tool_event(app, tool::kGraphicType, e);
  };
  app.live->content.next_object_id = 100;  // the fixture's artwork was set without handing out ids
  if (!test::fonts_arrived(app)) GTEST_SKIP() << "no fonts installed";
  ASSERT_TRUE(pointer(kPointerDown, 0));
  ASSERT_TRUE(text_edit_session_open(app)) << "the press places a text";
  ASSERT_TRUE(pointer(kPointerMoved, 2));
  EXPECT_FALSE(build_text_tool_hud(app, *to_window)) << "2 pixels is still a click";
  ASSERT_TRUE(pointer(kPointerMoved, 4));
  const auto hud = build_text_tool_hud(app, *to_window);
  ASSERT_TRUE(hud);
  ASSERT_EQ(hud->labels.size(), 1u);
  EXPECT_EQ(hud->labels[0].text, "W 2  H 0") << "the size in canvas units";
  EXPECT_NEAR(hud->labels[0].position[0], press[0] + 4 + 14, 0.01f) << "beside the pointer";
  EXPECT_NEAR(hud->labels[0].position[1], press[1] + 14, 0.01f);
  CanvasHud only;
  only.labels = hud->labels;
  EXPECT_EQ(*hud, only) << "the label alone";
  ASSERT_TRUE(pointer(kPointerUp, 4));
  cancel_text_edit(app);
}

// A frame asked for by a view move alone redraws only the canvas, unless a vector tool shows
// something over it: that follows the view, so the whole frame runs.
TEST_F(VectorLiftHost, AViewMoveRedrawsTheWholeFrameWhileAVectorReadoutShows) {
  (void)app_tool_settings(app);
  set_windowless_mode(app, DocumentMode::Vector);
  run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicSelect}));
  select_objects_on_layer(app, layer().id, {}, {});
  const Instant now = Instant{} + std::chrono::hours(1);
  ASSERT_FALSE(build_vector_hud(app));
  app.canvas_only_redraw = true;
  (void)update_frame(app, now);
  EXPECT_EQ(fake.ui_runs, 0) << "nothing over the canvas: the canvas alone";
  select_objects_on_layer(app, layer().id, {3}, {});
  ASSERT_TRUE(build_vector_hud(app));
  app.canvas_only_redraw = true;
  (void)update_frame(app, now);
  EXPECT_EQ(fake.ui_runs, 1) << "the selection's outline and box follow the view";
}

// While the object is off its layer the Properties panel and the options bar read it as the
// selection, carried by a move's delta and left where it was by a drag that transforms it.
TEST_F(VectorLiftHost, ThePanelsReadTheLiftedObjectWhereTheMoveCarriesIt) {
  // Object 3 as a live rectangle, whose Shape section has to stay while it is held.
  VectorNodeList nodes = lift_fixture_nodes();
  VectorObject rect = *nodes[1]->object();
  rect.live = LiveRect{100, 70, {}};
  nodes[1] = make_vector_node(std::move(rect));
  LoadedDocument& doc = app.live->content;
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, std::move(nodes), app.store, doc.width,
                                    doc.height));
  select_objects_on_layer(app, layer().id, {3}, {});
  const auto at_rest = build_object_properties_summary(app).bounds;
  ASSERT_TRUE(at_rest);
  ASSERT_TRUE(begin_live_object_edit(app));
  auto& drag = app.vector_tools->drag.emplace();
  drag.offset = {10, -5};
  const std::array<float, 4> moved{(*at_rest)[0] + 10, (*at_rest)[1] - 5, (*at_rest)[2] + 10, (*at_rest)[3] - 5};
  const ObjectPropertiesSummary held = build_object_properties_summary(app);
  EXPECT_TRUE(held.has_object_selection) << "the panel lost the selection while the object was lifted";
  EXPECT_EQ(held.selected_objects, 1u);
  EXPECT_EQ(held.bounds, std::optional(moved));
  ASSERT_TRUE(held.corners) << "the Corners section lost the lifted rectangle's corners";
  EXPECT_EQ(held.corners->count, 4u);
  ASSERT_TRUE(held.shape) << "the Shape section went while the rectangle was lifted";
  EXPECT_EQ(held.shape->width, 100.0f);
  const VectorPanelState record = build_vector_panel_state(app);
  EXPECT_EQ(record.object_count, 1u) << "the lifted object is the selection";
  EXPECT_TRUE(record.title) << "its appearance, not the drawing defaults";
  EXPECT_TRUE(rows_eq(record.appearance.rows, lifted_object_in_document_space(app)->appearance.rows));
  VectorToolBarState bar;
  fill_vector_tool_bar_state(app, record, bar);
  EXPECT_EQ(bar.selection_rect, std::optional(moved)) << "the options bar's box";
  drag.offset = {30, 0};
  EXPECT_EQ(build_object_properties_summary(app).bounds->at(0), (*at_rest)[0] + 30) << "a cached summary kept the old place";
  drag.transform = VectorTransform{2, 0, 0, 2, 0, 0};
  EXPECT_EQ(build_object_properties_summary(app).bounds, at_rest) << "a drag that scales carries no move delta";
  // Deselected under the drag: nothing stands for a selection.
  select_objects_on_layer(app, layer().id, {}, {});
  EXPECT_FALSE(lifted_object_in_document_space(app));
  EXPECT_FALSE(build_object_properties_summary(app).has_object_selection);
  (void)cancel_vector_gestures(app);
}

// A drag of a large group measures the group once, when it is lifted: each pointer step after
// that shifts the box the panels show by the move's delta, and reads its appearance once,
// where measuring every path again each frame took half the window's main thread. What the
// panels show is still where the group is.
TEST_F(VectorLiftHost, ADragOfAGroupMeasuresItOnceWhenItIsLifted) {
  VectorGroup group;
  group.id = 50;
  for (std::uint64_t i = 0; i < 200; ++i) {
    const float x = 10.0f + float(i % 20) * 9, y = 10.0f + float(i / 20) * 9;
    group.children.push_back(make_vector_node(test::filled_rectangle(100 + i, x, y, x + 6, y + 6, {200, 40, 40, 255})));
  }
  LoadedDocument& doc = app.live->content;
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, {make_vector_node(std::move(group))}, app.store,
                                    doc.width, doc.height));
  app.live->view.zoom /= vector_pixel_scale(app);  // a window pixel per canvas pixel
  run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicSelect}));
  select_objects_on_layer(app, layer().id, {50}, {});
  const VectorPanelState at_rest = build_vector_panel_state(app);
  ASSERT_TRUE(at_rest.selection_bounds);
  const auto to_window = vector_canvas_to_window(app);
  ASSERT_TRUE(to_window);
  const auto pointer = [&](std::uint8_t phase, float dx, float dy) {
    const VectorPoint at = apply_transform(*to_window, {57.0f + dx, 57.0f + dy});  // a path inside, off the handles
    CanvasPointerEvent e;
    e.x = at[0], e.y = at[1], e.phase = phase;
    (void)vector_tool_event(app, tool::kGraphicSelect, e);
  };
  pointer(kPointerDown, 0, 0);
  pointer(kPointerMoved, 5, 3);
  ASSERT_TRUE(app.vector_tools->lifted) << "the drag lifted nothing";
  (void)build_vector_panel_state(app);  // the lift's frame measures the group
  for (const VectorPoint step : {VectorPoint{9, 4}, VectorPoint{20, 11}, VectorPoint{33.5f, 2}}) {
    pointer(kPointerMoved, step[0], step[1]);
    const VectorPoint offset = app.vector_tools->drag->offset;
    SCOPED_TRACE(::testing::Message() << "a step to " << offset[0] << ", " << offset[1]);
    const std::uint64_t measured = exact_bounds_objects_measured_on_this_thread();
    const VectorPanelState frame = build_vector_panel_state(app);
    EXPECT_EQ(exact_bounds_objects_measured_on_this_thread() - measured, 0u) << "the frame measured the group again";
    EXPECT_EQ(frame.object_count, 1u);
    EXPECT_TRUE(frame.group_selected);
    ASSERT_TRUE(frame.selection_bounds);
    ASSERT_NE(offset, (VectorPoint{0, 0})) << "the drag did not move the group";
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_NEAR((*frame.selection_bounds)[i], (*at_rest.selection_bounds)[i] + offset[i % 2], 1e-3f) << "edge " << i;
    EXPECT_TRUE(rows_eq(frame.appearance.rows, at_rest.appearance.rows));
    EXPECT_EQ(frame.title, at_rest.title);
  }
  // Let go: the group is back in its layer where the drag left it, and the panels measure it there.
  const VectorPoint offset = app.vector_tools->drag->offset;
  pointer(kPointerUp, 33.5f, 2);
  ASSERT_FALSE(app.vector_tools->lifted);
  const VectorPanelState dropped = build_vector_panel_state(app);
  ASSERT_TRUE(dropped.selection_bounds);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_NEAR((*dropped.selection_bounds)[i], (*at_rest.selection_bounds)[i] + offset[i % 2], 1e-3f) << "edge " << i;
  // Undone, it stands where it was.
  run_app_action(app, make_action<ActionTag::Undo>());
  select_objects_on_layer(app, layer().id, {50}, {});
  EXPECT_EQ(build_vector_panel_state(app).selection_bounds, at_rest.selection_bounds);
}

// The frames ask for the selection's box again and again: it is measured once, and again
// when the selection or its artwork changes, an undo included.
TEST_F(VectorLiftHost, TheSelectionsBoxIsMeasuredAgainOnlyWhenWhatItMeasuresChanges) {
  run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicSelect}));
  LoadedDocument& doc = app.live->content;
  struct Step {
    const char* what;
    std::vector<std::uint64_t> selected;
    std::function<void()> change;
    bool measures;
  };
  const Step steps[] = {
      {"the first frame", {3}, [] {}, true},
      {"the next frame", {3}, [] {}, false},
      {"another selection", {3, 4}, [] {}, true},
      {"the artwork moved",
       {3, 4},
       [&] {
         VectorNodeList moved = layer().graphic->nodes;
         ASSERT_TRUE(transform_top_nodes(moved, {4}, VectorTransform{1, 0, 0, 1, 20, 14}));
         ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, std::move(moved), app.store, doc.width,
                                           doc.height));
       },
       true},
      {"the move undone", {3, 4}, [&] { run_app_action(app, make_action<ActionTag::Undo>()); }, true},
      {"a frame after the undo", {3, 4}, [] {}, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    if (object_selection(app).ids != step.selected) select_objects_on_layer(app, layer().id, step.selected, {});
    const std::uint64_t measured = exact_bounds_objects_measured_on_this_thread();
    const auto handles = vector_selection_handles(app);
    EXPECT_EQ(exact_bounds_objects_measured_on_this_thread() > measured, step.measures);
    const auto box = nodes_bounds(layer().graphic->nodes, {step.selected.begin(), step.selected.end()});
    ASSERT_TRUE(box && handles);
    const HandleLayout expected =
        transform_handle_layout(*box, vector_pixel_scale(app), float(doc.width), float(doc.height));
    EXPECT_EQ(handles->corners, expected.corners);
    EXPECT_EQ(handles->rotate, expected.rotate);
  }
}

// A moved group's outlines are made once for the drag, whatever it holds: each frame shifts
// the lines the first frame made (past their budget, the frame standing for them), which
// match the moved paths flattened again. The release and its undo are what the move made.
// Each case on a fresh document: a release holds the stroke texture until its tiles land.
struct MovedGroupOutlines : VectorLiftHost, ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(MovedGroupOutlines, AreMadeOncePerDrag) {
  const std::uint64_t paths = GetParam();
  const bool framed = paths * 5 > kDragOutlinePoints;  // a square's outline is five points
  VectorGroup group;
  group.id = 50;
  // A square of small squares; the press takes the one in the middle, off the box's handles.
  const auto across = std::uint64_t(std::ceil(std::sqrt(double(paths))));
  const float apart = 190.0f / float(across), middle = 11.0f + float(across / 2) * apart;
  for (std::uint64_t i = 0; i < paths; ++i) {
    const float x = 10.0f + float(i % across) * apart, y = 10.0f + float(i / across) * apart;
    group.children.push_back(make_vector_node(test::filled_rectangle(100 + i, x, y, x + 2, y + 2, {200, 40, 40, 255})));
  }
  LoadedDocument& doc = app.live->content;
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, {make_vector_node(std::move(group))},
                                    app.store, doc.width, doc.height));
  const VectorNodeList before = layer().graphic->nodes;
  app.live->view.zoom /= vector_pixel_scale(app);  // a window pixel per canvas pixel
  run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicSelect}));
  select_objects_on_layer(app, layer().id, {50}, {});
  const auto to_window = vector_canvas_to_window(app);
  ASSERT_TRUE(to_window);
  const auto pointer = [&](std::uint8_t phase, float dx, float dy) { test::selection_pointer(app, phase, middle + dx, middle + dy); };
  pointer(kPointerDown, 0, 0);
  pointer(kPointerMoved, 5, 3);
  ASSERT_TRUE(app.vector_tools->lifted) << "the drag lifted nothing";
  const std::uint64_t at_lift = outline_lines_built_on_this_thread();
  (void)build_vector_drag_preview(app, *to_window);
  EXPECT_EQ(outline_lines_built_on_this_thread() - at_lift, paths) << "the lift's frame makes a line of each path";
  for (const VectorPoint step : {VectorPoint{9, 4}, VectorPoint{20, 11}, VectorPoint{33.5f, 2}}) {
    pointer(kPointerMoved, step[0], step[1]);
    VectorToolsState::Drag& drag = *app.vector_tools->drag;
    SCOPED_TRACE(::testing::Message() << "a step to " << drag.offset[0] << ", " << drag.offset[1]);
    const std::uint64_t built = outline_lines_built_on_this_thread();
    const std::vector<HudPolyline> carried = drag_outlines_to_paint(build_vector_drag_preview(app, *to_window));
    EXPECT_EQ(outline_lines_built_on_this_thread(), built) << "the frame made the held paths' lines again";
    // A drag that transforms flattens the moved paths each frame: the same lines.
    drag.transform = VectorTransform{1, 0, 0, 1, drag.offset[0], drag.offset[1]};
    const std::vector<HudPolyline> again = drag_outlines_to_paint(build_vector_drag_preview(app, *to_window));
    drag.transform.reset();
    ASSERT_EQ(carried.size(), framed ? 1u : paths);
    ASSERT_EQ(carried.size(), again.size());
    for (std::size_t i = 0; i < carried.size(); ++i) {
      ASSERT_EQ(carried[i].points.size(), again[i].points.size());
      EXPECT_EQ(carried[i].look, again[i].look);
      for (std::size_t k = 0; k < carried[i].points.size(); ++k)
        for (std::size_t c = 0; c < 2; ++c) EXPECT_NEAR(carried[i].points[k][c], again[i].points[k][c], 0.01f);
    }
  }
  const VectorPoint offset = app.vector_tools->drag->offset;
  pointer(kPointerUp, 33.5f, 2);
  ASSERT_FALSE(app.vector_tools->drag);
  VectorNodeList moved = before;
  ASSERT_TRUE(transform_top_nodes(moved, {50}, {1, 0, 0, 1, offset[0], offset[1]}));
  ASSERT_EQ(layer().graphic->nodes.size(), 1u);
  EXPECT_EQ(layer().graphic->nodes[0]->group()->transform, moved[0]->group()->transform);
  EXPECT_EQ(layer().graphic->nodes[0]->group()->children, moved[0]->group()->children);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(layer().graphic->nodes, before) << "the undo left the group moved";
}

INSTANTIATE_TEST_SUITE_P(FewOrPastTheBudget, MovedGroupOutlines, ::testing::Values(60, kDragOutlinePoints / 5 + 200));

// A held group that holds a text shows its text's frame where the move carries it.
TEST_F(VectorLiftHost, AHeldGroupsTextFrameFollowsTheMove) {
  LoadedDocument& doc = app.live->content;
  set_windowless_mode(app, DocumentMode::Vector);
  VectorObject text = test::filled_rectangle(60, 0, 0, 1, 1, {0, 0, 0, 255});
  LiveText area;
  area.layout = TextLayoutKind::Area;
  area.width = 40, area.height = 20;
  text.live = area;
  text.transform = {1, 0, 0, 1, 30, 40};
  VectorGroup with_text;
  with_text.id = 61;
  with_text.children = {make_vector_node(std::move(text))};
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, {make_vector_node(std::move(with_text))},
                                    app.store, doc.width, doc.height));
  select_objects_on_layer(app, layer().id, {61}, {});
  const auto mapping = view_mapping(app);
  ASSERT_TRUE(mapping);
  ASSERT_TRUE(begin_live_object_edit(app));
  for (const VectorPoint offset : {VectorPoint{10, -5}, VectorPoint{24, 3}}) {
    app.vector_tools->drag.emplace().offset = offset;
    const VectorPanelState held = build_vector_panel_state(app);
    ASSERT_EQ(held.text_frames.size(), 1u);
    ASSERT_EQ(held.text_frames[0].points.size(), 5u);
    const auto corner = mapping->to_window(30 + offset[0], 40 + offset[1]);
    EXPECT_NEAR(held.text_frames[0].points[0][0], float(corner[0]), 1e-3f) << offset[0];
    EXPECT_NEAR(held.text_frames[0].points[0][1], float(corner[1]), 1e-3f) << offset[1];
  }
  (void)cancel_vector_gestures(app);
}

// A document of white paper `side` pixels square under a graphic layer holding `nodes`,
// opened in `app` (which has its GPU already), with the Selection tool at a window pixel per
// canvas pixel.
void open_white_artwork(App& app, const test::TempFolder& folder, std::uint32_t side, VectorNodeList nodes) {
  const auto path = folder.path / "white.quoril";
  test::write_solid_document(path, side, side, 255, 255, 255);
  open_path(app, path, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  app.canvas = make_canvas_view_input(app);
  run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
  LoadedDocument& doc = app.live->content;
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, std::move(nodes), app.store, doc.width,
                                    doc.height));
  run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicSelect}));
  app.live->view.zoom /= vector_pixel_scale(app);  // a window pixel per canvas pixel
}

// A Selection-tool pointer event at a canvas point.
// The lifted object in document space: the isolated groups' transforms come first (the
// outermost last), then the move's delta; a path that stops naming a shown, unlocked group
// gives the object its own transform back.
// A move of one object on a canvas of many tiles composites again only the tiles the object
// left and reached, when it is lifted and when the release or Escape puts it down: a whole
// composite of a large canvas takes many frames of a software renderer. What the screen then
// shows is what a whole composite shows.
TEST(VectorLiftComposite, AMoveCompositesOnlyTheTilesTheObjectLeftAndReached) {
  constexpr std::uint32_t kSide = 1024;  // 4 x 4 tiles
  const struct {
    const char* what;
    bool released;
  } rows[] = {{"released", true}, {"dropped with Escape", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::FakeApp fake;
    App& app = fake.app;
    test::TempFolder folder{"quoril-vector-lift-tiles"};
    if (!test::attach_headless_gpu(app, kSide, kSide)) GTEST_SKIP() << "no headless GPU";
    // Object 3 inside the tile at (1, 1), object 4 far from it.
    open_white_artwork(app, folder, kSide,
                       {make_vector_node(test::filled_rectangle(3, 300, 300, 360, 360, {0, 0, 255, 255})),
                        make_vector_node(test::filled_rectangle(4, 800, 800, 900, 900, {0, 160, 0, 255}))});
    ASSERT_FALSE(HasFatalFailure());
    LoadedDocument& doc = app.live->content;
    Compositor& c = *app.gpu->compositor;
    // The tiles the next frame composites: all of them when the App asks for a whole composite.
    const auto dirty_now = [&] {
      if (std::exchange(app.canvas_needs_composite, false)) mark_all_tiles_dirty(c);
      return dirty_tile_count(c);
    };
    const auto composite_all_dirty = [&] {
      (void)dirty_now();
      ASSERT_TRUE(composite_canvas(c, doc.layers_state, CompositeInputs{}).has_value());
      ASSERT_EQ(dirty_tile_count(c), 0u);
    };
    mark_all_tiles_dirty(c);
    composite_all_dirty();
    const auto pointer = [&](std::uint8_t phase, float x, float y) { test::selection_pointer(app, phase, x, y); };
    pointer(kPointerDown, 330, 330);
    pointer(kPointerMoved, 342, 337);
    ASSERT_TRUE(app.vector_tools->lifted) << "the move lifted nothing";
    ASSERT_TRUE(land_vector_redraw(app));  // the layer's tiles without the object
    EXPECT_EQ(dirty_now(), 1u) << "the lift composites more than the object's tile";
    composite_all_dirty();
    pointer(kPointerMoved, 630, 340);  // into the tile at (2, 1)
    if (row.released) {
      pointer(kPointerUp, 630, 340);
    } else {
      ASSERT_TRUE(cancel_vector_gestures(app));
    }
    EXPECT_FALSE(app.vector_tools->lifted);
    const std::uint64_t dirty = dirty_now();
    EXPECT_LE(dirty, 2u) << "the object's old and new tiles, nothing more";
    EXPECT_GE(dirty, 1u);
    composite_all_dirty();
    const auto read = [&] { return testing::read_texture(*app.device, c.close.texture, 0, 0, kSide, kSide); };
    const std::vector<std::uint8_t> shown = read();
    mark_all_tiles_dirty(c);
    composite_all_dirty();
    EXPECT_TRUE(shown == read()) << "the tiles composited again differ from a whole composite";
  }
}

// A frame as the window's composites it: three tiles (those a held move waits for first),
// then the lifted object drawn where the drag has it.
void lift_frame(App& app) {
  Compositor& c = *app.gpu->compositor;
  if (std::exchange(app.canvas_needs_composite, false)) mark_all_tiles_dirty(c);
  CompositeInputs inputs;
  inputs.tile_budget = 3;
  ASSERT_TRUE(composite_held_move_first(app, inputs));
  ASSERT_TRUE(composite_lifted_object(app, inputs));
}

// A move of an object across most of a canvas whose tiles take several composites (a few
// tiles each, as the frames of a large canvas do): from the lift until every tile it left
// is composited without it the screen keeps the object where it was, its picture laid only
// over those tiles; after the release or Escape its picture stays where the object lands, laid
// only over the tiles still to show it there, until they all do. An undo right after the
// release, or its layer made translucent, lets the picture go at once. What the tiles then
// show is a whole composite.
TEST(VectorLiftComposite, TheScreenShowsTheObjectWholeWhileItsTilesCompositeAgain) {
  constexpr std::uint32_t kSide = 1024;  // 4 x 4 tiles
  enum class End { Release, Escape, ReleaseThenUndo, ReleaseThenTranslucent };
  const struct {
    const char* what;
    End end;
  } rows[] = {{"released", End::Release},
              {"dropped with Escape", End::Escape},
              {"undone at once", End::ReleaseThenUndo},
              {"its layer made translucent at once", End::ReleaseThenTranslucent}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::FakeApp fake;
    App& app = fake.app;
    test::TempFolder folder{"quoril-vector-lift-whole"};
    if (!test::attach_headless_gpu(app, kSide, kSide)) GTEST_SKIP() << "no headless GPU";
    open_white_artwork(app, folder, kSide, {make_vector_node(test::filled_rectangle(3, 100, 100, 700, 700, {0, 0, 255, 255}))});
    ASSERT_FALSE(HasFatalFailure());
    LoadedDocument& doc = app.live->content;
    Compositor& c = *app.gpu->compositor;
    mark_all_tiles_dirty(c);
    ASSERT_TRUE(composite_canvas(c, doc.layers_state, CompositeInputs{}).has_value());
    const auto frame = [&] { lift_frame(app); };
    // The tiles waiting to show the object where it is: to be composited, or drawn again by a
    // worker first.
    const auto waiting = [&] {
      std::set<std::uint64_t> out;
      for (std::uint64_t t = 0; t < 16; ++t)
        if (c.dirty[t] != 0) out.insert(t);
      for (const std::uint64_t t : vector_redraw_cells(app)) out.insert(t);
      return out;
    };
    // The tiles under each of the picture's clips: all waiting (`pending`) or none.
    const auto clips_lie_on = [&](const LiftedScreenPicture& p, bool pending) {
      std::set<std::uint64_t> under;
      const std::set<std::uint64_t> held = waiting();
      for (const auto& r : p.clips)
        for (auto y = std::uint64_t(r[1]) / 256; y * 256 < std::uint64_t(r[3]); ++y)
          for (auto x = std::uint64_t(r[0]) / 256; x * 256 < std::uint64_t(r[2]); ++x) {
            EXPECT_EQ(held.contains(y * 4 + x), pending) << "tile " << x << ", " << y;
            under.insert(y * 4 + x);
          }
      return under;
    };
    const auto pointer = [&](std::uint8_t phase, float x, float y) { test::selection_pointer(app, phase, x, y); };
    // The picture's place against the object's at rest (96: its bounds and a margin).
    const auto placed_at = [](const LiftedScreenPicture& p, float dx, float dy) -> ::testing::AssertionResult {
      if (std::abs(p.area[0] - (96 + dx)) < 0.01f && std::abs(p.area[1] - (96 + dy)) < 0.01f)
        return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "at " << p.area[0] << ", " << p.area[1];
    };
    for (int i = 0; i < 20 && (app.canvas_needs_composite || dirty_tile_count(c) != 0); ++i) frame();
    // A whole composite asked for just before (as a change of the selected layer asks): the
    // object waits for its own tiles, not for those.
    mark_all_tiles_dirty(c);
    pointer(kPointerDown, 400, 400);
    pointer(kPointerMoved, 440, 420);
    ASSERT_TRUE(app.vector_tools->lifted) << "the move lifted nothing";
    ASSERT_TRUE(land_vector_redraw(app));  // the layer's tiles without the object
    // The tiles of the object where the press found it.
    const std::uint64_t old_tiles[] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    const auto old_tiles_left = [&] { return std::ranges::any_of(old_tiles, [&](std::uint64_t t) { return c.dirty[t] != 0; }); };
    ASSERT_TRUE(old_tiles_left());
    int lift_frames = 0;
    for (; old_tiles_left() && lift_frames < 20; ++lift_frames) {
      frame();
      // The picture follows the pointer from the first frame, while the old tiles catch up.
      const auto shown = lifted_screen_picture(app);
      ASSERT_TRUE(shown) << "the lifted object waits for its old tiles before it follows";
      EXPECT_TRUE(placed_at(*shown, 40, 20)) << "the picture lags the drag";
      EXPECT_TRUE(shown->clips.empty());
      if (!old_tiles_left()) break;
    }
    // Its nine tiles go first, three a frame, ahead of the whole composite asked for.
    EXPECT_EQ(lift_frames, 2) << "the lift's tiles waited behind others";
    ASSERT_NE(dirty_tile_count(c), 0u) << "no tile but the object's left to composite";
    const auto following = lifted_screen_picture(app);
    ASSERT_TRUE(following);
    EXPECT_TRUE(following->clips.empty());
    EXPECT_TRUE(placed_at(*following, 40, 20)) << "the picture does not follow the drag once the tiles are done";
    pointer(kPointerMoved, 500, 460);
    frame();
    if (row.end == End::Escape) {
      ASSERT_TRUE(cancel_vector_gestures(app));
    } else {
      pointer(kPointerUp, 500, 460);
    }
    EXPECT_FALSE(app.vector_tools->lifted);
    const float dx = row.end == End::Escape ? 0 : 100, dy = row.end == End::Escape ? 0 : 60;
    ASSERT_NE(dirty_tile_count(c), 0u);
    const auto landed = lifted_screen_picture(app);
    ASSERT_TRUE(landed) << "the object left the screen before its tiles showed it";
    EXPECT_TRUE(placed_at(*landed, dx, dy)) << "not where the object lands";
    // The picture goes at once when what it stands for changes under it.
    const bool let_go = row.end == End::ReleaseThenUndo || row.end == End::ReleaseThenTranslucent;
    if (row.end == End::ReleaseThenUndo) run_app_action(app, make_action<ActionTag::Undo>());
    if (row.end == End::ReleaseThenTranslucent) {
      doc.layers_state.layers[1].opacity = 0.5f;
      mark_all_tiles_dirty(c);
    }
    if (let_go) EXPECT_FALSE(lifted_screen_picture(app)) << "the picture stayed over a changed artwork";
    for (int i = 0; i < 200 && !waiting().empty(); ++i) {
      const auto shown = lifted_screen_picture(app);
      const std::size_t before = waiting().size();
      const bool drawing = !vector_redraw_cells(app).empty();
      if (let_go) {
        EXPECT_FALSE(shown) << "the picture came back over a changed artwork";
      } else {
        ASSERT_TRUE(shown) << "the object left the screen before its tiles showed it";
        EXPECT_TRUE(placed_at(*shown, dx, dy));
        // Every tile waiting to show the object lies under the picture.
        const std::set<std::uint64_t> under = clips_lie_on(*shown, true);
        for (const std::uint64_t t : waiting()) EXPECT_TRUE(under.contains(t)) << "tile " << t << " waits without the picture over it";
      }
      frame();
      // Each frame composites some once the worker's tiles are in.
      if (!drawing && !let_go) EXPECT_LT(waiting().size(), before);
      if (drawing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(dirty_tile_count(c), 0u);
    EXPECT_FALSE(lifted_screen_picture(app)) << "the picture stayed over tiles that show the object";
    frame();
    EXPECT_FALSE(app.vector_tools->landing);
    const auto read = [&] { return testing::read_texture(*app.device, c.close.texture, 0, 0, kSide, kSide); };
    const std::vector<std::uint8_t> shown = read();
    mark_all_tiles_dirty(c);
    ASSERT_TRUE(composite_canvas(c, doc.layers_state, CompositeInputs{}).has_value());
    EXPECT_TRUE(shown == read()) << "the tiles composited again differ from a whole composite";
  }
}

// A move of a group of many paths has its picture drawn by a worker. Until the picture is in,
// the frames keep the group where it was (the tiles it left are not composited without it)
// and lay no picture over them; then the picture shows where the drag has gone meanwhile, and
// the release, Escape or an undo after it lands the group as a move drawn at once does.
TEST(VectorLiftComposite, AGroupOfManyPathsShowsWhereItWasUntilItsPictureIsDrawn) {
  constexpr std::uint32_t kSide = 1024;  // 4 x 4 tiles
  enum class End { Release, Escape, ReleaseThenUndo };
  const struct {
    const char* what;
    End end;
    bool before_picture;  // the gesture ends as the worker starts drawing
    bool worker_fails = false;  // the worker runs out of memory: the drag draws the group itself
  } rows[] = {{"released", End::Release, false},
              {"dropped with Escape", End::Escape, false},
              {"released, then undone", End::ReleaseThenUndo, false},
              {"released before its picture", End::Release, true},
              {"dropped with Escape before its picture", End::Escape, true},
              {"its worker out of memory, released", End::Release, false, true},
              {"its worker out of memory, released, then undone", End::ReleaseThenUndo, false, true},
              {"its worker out of memory, released before its picture", End::Release, true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::FakeApp fake;
    App& app = fake.app;
    test::TempFolder folder{"quoril-vector-lift-worker"};
    if (!test::attach_headless_gpu(app, kSide, kSide)) GTEST_SKIP() << "no headless GPU";
    // 500 blue squares of 16 units, 20 apart, from 100, 100 to 596, 476.
    VectorGroup group;
    group.id = 1000;
    for (std::uint64_t i = 0; i < 500; ++i) {
      const float x = 100 + float(i % 25) * 20, y = 100 + float(i / 25) * 20;
      group.children.push_back(make_vector_node(test::filled_rectangle(i + 1, x, y, x + 16, y + 16, {0, 0, 255, 255})));
    }
    open_white_artwork(app, folder, kSide, {make_vector_node(std::move(group))});
    ASSERT_FALSE(HasFatalFailure());
    LoadedDocument& doc = app.live->content;
    Compositor& c = *app.gpu->compositor;
    mark_all_tiles_dirty(c);
    ASSERT_TRUE(composite_canvas(c, doc.layers_state, CompositeInputs{}).has_value());
    const auto read = [&] { return testing::read_texture(*app.device, c.close.texture, 0, 0, kSide, kSide); };
    const auto blue_at = [&](const std::vector<std::uint8_t>& px, std::size_t x, std::size_t y) {
      const std::uint8_t* p = &px[(y * kSide + x) * 4];
      return p[0] < 40 && p[1] < 40 && p[2] > 200;
    };
    const auto settled = [&] { return dirty_tile_count(c) == 0 && !app.canvas_needs_composite && vector_redraw_cells(app).empty(); };
    const auto settle = [&] {
      for (const test::HangDeadline deadline; !settled() && deadline.left();) {
        lift_frame(app);
        if (!vector_redraw_cells(app).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_TRUE(settled());
    };
    settle();
    // The worker waits at the gate until the test opens it.
    std::promise<void> open;
    const std::shared_future<void> gate = open.get_future().share();
    vector_tools_state(app).lift_picture_gate = [gate, fails = row.worker_fails] {
      gate.wait();
      if (fails) throw std::bad_alloc();
    };
    std::atomic<int> woken{0};
    vector_tools_state(app).wake_loop = [&woken] { ++woken; };
    test::selection_pointer(app, kPointerDown, 105, 105);
    test::selection_pointer(app, kPointerMoved, 145, 125);
    ASSERT_TRUE(app.vector_tools->lifted) << "the move lifted nothing";
    // The layer's tiles without the group first: their worker wakes the loop too.
    ASSERT_TRUE(land_vector_redraw(app));
    woken = 0;
    for (int i = 0; i < 8; ++i) {
      lift_frame(app);
      if (i == 4) test::selection_pointer(app, kPointerMoved, 175, 155);
    }
    // Without input the frames ask for none while the worker draws: it wakes the loop itself.
    int asked = 0;
    app.request_redraw = [&asked] { ++asked; };
    for (int i = 0; i < 3; ++i) lift_frame(app);
    EXPECT_EQ(asked, 0) << "the held picture asks for frames against its worker";
    EXPECT_FALSE(lifted_screen_picture(app)) << "a picture shows before the worker drew it";
    {
      const std::vector<std::uint8_t> held = read();
      EXPECT_TRUE(blue_at(held, 108, 108) && blue_at(held, 588, 468)) << "the group left its place before its picture came";
    }
    open.set_value();
    std::optional<LiftedScreenPicture> shown;
    if (!row.before_picture) {
      ASSERT_TRUE(test::poll_until([&] { return woken.load() > 0; })) << "the worker never woke the loop";
      EXPECT_TRUE(lift_picture_drawn(app)) << "woken before its picture could be taken";
      int steps = 0;
      ASSERT_TRUE(test::poll_until([&] {
        // With no picture from the worker, the next step of the drag draws one here.
        if (row.worker_fails) test::selection_pointer(app, kPointerMoved, 175 + (++steps % 2), 155);
        lift_frame(app);
        shown = lifted_screen_picture(app);
        return shown.has_value();
      }, std::chrono::milliseconds(1))) << "the picture never came";
      // Drawn for the move at the first frame, carried to the drag's place now: its corner lies
      // a few pixels (its margin, held to whole pixels where it was drawn) before the group's.
      ASSERT_TRUE(app.vector_tools->drag);
      const VectorPoint offset = app.vector_tools->drag->offset;
      EXPECT_GT(offset[0], 60.0f) << "the drag's last move";
      for (int i = 0; i < 2; ++i) {
        EXPECT_LE(shown->area[i], 100 + offset[i]) << "axis " << i;
        EXPECT_GT(shown->area[i], 100 + offset[i] - 8) << "axis " << i;
    }
    settle();
    EXPECT_FALSE(blue_at(read(), 108, 108)) << "the tiles the group left still show it under its picture";
    ASSERT_TRUE(lifted_screen_picture(app)) << "the picture went while the drag holds the group";
    }
    if (row.end == End::Escape) {
      ASSERT_TRUE(cancel_vector_gestures(app));
    } else {
      test::selection_pointer(app, kPointerUp, 175, 155);
    }
    if (row.end == End::ReleaseThenUndo) run_app_action(app, make_action<ActionTag::Undo>());
    EXPECT_FALSE(app.vector_tools->lifted);
    settle();
    EXPECT_FALSE(lifted_screen_picture(app)) << "the picture stayed over tiles that show the group";
    const std::vector<std::uint8_t> landed = read();
    const bool moved = row.end == End::Release;
    EXPECT_EQ(blue_at(landed, 108, 108), !moved) << "the group's first square where the press found it";
    // Between four squares where the press found them, in the moved first one.
    EXPECT_EQ(blue_at(landed, 178, 158), moved) << "the group where the drag left it";
    mark_all_tiles_dirty(c);
    ASSERT_TRUE(composite_canvas(c, doc.layers_state, CompositeInputs{}).has_value());
    EXPECT_TRUE(landed == read()) << "the tiles composited again differ from a whole composite";
  }
}

// The release or Escape of a move laid over the screen leaves the layer's changed tiles to a
// worker, its picture over them meanwhile. Whatever reads or changes the document first lands
// them: the layer then holds what a whole redraw of its artwork gives, at once, and the frames
// after end on a whole composite.
TEST(VectorLiftComposite, TilesLeftToAWorkerLandBeforeAnythingReadsThem) {
  constexpr std::uint32_t kSide = 1024;  // 4 x 4 tiles
  const struct {
    const char* what;
    bool escape;  // the move is dropped with Escape instead of released
    std::function<void(App&)> then;
  } rows[] = {
      {"a save", false, [](App& app) { test::save_current_and_wait(app); }},
      {"a save after Escape", true, [](App& app) { test::save_current_and_wait(app); }},
      {"an undo", false, [](App& app) { run_app_action(app, make_action<ActionTag::Undo>()); }},
      {"an undo and a redo", false,
       [](App& app) {
         run_app_action(app, make_action<ActionTag::Undo>());
         run_app_action(app, make_action<ActionTag::Redo>());
       }},
      {"a tool switch", false,
       [](App& app) { run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicRectangle})); }},
      {"the next move's press", false, [](App& app) { test::selection_pointer(app, kPointerDown, 500, 460); }},
      {"Escape", false, [](App& app) { (void)cancel_vector_gestures(app); }},
      {"another edit of the layer", false,
       [](App& app) {
         const Layer& layer = app.live->content.layers_state.layers[1];
         VectorNodeList nodes = layer.graphic->nodes;
         nodes.push_back(make_vector_node(test::filled_rectangle(9, 20, 900, 80, 980, {200, 0, 0, 255})));
         ASSERT_TRUE(commit_edited_objects(app, {SceneChange{layer.graphic->nodes, layer.id, std::move(nodes)}}));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::FakeApp fake;
    App& app = fake.app;
    test::TempFolder folder{"quoril-vector-lift-later"};
    if (!test::attach_headless_gpu(app, kSide, kSide)) GTEST_SKIP() << "no headless GPU";
    open_white_artwork(app, folder, kSide, {make_vector_node(test::filled_rectangle(3, 100, 100, 700, 700, {0, 0, 255, 255}))});
    ASSERT_FALSE(HasFatalFailure());
    app.live->path = folder.path / "white.quoril";
    LoadedDocument& doc = app.live->content;
    Compositor& c = *app.gpu->compositor;
    const auto frame = [&] { lift_frame(app); };
    for (int i = 0; i < 20 && dirty_tile_count(c) != 0; ++i) frame();
    test::selection_pointer(app, kPointerDown, 400, 400);
    test::selection_pointer(app, kPointerMoved, 440, 420);
    ASSERT_TRUE(land_vector_redraw(app));  // the layer's tiles without the object, before the release
    for (int i = 0; i < 4; ++i) frame();
    test::selection_pointer(app, kPointerMoved, 500, 460);
    frame();
    std::atomic<int> woken{0};
    vector_tools_state(app).wake_loop = [&woken] { ++woken; };
    if (row.escape) {
      ASSERT_TRUE(cancel_vector_gestures(app));
    } else {
      test::selection_pointer(app, kPointerUp, 500, 460);
    }
    const std::vector<std::uint64_t> drawing = vector_redraw_cells(app);
    ASSERT_FALSE(drawing.empty()) << "the release drew the layer's tiles itself";
    // The picture lies over every tile the worker draws, whatever their composite shows.
    const auto shown = lifted_screen_picture(app);
    ASSERT_TRUE(shown) << "the object left the screen while its tiles were drawn";
    for (const std::uint64_t t : drawing) {
      const float x = float(t % 4) * 256 + 128, y = float(t / 4) * 256 + 128;
      EXPECT_TRUE(std::ranges::any_of(shown->clips, [&](const auto& r) { return x > r[0] && x < r[2] && y > r[1] && y < r[3]; }))
          << "tile " << t << " shows no picture while it is drawn";
    }
    // Its end wakes the loop and makes a frame due, which lands the tiles: without it the canvas
    // kept its look from before them until some other frame came.
    ASSERT_TRUE(test::poll_until([&] { return woken.load() > 0; })) << "the worker never woke the loop";
    EXPECT_TRUE(lift_picture_drawn(app)) << "no frame is due for the worker's tiles";
    row.then(app);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(vector_redraw_cells(app).empty()) << "the tiles drawn for later did not land first";
    const auto redrawn_whole = [&]() -> ::testing::AssertionResult {
      const Layer& layer = doc.layers_state.layers[1];
      Layer redrawn;
      redrawn.tiles.assign(layer.tiles.size(), nullptr);
      redrawn.graphic = layer.graphic;
      render_vector_layer_tiles(redrawn, app.store, kSide, kSide, std::nullopt);
      const auto whole = read_grid_pixels(app.store, redrawn.tiles, kSide, kSide);
      const auto held = read_grid_pixels(app.store, layer.tiles, kSide, kSide);
      if (whole && held && *held == *whole) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "the layer's tiles differ from a whole redraw of its artwork";
    };
    EXPECT_TRUE(redrawn_whole());
    for (int i = 0; i < 200 && (dirty_tile_count(c) != 0 || app.vector_tools->landing || app.canvas_needs_composite); ++i) frame();
    EXPECT_TRUE(redrawn_whole()) << "after the frames";
    ASSERT_EQ(dirty_tile_count(c), 0u);
    const auto read = [&] { return testing::read_texture(*app.device, c.close.texture, 0, 0, kSide, kSide); };
    const std::vector<std::uint8_t> composited = read();
    mark_all_tiles_dirty(c);
    ASSERT_TRUE(composite_canvas(c, doc.layers_state, CompositeInputs{}).has_value());
    EXPECT_TRUE(composited == read()) << "the tiles composited again differ from a whole composite";
  }
}

// The lift leaves the layer's tiles without the object to a worker: the drag's frames come
// and carry the object's picture from the first, over the layer as the press found it, while
// the worker is held. Ended before the worker's tiles came, the release or Escape keep the
// press-time tiles and the worker's never land; ended after, they land first. Either
// way the layer then holds what a whole redraw of its artwork gives, the screen a whole
// composite, and an undo gives the layer back as it was. A save lands the tiles first.
TEST(VectorLiftComposite, TheLiftsTilesAreDrawnAsideWhileTheDragMoves) {
  constexpr std::uint32_t kSide = 1024;  // 4 x 4 tiles
  enum class End { Release, Escape, Save };
  const struct {
    const char* what;
    End end;
    bool tiles_first;  // the worker's tiles come before the gesture ends
    bool undo = false;
  } rows[] = {{"released before its tiles", End::Release, false, true},
              {"dropped with Escape before its tiles", End::Escape, false},
              {"saved before its tiles", End::Save, false},
              {"released after its tiles", End::Release, true, true},
              {"dropped with Escape after its tiles", End::Escape, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::FakeApp fake;
    App& app = fake.app;
    test::TempFolder folder{"quoril-vector-lift-aside"};
    if (!test::attach_headless_gpu(app, kSide, kSide)) GTEST_SKIP() << "no headless GPU";
    // A translucent red square over a blue one; the red one is moved.
    open_white_artwork(app, folder, kSide,
                       {make_vector_node(test::filled_rectangle(3, 100, 100, 400, 400, {0, 0, 255, 255})),
                        make_vector_node(test::filled_rectangle(4, 300, 300, 600, 600, {255, 0, 0, 160}))});
    ASSERT_FALSE(HasFatalFailure());
    app.live->path = folder.path / "white.quoril";
    LoadedDocument& doc = app.live->content;
    Compositor& c = *app.gpu->compositor;
    const auto read = [&] { return testing::read_texture(*app.device, c.close.texture, 0, 0, kSide, kSide); };
    const auto tiles = [&] {
      return read_grid_pixels(app.store, doc.layers_state.layers[1].tiles, kSide, kSide).value_or(std::vector<std::uint8_t>{});
    };
    const auto settle = [&] {
      for (test::StepDeadline deadline;
           (dirty_tile_count(c) != 0 || app.canvas_needs_composite || (app.vector_tools && app.vector_tools->landing) ||
            !vector_redraw_cells(app).empty()) &&
           deadline.left(dirty_tile_count(c));) {
        lift_frame(app);
        if (!vector_redraw_cells(app).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_EQ(dirty_tile_count(c), 0u);
    };
    mark_all_tiles_dirty(c);
    settle();
    ASSERT_FALSE(HasFatalFailure());
    const VectorNodeList press_nodes = doc.layers_state.layers[1].graphic->nodes;
    const std::vector<std::uint8_t> press_tiles = tiles(), press_screen = read();
    // The worker waits at the gate until the test opens it.
    std::promise<void> open;
    const std::shared_future<void> gate = open.get_future().share();
    std::atomic<int> reached{0};
    vector_tools_state(app).redraw_gate = [gate, &reached] {
      ++reached;
      (void)gate.wait_for(test::kHangBound);
    };
    test::selection_pointer(app, kPointerDown, 550, 550);
    test::selection_pointer(app, kPointerMoved, 590, 570);
    ASSERT_TRUE(app.vector_tools->lifted) << "the move lifted nothing";
    for (int i = 0; i < 3; ++i) lift_frame(app);
    {
      const auto shown = lifted_screen_picture(app);
      ASSERT_TRUE(shown) << "the drag shows no moved object while the layer's tiles are drawn";
      // The object's corner and the picture's margin of 4, carried by the move.
      EXPECT_NEAR(shown->area[0], 296 + 40, 0.01f) << "the picture is not where the drag has it";
      EXPECT_NEAR(shown->area[1], 296 + 20, 0.01f);
      ASSERT_TRUE(tiles() == press_tiles) << "the layer's tiles without the object were drawn for the first frame";
      EXPECT_TRUE(read() == press_screen) << "the canvas under the picture is not the layer as the press found it";
    }
    ASSERT_TRUE(test::poll_until([&] { return reached.load() > 0; })) << "no worker draws the layer's tiles";
    if (row.tiles_first) {
      open.set_value();
      settle();
      ASSERT_FALSE(HasFatalFailure());
      EXPECT_FALSE(tiles() == press_tiles) << "the tiles without the object never landed";
      ASSERT_TRUE(lifted_screen_picture(app)) << "the picture went while the drag holds the object";
    }
    switch (row.end) {
      case End::Release: test::selection_pointer(app, kPointerUp, 590, 570); break;
      case End::Escape: ASSERT_TRUE(cancel_vector_gestures(app)); break;
      case End::Save:
        // The save waits for the worker's tiles; the object then goes back as Escape puts it.
        if (!row.tiles_first) open.set_value();
        test::save_current_and_wait(app);
        break;
    }
    if (!row.tiles_first && row.end != End::Save) open.set_value();
    EXPECT_FALSE(app.vector_tools->lifted);
    settle();
    ASSERT_FALSE(HasFatalFailure());
    const Layer& layer = doc.layers_state.layers[1];
    const auto redrawn_whole = [&] {
      Layer redrawn;
      redrawn.tiles.assign(layer.tiles.size(), nullptr);
      redrawn.graphic = layer.graphic;
      render_vector_layer_tiles(redrawn, app.store, kSide, kSide, std::nullopt);
      return read_grid_pixels(app.store, redrawn.tiles, kSide, kSide).value_or(std::vector<std::uint8_t>{});
    };
    const bool moved = row.end == End::Release;
    EXPECT_EQ(layer.graphic->nodes == press_nodes, !moved);
    EXPECT_TRUE(tiles() == redrawn_whole()) << "the layer's tiles differ from a whole redraw of its artwork";
    if (!moved) EXPECT_TRUE(tiles() == press_tiles) << "the object did not come back as it was";
    const std::vector<std::uint8_t> shown = read();
    mark_all_tiles_dirty(c);
    ASSERT_TRUE(composite_canvas(c, doc.layers_state, CompositeInputs{}).has_value());
    EXPECT_TRUE(shown == read()) << "the screen differs from a whole composite";
    if (row.undo) {
      run_app_action(app, make_action<ActionTag::Undo>());
      settle();
      ASSERT_FALSE(HasFatalFailure());
      EXPECT_TRUE(layer.graphic->nodes == press_nodes) << "the undo did not put the object back";
      EXPECT_TRUE(tiles() == press_tiles) << "the undone layer's tiles differ from the press's";
      EXPECT_TRUE(read() == press_screen) << "the undone canvas differs from the press's";
    }
  }
}

// An object under a layer of plain artwork is laid over the screen too, its picture carrying
// that artwork over it: no tile is composited while it follows the pointer, and the canvas
// under the picture with the picture laid on (as the screen lays it) shows what the document
// shows once the move lands, in the translucent artwork over the object and around it alike.
// The tiles after the release are a whole composite, and an undo gives the canvas back as it
// was before the move, pixel for pixel.
TEST(VectorLiftComposite, AnObjectUnderPlainArtworkShowsUnderItWhileItFollowsThePointer) {
  constexpr std::uint32_t kSide = 512;  // 2 x 2 tiles
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-vector-lift-under"};
  if (!test::attach_headless_gpu(app, kSide, kSide)) GTEST_SKIP() << "no headless GPU";
  open_white_artwork(app, folder, kSide, {make_vector_node(test::filled_rectangle(3, 100, 100, 220, 220, {220, 60, 20, 255}))});
  ASSERT_FALSE(HasFatalFailure());
  LoadedDocument& doc = app.live->content;
  // A layer above with a translucent square where the object goes, at 80 % opacity.
  run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
  ASSERT_EQ(doc.layers_state.layers.size(), 3u);
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 2,
                                    {make_vector_node(test::filled_rectangle(5, 280, 220, 420, 360, {30, 60, 220, 150}))},
                                    app.store, doc.width, doc.height));
  doc.layers_state.layers[2].opacity = 0.8f;
  doc.layers_state.active_layer = 1;
  Compositor& c = *app.gpu->compositor;
  const auto read = [&] { return testing::read_texture(*app.device, c.close.texture, 0, 0, kSide, kSide); };
  const auto settle = [&] {
    for (int i = 0; i < 200 && (dirty_tile_count(c) != 0 || app.canvas_needs_composite ||
                                (app.vector_tools && app.vector_tools->landing) ||
                                !vector_redraw_cells(app).empty());
         ++i) {
      lift_frame(app);
      if (!vector_redraw_cells(app).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(dirty_tile_count(c), 0u);
  };
  mark_all_tiles_dirty(c);
  settle();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::uint8_t> before = read();

  test::selection_pointer(app, kPointerDown, 160, 160);
  test::selection_pointer(app, kPointerMoved, 260, 220);
  test::selection_pointer(app, kPointerMoved, 310, 260);
  ASSERT_TRUE(app.vector_tools->lifted) << "the move lifted nothing";
  settle();
  ASSERT_FALSE(HasFatalFailure());
  const auto shown = lifted_screen_picture(app);
  ASSERT_TRUE(shown) << "the object under the artwork is composited into the tiles each step";
  test::selection_pointer(app, kPointerMoved, 311, 261);
  lift_frame(app);
  EXPECT_EQ(dirty_tile_count(c), 0u) << "a step of the move left tiles to composite";
  test::selection_pointer(app, kPointerMoved, 310, 260);
  lift_frame(app);
  const auto carried = lifted_screen_picture(app);
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->view, shown->view) << "a step of the move made a new picture";
  const std::vector<std::uint8_t> under = read();
  const std::shared_ptr<gpu::Texture>& texture = carried->view->texture();
  const std::uint32_t tw = texture->width(), th = texture->height();
  const std::vector<std::uint8_t> picture = testing::read_texture(*app.device, texture, 0, 0, tw, th);

  // A drag that scales draws the picture again each step, the artwork still carried over it.
  const std::optional<VectorTransform> was =
      std::exchange(app.vector_tools->drag->transform, VectorTransform{1.5f, 0, 0, 1.5f, 0, 0});
  ASSERT_TRUE(composite_lifted_object(app, CompositeInputs{}));
  const auto scaled = lifted_screen_picture(app);
  ASSERT_TRUE(scaled);
  {
    // Canvas point (305, 275): in the scaled object (150 to 330) and under the artwork above.
    const std::shared_ptr<gpu::Texture>& t = scaled->view->texture();
    const auto& a = scaled->area;
    const auto& uv = scaled->texels;
    const float u = uv[0] + (305.5f - a[0]) / (a[2] - a[0]) * (uv[2] - uv[0]);
    const float v = uv[1] + (275.5f - a[1]) / (a[3] - a[1]) * (uv[3] - uv[1]);
    const auto texel = testing::read_texture(*app.device, t, std::uint32_t(u * float(t->width())),
                                             std::uint32_t(v * float(t->height())), 1, 1);
    ASSERT_EQ(texel.size(), 4u);
    EXPECT_EQ(texel[3], 255) << "no object where the scaled drag has it";
    EXPECT_GT(texel[2], 100) << "the scaled object is shown over the artwork above it";
  }
  app.vector_tools->drag->transform = was;
  ASSERT_TRUE(composite_lifted_object(app, CompositeInputs{}));

  test::selection_pointer(app, kPointerUp, 310, 260);
  EXPECT_FALSE(app.vector_tools->lifted);
  settle();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::uint8_t> landed = read();
  mark_all_tiles_dirty(c);
  settle();
  EXPECT_TRUE(landed == read()) << "the tiles after the release differ from a whole composite";

  // The picture laid over the canvas under it, premultiplied in linear light as the screen
  // lays it, against the landed canvas.
  const auto& decode = srgb_to_linear_table();
  const auto x0 = std::int64_t(std::lround(carried->area[0])), y0 = std::int64_t(std::lround(carried->area[1]));
  const auto x1 = std::int64_t(std::lround(carried->area[2])), y1 = std::int64_t(std::lround(carried->area[3]));
  const auto u0 = std::int64_t(std::lround(carried->texels[0] * float(tw)));
  const auto v0 = std::int64_t(std::lround(carried->texels[1] * float(th)));
  int worst = 0;
  std::size_t under_artwork = 0;
  for (std::int64_t y = y0; y < y1; ++y)
    for (std::int64_t x = x0; x < x1; ++x) {
      const std::uint8_t* p = &picture[(std::size_t(y - y0 + v0) * tw + std::size_t(x - x0 + u0)) * 4];
      const std::size_t at = (std::size_t(y) * kSide + std::size_t(x)) * 4;
      const float a = float(p[3]) / 255.0f;
      for (std::size_t k = 0; k < 3; ++k) {
        const float laid = decode[p[k]] * a + (1.0f - a) * decode[under[at + k]];
        worst = std::max(worst, std::abs(int(linear_to_srgb_byte(laid)) - int(landed[at + k])));
      }
      under_artwork += x >= 285 && x < 330 && y >= 225 && y < 330;
    }
  EXPECT_LE(worst, 3) << "the screen shows the moved object otherwise than the document";
  EXPECT_GT(under_artwork, 1000u) << "the picture missed the artwork above it";

  run_app_action(app, make_action<ActionTag::Undo>());
  settle();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(before == read()) << "the undone move left the canvas otherwise than before it";
}

// A lifted move of a few paths draws each outline; one of thousands draws the frame around
// them, in the outlines' look, which a software renderer draws in no time.
TEST(DragOutlinesToPaint, PastTheirPointsTheOutlinesGiveWayToTheirFrame) {
  const auto outline = [](float x, float y) {
    HudPolyline line;
    line.points = {{x, y}, {x + 10, y}, {x + 10, y + 5}, {x, y + 5}};
    line.primary = 1;
    return line;
  };
  const std::vector<HudPolyline> few{outline(0, 0), outline(40, 30)};
  EXPECT_EQ(drag_outlines_to_paint(few), few);
  std::vector<HudPolyline> many;
  for (std::size_t i = 0; i * 4 <= kDragOutlinePoints; ++i) many.push_back(outline(float(i % 100) * 3, float(i / 100) * 2 + 7));
  const std::vector<HudPolyline> painted = drag_outlines_to_paint(many);
  ASSERT_EQ(painted.size(), 1u);
  const std::vector<VectorPoint> frame{{0, 7}, {307, 7}, {307, 7 + float((many.size() - 1) / 100) * 2 + 5},
                                       {0, 7 + float((many.size() - 1) / 100) * 2 + 5}, {0, 7}};
  EXPECT_EQ(painted[0].points, frame);
  EXPECT_EQ(painted[0].primary, 1);
}

TEST(LiftedObjectInDocumentSpace, IsolationAndDragOffsetPlaceTheCopy) {
  VectorGroup inner;
  inner.id = 20;
  inner.transform = {2, 0, 0, 2, 0, 0};
  VectorGroup outer;
  outer.id = 10;
  outer.transform = {1, 0, 0, 1, 100, 0};
  VectorGroup hidden_inner = inner;
  hidden_inner.hidden = true;
  VectorGroup locked_outer = outer;
  locked_outer.locked = true;
  const auto tree_of = [](VectorGroup o, VectorGroup i) {
    o.children = {make_vector_node(std::move(i))};
    return VectorNodeList{make_vector_node(test::filled_rectangle(5, 0, 0, 1, 1, {0, 0, 0, 255})),
                          make_vector_node(std::move(o))};
  };
  const VectorNodeList shown = tree_of(outer, inner);
  const VectorNodeList inner_hidden = tree_of(outer, hidden_inner);
  const VectorNodeList outer_locked = tree_of(locked_outer, inner);
  VectorObject lifted = test::filled_rectangle(7, 0, 0, 10, 10, {255, 0, 0, 255});
  lifted.transform = {1, 0, 0, 1, 3, 4};
  const std::vector<std::uint64_t> selected{9, 7};
  struct Case {
    const char* what;
    const VectorNodeList* tree;
    std::vector<std::uint64_t> path;
    VectorTransform expected;
  };
  const Case cases[] = {
      {"no isolation", &shown, {}, {1, 0, 0, 1, 3 + 1, 4 - 2}},
      {"two groups deep", &shown, {10, 20}, {2, 0, 0, 2, 100 + 6 + 1, 8 - 2}},
      {"one group deep", &shown, {10}, {1, 0, 0, 1, 100 + 3 + 1, 4 - 2}},
      {"the second group hidden", &inner_hidden, {10, 20}, {1, 0, 0, 1, 3 + 1, 4 - 2}},
      {"the first group locked", &outer_locked, {10, 20}, {1, 0, 0, 1, 3 + 1, 4 - 2}},
      {"a path id the tree lacks", &shown, {10, 99}, {1, 0, 0, 1, 3 + 1, 4 - 2}},
      {"a path id naming an object", &shown, {5}, {1, 0, 0, 1, 3 + 1, 4 - 2}},
      {"no artwork on the active layer", nullptr, {10, 20}, {1, 0, 0, 1, 3 + 1, 4 - 2}},
  };
  for (const Case& c : cases) {
    const auto copy = lifted_object_in_document_space(lifted, selected, c.tree, c.path, {1, -2});
    ASSERT_TRUE(copy) << c.what;
    EXPECT_EQ(copy->transform, c.expected) << c.what;
    EXPECT_EQ(copy->subpaths.size(), lifted.subpaths.size()) << c.what;
  }
  EXPECT_EQ(lifted.transform, (VectorTransform{1, 0, 0, 1, 3, 4})) << "the held object changed";
  const std::vector<std::uint64_t> others{9};
  EXPECT_FALSE(lifted_object_in_document_space(lifted, others, &shown, {}, {0, 0})) << "not selected, though held";
}

}  // namespace
}  // namespace quoril
