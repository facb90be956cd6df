// The Style Picker on a fake App: a press on empty canvas samples nothing and says so; Whole
// Style carries rows, opacity and blend to the selection as one undo step; Fill with nothing
// selected sets what new objects get; a locked layer's object is passed over for the one
// below; Rendered Color takes the composite's pixel at the canvas's right edge; a stroke
// sampled with nothing selected is the next object's whole stroke row; quick picks on one
// selection undo as one step.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/panels/workspace_host.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/vector_tools_state.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_history.h"
#include "tools/vector/new_objects.h"
#include "ui/color_panels/paint_defaults.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"
#include "app/workspace_state.h"

namespace quoril {
namespace {

struct StylePickerHost : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-style-picker"};

  void SetUp() override {
    const auto path = folder.path / "styles.quoril";
    test::write_solid_document(path, 200, 100, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    VectorObject source = test::filled_rectangle(1, 10, 10, 60, 60, {0, 0, 255, 255});
    source.name = "Blue";
    source.appearance.opacity = 0.5f;
    source.appearance.blend = BlendMode::Multiply;
    LoadedDocument& doc = app.live->content;
    ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1,
                                      {make_vector_node(std::move(source)),
                                       make_vector_node(test::filled_rectangle(2, 100, 10, 150, 60, {255, 0, 0, 255}))},
                                      app.store, doc.width, doc.height));
  }
  const VectorObject& object(std::uint64_t id) {
    return *find_object_by_id(app.live->content.layers_state.layers[1].graphic->nodes, id);
  }
  void mode(std::uint8_t m) { run_app_action(app, make_action<ActionTag::SetStylePickerMode>(m)); }
  std::string status() { return app.status ? app.status->title : std::string(); }
};

TEST_F(StylePickerHost, WholeStyleGoesToTheSelectionAsOneStepAndEmptyCanvasSamplesNothing) {
  select_objects_on_layer(app, app.live->content.layers_state.layers[1].id, {2});
  mode(1);
  pick_style_at_point(app, {80, 80});
  EXPECT_EQ(status(), "No graphic style at this point");
  EXPECT_EQ(std::get<SolidPaint>(object(2).appearance.rows[0].paint).rgba, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));

  mode(3);
  const std::size_t steps = app.live->content.undo_history->undo.size();
  pick_style_at_point(app, {30, 30});
  EXPECT_EQ(status(), "Style sampled");
  EXPECT_EQ(app.status->detail, "Whole Style from Blue");
  const Appearance& a = object(2).appearance;
  EXPECT_EQ(std::get<SolidPaint>(a.rows[0].paint).rgba, (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(a.opacity, 0.5f);
  EXPECT_EQ(a.blend, BlendMode::Multiply);
  EXPECT_EQ(app.live->content.undo_history->undo.size(), steps + 1);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(object(2).appearance.opacity, 1.0f) << "undo takes the sampled style back";
}

// Quick picks on one selection are one undo step, whatever each one sampled; a pick on
// another selection, or after another edit, is a step of its own.
TEST_F(StylePickerHost, QuickPicksOnOneSelectionUndoAsOneStep) {
  const std::uint64_t layer = app.live->content.layers_state.layers[1].id;
  UndoHistory& history = *app.live->content.undo_history;
  select_objects_on_layer(app, layer, {2});
  const std::size_t steps = history.undo.size();
  mode(1);
  pick_style_at_point(app, {30, 30});
  mode(3);
  pick_style_at_point(app, {30, 30});
  EXPECT_EQ(object(2).appearance.opacity, 0.5f);
  EXPECT_EQ(history.undo.size(), steps + 1) << "the second pick joins the first";
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(history.undo.size(), steps);
  EXPECT_EQ(object(2).appearance.opacity, 1.0f);
  EXPECT_EQ(std::get<SolidPaint>(object(2).appearance.rows[0].paint).rgba, (std::array<std::uint8_t, 4>{255, 0, 0, 255}))
      << "one undo takes both picks back";
  run_app_action(app, make_action<ActionTag::Redo>());
  EXPECT_EQ(object(2).appearance.opacity, 0.5f) << "redo brings both back";

  // A pick after the undo and redo, then one on another selection: separate steps.
  const std::size_t redone = history.undo.size();
  mode(1);
  pick_style_at_point(app, {120, 30});
  EXPECT_EQ(history.undo.size(), redone + 1) << "an undo or redo between ends the run";
  select_objects_on_layer(app, layer, {1, 2});
  pick_style_at_point(app, {30, 30});
  EXPECT_EQ(history.undo.size(), redone + 2) << "another selection starts a new step";
}

TEST_F(StylePickerHost, WithNothingSelectedTheSampleSetsWhatNewObjectsGet) {
  select_objects_on_layer(app, std::nullopt, {});
  mode(1);
  pick_style_at_point(app, {120, 30});
  EXPECT_TRUE(paint_eq(app_paint_defaults(app).fill, SolidPaint{{255, 0, 0, 255}, std::nullopt, 1.0f}));
  EXPECT_EQ(std::get<SolidPaint>(object(2).appearance.rows[0].paint).rgba, (std::array<std::uint8_t, 4>{255, 0, 0, 255}))
      << "the object itself is untouched";
  EXPECT_FALSE(app_paint_defaults(app).stored) << "a fill sampled alone keeps the rest";
  // The whole style is taken over: rows, opacity and blend.
  mode(3);
  pick_style_at_point(app, {30, 30});
  ASSERT_TRUE(app_paint_defaults(app).stored);
  EXPECT_EQ(app_paint_defaults(app).stored->opacity, 0.5f);
  EXPECT_EQ(app_paint_defaults(app).stored->blend, BlendMode::Multiply);
  EXPECT_TRUE(paint_eq(app_paint_defaults(app).fill, SolidPaint{{0, 0, 255, 255}, std::nullopt, 1.0f}));

  // Rendered Color at the right edge samples the last column: the white paper.
  mode(0);
  app_paint_defaults(app).target = 1;
  pick_style_at_point(app, {200, 50});
  EXPECT_TRUE(paint_eq(app_paint_defaults(app).stroke, SolidPaint{{255, 255, 255, 255}, std::nullopt, 1.0f}));
  EXPECT_EQ(app.main_color, (Rgb8{255, 255, 255}));
}

TEST_F(StylePickerHost, AStrokeSampledWithNothingSelectedIsTheNextObjectsWholeStroke) {
  VectorObject dashed = test::filled_rectangle(2, 100, 10, 150, 60, {255, 0, 0, 255});
  AppearanceItem stroke = test::solid_stroke_row({0, 128, 0, 255}, 3.0f);
  stroke.cap = 1;
  stroke.join = 2;
  stroke.miter_limit = 9.0f;
  stroke.dash = {4.0f, 2.0f};
  stroke.end_marker = 2;
  dashed.appearance.rows.push_back(stroke);
  VectorObject unstroked = test::filled_rectangle(3, 160, 10, 190, 60, {255, 0, 0, 255});
  AppearanceItem hidden = test::solid_stroke_row({200, 0, 200, 255}, 5.0f);
  hidden.visible = false;
  unstroked.appearance.rows.push_back(hidden);
  LoadedDocument& doc = app.live->content;
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1,
                                    {make_vector_node(VectorObject(object(1))), make_vector_node(std::move(dashed)),
                                     make_vector_node(std::move(unstroked))},
                                    app.store, doc.width, doc.height));
  select_objects_on_layer(app, std::nullopt, {});
  mode(2);
  const auto next_stroke = [this] {
    const VectorPaintDefaults& d = app_paint_defaults(app);
    const Appearance next =
        drawing_appearance(DrawingDefaults{d.fill, d.stroke, d.stroke_width, d.stroke_style, d.stored}, DropFills::No);
    const auto row = std::ranges::find(next.rows, AppearanceRowKind::Stroke, &AppearanceItem::kind);
    return row == next.rows.end() ? AppearanceItem{} : *row;
  };
  pick_style_at_point(app, {120, 30});
  EXPECT_TRUE(appearance_item_eq(next_stroke(), stroke)) << "paint, width, caps, joins, dashes and arrowheads";
  // A hidden stroke comes over hidden, keeping its paint for when it is shown again.
  pick_style_at_point(app, {175, 30});
  EXPECT_TRUE(appearance_item_eq(next_stroke(), hidden));

  // An object without a stroke leaves the plain stroke, unpainted.
  pick_style_at_point(app, {30, 30});
  const AppearanceItem plain = next_stroke();
  EXPECT_TRUE(std::holds_alternative<NoPaint>(plain.paint));
  EXPECT_EQ(plain.width, 1.0f);
  EXPECT_EQ(plain.miter_limit, 4.0f);
  EXPECT_EQ(plain.cap, 0);
  EXPECT_TRUE(plain.dash.empty());
  EXPECT_FALSE(plain.end_marker);
}

TEST_F(StylePickerHost, AnObjectOnALockedLayerIsPassedOver) {
  run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
  DocumentLayers& layers = app.live->content.layers_state;
  ASSERT_EQ(layers.layers.size(), 3u);
  LoadedDocument& doc = app.live->content;
  VectorObject cover = test::filled_rectangle(7, 0, 0, 200, 100, {0, 255, 0, 255});
  cover.name = "Cover";
  ASSERT_TRUE(commit_vector_artwork(layers, *doc.undo_history, 2, {make_vector_node(std::move(cover))}, app.store,
                                    doc.width, doc.height));
  layers.layers[2].locked = true;
  select_objects_on_layer(app, std::nullopt, {});
  mode(1);
  pick_style_at_point(app, {30, 30});
  EXPECT_EQ(app.status->detail, "Fill from Blue");
}

}  // namespace
}  // namespace quoril
