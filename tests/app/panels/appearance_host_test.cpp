// The appearance edits on a fake App: a whole-stack edit lands only on the stack the panel
// showed, a drag of one control is one undo step, nothing selected edits the paints new
// objects take, and a linked clone in the selection is refused whole.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/canvas/canvas_pointer.h"
#include "support/headless_imgui.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/panels/appearance_host.h"
#include "app/panels/workspace_host.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/vector_tools_state.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_history.h"
#include "tools/vector/new_objects.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/color_panels/paint_row_menu.h"
#include "tools/vector/new_objects.h"
#include "vector/appearance_stack.h"
#include "vector/selection_edits.h"
#include "vector/vector_fixtures.h"
#include "vector/width_profiles.h"
#include "app/workspace_state.h"

namespace quoril {
namespace {

struct AppearanceEdits : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-appearance-edits"};

  void SetUp() override {
    const auto path = folder.path / "appearance.quoril";
    test::write_solid_document(path, 128, 128, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    ASSERT_EQ(layers().layers.size(), 2u);
    draw({make_vector_node(test::filled_rectangle(1, 10, 10, 40, 40, {255, 0, 0, 255})),
          make_vector_node(test::filled_rectangle(2, 50, 10, 90, 40, {255, 0, 0, 255})),
          make_vector_node(test::filled_rectangle(3, 10, 50, 40, 90, {0, 0, 255, 255}))});
  }
  DocumentLayers& layers() { return app.live->content.layers_state; }
  UndoHistory& history() { return *app.live->content.undo_history; }
  void draw(VectorNodeList nodes) {
    LoadedDocument& doc = app.live->content;
    ASSERT_TRUE(commit_vector_artwork(layers(), history(), 1, std::move(nodes), app.store, doc.width, doc.height));
  }
  const VectorObject& object(std::uint64_t id) {
    for (const VectorNodeRef& n : layers().layers[1].graphic->nodes)
      if (n->id() == id) return *n->object();
    throw std::runtime_error("no such object");
  }
  void select(std::vector<std::uint64_t> ids) {
    ObjectSelection s;
    s.ids = std::move(ids);
    set_object_selection(app, std::move(s));
  }
  void replace_rows(std::vector<AppearanceItem> old_rows, std::vector<AppearanceItem> new_rows, bool structural = true) {
    run_app_action(app, appearance_rows_action({structural, 0, std::move(old_rows), std::move(new_rows)}));
  }
};

TEST_F(AppearanceEdits, AStackEditLandsOnlyOnTheStackThePanelShowed) {
  select({1, 2});
  const std::vector<AppearanceItem> shown = object(1).appearance.rows;
  std::vector<AppearanceItem> added = shown;
  added.push_back(default_stroke_row(SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f}));
  const std::size_t steps = history().undo.size();
  replace_rows(shown, added);
  EXPECT_EQ(object(1).appearance.rows.size(), 2u);
  EXPECT_EQ(object(2).appearance.rows.size(), 2u);
  EXPECT_EQ(object(3).appearance.rows.size(), 1u) << "not selected";
  EXPECT_EQ(history().undo.size(), steps + 1) << "both objects in one step";

  struct Refusal {
    std::vector<std::uint64_t> selection;
    std::vector<AppearanceItem> expected;
    std::size_t rows;
    const char* body;
  };
  const std::vector<Refusal> refusals = {
      {{1, 2}, shown, 1, "The selected stacks differ or have changed. Select matching objects and try again."},
      {{1, 3}, added, 3, "The selected stacks differ or have changed. Select matching objects and try again."},
      {{1, 2}, added, kAppearanceRowsMax + 1, "An appearance can contain at most 128 rows."},
  };
  for (const Refusal& r : refusals) {
    app.notice.reset();
    select(r.selection);
    replace_rows(r.expected, std::vector<AppearanceItem>(r.rows, added.front()));
    ASSERT_TRUE(app.notice) << r.body;
    EXPECT_EQ(app.notice->title, "Cannot edit appearance");
    EXPECT_EQ(app.notice->body, r.body);
    EXPECT_EQ(object(1).appearance.rows.size(), 2u);
    EXPECT_EQ(history().undo.size(), steps + 1);
  }

  // Exactly at the limit is accepted; undo brings one row back.
  app.notice.reset();
  select({1, 2});
  replace_rows(added, std::vector<AppearanceItem>(kAppearanceRowsMax, added.front()));
  EXPECT_FALSE(app.notice);
  EXPECT_EQ(object(2).appearance.rows.size(), kAppearanceRowsMax);
  run_app_action(app, make_action<ActionTag::Undo>());
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(object(1).appearance.rows.size(), 1u);
  EXPECT_EQ(object(2).appearance.rows.size(), 1u);
}

// A number typed into the opacity slider applies with each character; however long the
// typist pauses between them, the value is one undo step while the slider holds the typing.
TEST_F(AppearanceEdits, ANumberTypedSlowlyIsOneUndoStep) {
  select({1});
  test::HeadlessImGui imgui(ImVec2(400, 300));
  ImGui::NewFrame();
  ImGui::Begin("panel");
  ImGui::SetActiveID(ImGui::GetID("##opacity"), ImGui::GetCurrentWindow());
  const std::size_t steps = history().undo.size();
  run_app_action(app, make_action<ActionTag::SetObjectOpacity>(0.4f));  // "4"
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  run_app_action(app, make_action<ActionTag::SetObjectOpacity>(0.45f));  // "45"
  EXPECT_EQ(history().undo.size(), steps + 1);
  ImGui::ClearActiveID();
  ImGui::End();
  ImGui::EndFrame();
  EXPECT_FLOAT_EQ(object(1).appearance.opacity, 0.45f);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_FLOAT_EQ(object(1).appearance.opacity, 1.0f);
}

TEST_F(AppearanceEdits, ADragOfOneControlIsOneUndoStep) {
  select({1});
  const std::size_t steps = history().undo.size();
  for (float opacity : {0.9f, 0.7f, 0.5f}) run_app_action(app, make_action<ActionTag::SetObjectOpacity>(opacity));
  EXPECT_FLOAT_EQ(object(1).appearance.opacity, 0.5f);
  EXPECT_EQ(history().undo.size(), steps + 1);
  run_app_action(app, make_action<ActionTag::SetObjectBlendMode>(static_cast<std::uint8_t>(BlendMode::Multiply)));
  EXPECT_EQ(history().undo.size(), steps + 2) << "another kind of edit is a step of its own";
  run_app_action(app, make_action<ActionTag::SetObjectBlendMode>(static_cast<std::uint8_t>(BlendMode::PassThrough)));
  EXPECT_EQ(object(1).appearance.blend, BlendMode::Multiply) << "Pass Through is for folders only";
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(object(1).appearance.blend, BlendMode::Normal);
  EXPECT_FLOAT_EQ(object(1).appearance.opacity, 0.5f);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_FLOAT_EQ(object(1).appearance.opacity, 1.0f);

  // A wide stroke is clamped, on the object and in what new objects take.
  run_app_action(app, make_action<ActionTag::SetStrokeWidth>(5000.0f));
  ASSERT_EQ(object(1).appearance.rows.size(), 2u) << "a stroke row is added for the width";
  EXPECT_FLOAT_EQ(object(1).appearance.rows[1].width, 1000.0f);
  EXPECT_FLOAT_EQ(app_paint_defaults(app).stroke_width, 1000.0f);

  // The stroke's own controls held over the same selection: one step per kind, and a new
  // width preset always a step of its own.
  const std::size_t before_stroke = history().undo.size();
  for (float width : {4.0f, 6.0f, 8.0f}) run_app_action(app, make_action<ActionTag::SetStrokeWidth>(width));
  EXPECT_FLOAT_EQ(object(1).appearance.rows[1].width, 8.0f);
  EXPECT_EQ(history().undo.size(), before_stroke) << "the width scrubbed on from the one just set";
  for (std::uint8_t cap : {1, 2}) run_app_action(app, make_action<ActionTag::SetStrokeCap>(cap));
  EXPECT_EQ(object(1).appearance.rows[1].cap, 2);
  EXPECT_EQ(history().undo.size(), before_stroke + 1);
  for (float offset : {2.0f, 3.0f}) run_app_action(app, make_action<ActionTag::SetStrokeDashOffset>(offset));
  EXPECT_EQ(history().undo.size(), before_stroke + 2);
  for (std::uint8_t preset : {0, 2}) run_app_action(app, make_action<ActionTag::SetWidthProfile>(preset));
  EXPECT_EQ(history().undo.size(), before_stroke + 4);
  for (float taper : {0.3f, 0.6f}) run_app_action(app, make_action<ActionTag::SetWidthProfileTaper>(taper));
  EXPECT_EQ(history().undo.size(), before_stroke + 5) << "the taper drag merges, not into the preset";
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(object(1).appearance.rows[1].width_profile, build_width_profile(WidthProfilePreset::TaperBoth, 1.0f));
  // Object 2 has no stroke: its cap has nowhere to go, and no stroke is made for it.
  select({2});
  run_app_action(app, make_action<ActionTag::SetStrokeCap>(std::uint8_t{1}));
  EXPECT_EQ(object(2).appearance.rows.size(), 1u);
}

TEST_F(AppearanceEdits, NothingSelectedEditsWhatNewObjectsTake) {
  const std::size_t steps = history().undo.size();
  const std::array<std::uint8_t, 4> green{0, 200, 0, 255};
  run_app_action(app, AppAction{ActionTag::SetFillColor, RecordPayload::of(green)});
  EXPECT_TRUE(paint_eq(app_paint_defaults(app).fill, SolidPaint{green, std::nullopt, 1.0f}));
  EXPECT_EQ(history().undo.size(), steps);
  EXPECT_EQ(object(1).appearance.rows.size(), 1u);

  // A stack edit of the defaults: the fill row hidden leaves new objects without a fill.
  const AppearanceItem fill = new_fill_row(SolidPaint{green, std::nullopt, 1.0f});
  AppearanceItem stroke = default_stroke_row(SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f});
  AppearanceItem hidden = fill;
  hidden.visible = false;
  replace_rows({fill, stroke}, {hidden, stroke});
  EXPECT_TRUE(std::holds_alternative<NoPaint>(app_paint_defaults(app).fill));
  replace_rows({fill, stroke}, {});  // drawn before the change: dropped quietly
  EXPECT_FALSE(app.notice);
  EXPECT_TRUE(std::holds_alternative<SolidPaint>(app_paint_defaults(app).stroke));
  EXPECT_EQ(history().undo.size(), steps);

  // Opacity and blend mode: the next object drawn takes them, with the rows it had before.
  const auto next_object = [&] {
    const VectorPaintDefaults& d = app_paint_defaults(app);
    return drawing_appearance(DrawingDefaults{d.fill, d.stroke, d.stroke_width, d.stroke_style, d.stored}, DropFills::No);
  };
  const std::size_t rows = next_object().rows.size();
  run_app_action(app, make_action<ActionTag::SetObjectOpacity>(1.7f));
  run_app_action(app, make_action<ActionTag::SetObjectOpacity>(0.4f));
  run_app_action(app, make_action<ActionTag::SetObjectOpacity>(NAN));
  run_app_action(app, make_action<ActionTag::SetObjectBlendMode>(static_cast<std::uint8_t>(BlendMode::Multiply)));
  run_app_action(app, make_action<ActionTag::SetObjectBlendMode>(static_cast<std::uint8_t>(BlendMode::PassThrough)));
  EXPECT_FLOAT_EQ(next_object().opacity, 0.4f);
  EXPECT_EQ(next_object().blend, BlendMode::Multiply);
  EXPECT_EQ(next_object().rows.size(), rows);
  EXPECT_FLOAT_EQ(object(1).appearance.opacity, 1.0f) << "no object changes";
  EXPECT_EQ(history().undo.size(), steps);
}

// A stack edit of a selected object makes its whole look, a second stroke, its opacity and
// blend included, what the next object takes; the swatches show its first fill and stroke.
TEST_F(AppearanceEdits, AStackEditOfTheSelectionIsWhatTheNextObjectTakes) {
  select({1});
  run_app_action(app, make_action<ActionTag::SetObjectOpacity>(0.5f));
  EXPECT_FALSE(app_paint_defaults(app).stored) << "an opacity alone adopts nothing";
  const std::vector<AppearanceItem> rows = object(1).appearance.rows;
  AppearanceItem wide = default_stroke_row(SolidPaint{{0, 160, 0, 255}, std::nullopt, 1.0f});
  wide.width = 9.0f;
  AppearanceItem thin = default_stroke_row(SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f});
  std::vector<AppearanceItem> edited = rows;
  edited.push_back(wide);
  edited.push_back(thin);
  replace_rows(rows, edited);
  ASSERT_FALSE(app.notice);
  const VectorPaintDefaults& d = app_paint_defaults(app);
  ASSERT_TRUE(d.stored);
  EXPECT_EQ(d.stored->rows.size(), 3u);
  EXPECT_FLOAT_EQ(d.stored->opacity, 0.5f);
  EXPECT_TRUE(paint_eq(d.fill, SolidPaint{{255, 0, 0, 255}, std::nullopt, 1.0f}));
  EXPECT_FLOAT_EQ(d.stroke_width, 9.0f) << "the first stroke shows in the swatches";
  const Appearance next =
      drawing_appearance(DrawingDefaults{d.fill, d.stroke, d.stroke_width, d.stroke_style, d.stored}, DropFills::No);
  ASSERT_EQ(next.rows.size(), 3u);
  EXPECT_FLOAT_EQ(next.rows[2].width, 1.0f) << "the second stroke comes through";
  EXPECT_FLOAT_EQ(next.opacity, 0.5f);
}

// The first stroke is taken whole even when hidden; a look without a stroke leaves the plain
// unpainted stroke, not the caps and width of one adopted before.
TEST_F(AppearanceEdits, AdoptingALookTakesItsFirstStrokeWholeOrThePlainOne) {
  const AppearanceItem fill = new_fill_row(SolidPaint{{0, 0, 255, 255}, std::nullopt, 1.0f});
  AppearanceItem hidden = default_stroke_row(SolidPaint{{0, 160, 0, 255}, std::nullopt, 1.0f});
  hidden.width = 5.0f;
  hidden.cap = 2;
  hidden.visible = false;
  adopt_drawing_appearance(app, Appearance{{fill, hidden}, 1.0f, BlendMode::Normal});
  const VectorPaintDefaults& d = app_paint_defaults(app);
  const auto next = [&d] {
    return drawing_appearance(DrawingDefaults{d.fill, d.stroke, d.stroke_width, d.stroke_style, d.stored}, DropFills::No);
  };
  EXPECT_TRUE(paint_eq(d.stroke, hidden.paint));
  EXPECT_FLOAT_EQ(d.stroke_width, 5.0f);
  ASSERT_EQ(next().rows.size(), 2u);
  EXPECT_FALSE(next().rows[1].visible) << "the hidden stroke stays hidden";
  EXPECT_EQ(next().rows[1].cap, 2);

  adopt_drawing_appearance(app, Appearance{{fill}, 1.0f, BlendMode::Normal});
  EXPECT_TRUE(std::holds_alternative<NoPaint>(d.stroke));
  EXPECT_FLOAT_EQ(d.stroke_width, 1.0f);
  EXPECT_EQ(d.stroke_style.cap, 0);
  EXPECT_FLOAT_EQ(d.stroke_style.miter_limit, 4.0f);
  ASSERT_EQ(next().rows.size(), 1u) << "an unpainted stroke is not added to a look without one";

  // The plain stroke remembers black at full tint, not the green adopted before: showing it
  // (nothing selected) paints it black and new objects get it; a stroke whose paint is taken
  // away remembers its own colour.
  EXPECT_TRUE(paint_eq(VectorPaint{d.stroke_remembered}, VectorPaint{SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f}}));
  run_app_action(app, make_action<ActionTag::SetStrokeVisible>(std::uint8_t{1}));
  EXPECT_TRUE(paint_eq(d.stroke, SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f}));
  ASSERT_EQ(next().rows.size(), 2u);
  EXPECT_TRUE(next().rows[1].visible);
  run_app_action(app, make_action<ActionTag::SetStrokeColor>(RecordPayload::of(std::array<std::uint8_t, 4>{200, 10, 10, 255})));
  run_app_action(app, make_action<ActionTag::SetPaintTarget>(std::uint8_t{1}));
  run_app_action(app, make_action<ActionTag::VectorNonePaint>());
  EXPECT_TRUE(std::holds_alternative<NoPaint>(d.stroke));
  run_app_action(app, make_action<ActionTag::SetStrokeVisible>(std::uint8_t{1}));
  EXPECT_TRUE(paint_eq(d.stroke, SolidPaint{{200, 10, 10, 255}, std::nullopt, 1.0f})) << "its own colour back";
}

TEST_F(AppearanceEdits, AGradientIsPutOnTheTargetedRowAndEdited) {
  select({1});
  run_app_action(app, make_action<ActionTag::ApplyGradient>());
  const auto gradient = [&]() -> const GradientPaint* { return std::get_if<GradientPaint>(&object(1).appearance.rows[0].paint); };
  ASSERT_TRUE(gradient());
  ASSERT_EQ(gradient()->ramp.stops.size(), 2u);
  EXPECT_EQ(gradient()->ramp.stops[0].color, (Rgb8{255, 0, 0})) << "from the fill's own colour";
  EXPECT_EQ(gradient()->ramp.stops[1].color, (Rgb8{255, 255, 255})) << "to white after a dark colour";
  EXPECT_FLOAT_EQ(gradient()->xform[0], 30.0f) << "across the object's width";
  EXPECT_EQ(object(2).appearance.rows.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<SolidPaint>(object(2).appearance.rows[0].paint));

  // A row that followed a shared gradient stops following it once edited here.
  VectorNodeList nodes = layers().layers[1].graphic->nodes;
  edit_selected_objects(nodes, std::vector<std::uint64_t>{1}, [](VectorObject& o) {
    std::get<GradientPaint>(o.appearance.rows[0].paint).link = 77;
  });
  draw(std::move(nodes));
  run_app_action(app, make_action<ActionTag::SetGradientKind>(std::uint8_t{1}));
  EXPECT_EQ(gradient()->kind, GradientPaintKind::Radial);
  EXPECT_FALSE(gradient()->link);
  run_app_action(app, make_action<ActionTag::SetGradientKind>(std::uint8_t{7}));
  EXPECT_EQ(gradient()->kind, GradientPaintKind::Radial) << "no such kind";
  run_app_action(app, AppAction{ActionTag::SetGradientFocal, RecordPayload::of(std::array<float, 2>{3.0f, NAN})});
  EXPECT_EQ(gradient()->focal, (std::array<float, 2>{1.0f, 0.0f}));
}

TEST_F(AppearanceEdits, APatternOfASymbolIsPutOnTheTargetedRowScaledAndTurned) {
  // Object 3 becomes the artwork of a symbol; object 1's fill then tiles it.
  app.live->content.next_object_id = 10;
  select({3});
  run_app_action(app, AppAction{ActionTag::VectorSymbol, std::monostate{}});
  ASSERT_EQ(layers().symbols.size(), 1u);
  const std::uint64_t symbol = layers().symbols[0]->id;
  select({1});
  const std::size_t steps = history().undo.size();
  run_app_action(app, make_action<ActionTag::SetPatternPaint>(payload::U64x2{1, symbol}));
  const auto pattern = [&]() { return std::get_if<PatternPaint>(&object(1).appearance.rows[0].paint); };
  ASSERT_TRUE(pattern());
  EXPECT_EQ(pattern()->symbol, symbol);
  EXPECT_EQ(pattern()->size, (std::array<float, 2>{30, 40})) << "the tile is the symbol's artwork";
  EXPECT_EQ(history().undo.size(), steps + 1);
  // A scale drag and an angle drag: one step each.
  for (float scale : {1.5f, 2.0f}) run_app_action(app, make_action<ActionTag::SetPatternScale>(scale));
  for (float angle : {45.0f, 90.0f}) run_app_action(app, make_action<ActionTag::SetPatternRotation>(angle));
  EXPECT_NEAR(pattern()->xform[0], 0.0f, 1e-4f);
  EXPECT_NEAR(pattern()->xform[1], 2.0f, 1e-4f);
  EXPECT_NEAR(pattern()->xform[2], -2.0f, 1e-4f);
  EXPECT_EQ(history().undo.size(), steps + 3);
  run_app_action(app, make_action<ActionTag::SetPatternRotation>(NAN));
  EXPECT_NEAR(pattern()->xform[1], 2.0f, 1e-4f) << "an angle that is not a number changes nothing";
  // Back to a solid paint: a pattern gives grey.
  run_app_action(app, make_action<ActionTag::SetPatternPaint>(payload::U64x2{0, 0}));
  const auto* solid = std::get_if<SolidPaint>(&object(1).appearance.rows[0].paint);
  ASSERT_TRUE(solid);
  EXPECT_EQ(solid->rgba, (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
  run_app_action(app, make_action<ActionTag::Undo>());
  run_app_action(app, make_action<ActionTag::Undo>());
  run_app_action(app, make_action<ActionTag::Undo>());
  ASSERT_TRUE(pattern());
  EXPECT_FLOAT_EQ(pattern()->xform[0], 1.0f) << "three undo steps: the angle, the scale, then the solid paint";
  // An unknown symbol leaves the paint alone.
  run_app_action(app, make_action<ActionTag::SetPatternPaint>(payload::U64x2{1, 999}));
  EXPECT_TRUE(pattern());
  EXPECT_EQ(pattern()->symbol, symbol);

  // A symbol of one flat line still tiles: its tile is at least 1 unit high. Of two
  // definitions sharing an id, the first is the one measured.
  SymbolDefinition line;
  line.id = 500;
  line.name = "Line";
  line.roots = {make_vector_node(test::filled_rectangle(20, 0, 5, 100, 5, {0, 0, 0, 255}))};
  SymbolDefinition same_id = line;
  same_id.roots = {make_vector_node(test::filled_rectangle(21, 0, 0, 10, 10, {0, 0, 0, 255}))};
  layers().symbols.push_back(std::make_shared<const SymbolDefinition>(std::move(line)));
  layers().symbols.push_back(std::make_shared<const SymbolDefinition>(std::move(same_id)));
  run_app_action(app, make_action<ActionTag::SetPatternPaint>(payload::U64x2{1, 500}));
  ASSERT_TRUE(pattern());
  EXPECT_EQ(pattern()->symbol, 500u);
  EXPECT_EQ(pattern()->origin, (std::array<float, 2>{0, 5}));
  EXPECT_EQ(pattern()->size, (std::array<float, 2>{100, 1}));
}

TEST_F(AppearanceEdits, AMeshFollowsANewSolidFillAndUndoesWithIt) {
  select({1});
  run_app_action(app, AppAction{ActionTag::MakeAdvancedObject, std::uint8_t(1)});
  ASSERT_FALSE(app.notice) << app.notice->body;
  const auto colours = [&]() {
    std::vector<Rgba8Bytes> out;
    for (const MeshPoint& p : std::get<AdvMesh>((*std::get<AdvancedBox>(*object(1).live)).parameters).points)
      out.push_back(p.color);
    return out;
  };
  ASSERT_FALSE(colours().empty());
  run_app_action(app, AppAction{ActionTag::SetFillColor, RecordPayload::of(std::array<std::uint8_t, 4>{0, 200, 0, 255})});
  ASSERT_FALSE(app.notice) << app.notice->body;
  for (const Rgba8Bytes& c : colours()) EXPECT_EQ(c, (Rgba8Bytes{0, 200, 0, 255}));
  run_app_action(app, make_action<ActionTag::Undo>());
  for (const Rgba8Bytes& c : colours()) EXPECT_EQ(c, (Rgba8Bytes{255, 0, 0, 255}));
}

TEST_F(AppearanceEdits, ALinkedCloneInTheSelectionRefusesEveryEdit) {
  VectorObject clone = test::filled_rectangle(4, 60, 60, 90, 90, {0, 0, 0, 255});
  clone.live = LiveClone{1};
  VectorNodeList nodes = layers().layers[1].graphic->nodes;
  nodes.push_back(make_vector_node(std::move(clone)));
  draw(std::move(nodes));
  select({1, 4});
  const std::size_t steps = history().undo.size();
  run_app_action(app, make_action<ActionTag::SetObjectOpacity>(0.5f));
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Cannot edit linked appearance");
  EXPECT_FLOAT_EQ(object(1).appearance.opacity, 1.0f);
  EXPECT_EQ(history().undo.size(), steps);
}

// Two gradient fills under a stroke: the fill row the panel selects takes the Gradient
// panel's ramp and kind and the Gradient tool's axis, the first fill is left alone, and undo
// brings the selected row back. Another selection drops the choice, and edits go to the top
// fill, the one on show.
TEST_F(AppearanceEdits, TheSelectedFillRowTakesTheGradientPanelAndToolEdits) {
  const auto ramp = [](Rgb8 a, Rgb8 b) {
    ToolGradient r;
    r.stops = {{0.0f, a, 255, false}, {1.0f, b, 255, false}};
    return r;
  };
  const auto gradient = [&](Rgb8 a, Rgb8 b) {
    GradientPaint g;
    g.ramp = ramp(a, b);
    g.xform = {80, 0, 0, 80, 10, 50};
    return g;
  };
  VectorObject rect = test::filled_rectangle(4, 10, 10, 90, 90, {255, 0, 0, 255});
  rect.appearance.rows = {AppearanceItem{}, AppearanceItem{}, default_stroke_row(SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f})};
  rect.appearance.rows[0].paint = gradient({255, 0, 0}, {255, 255, 255});
  rect.appearance.rows[1].paint = gradient({0, 0, 255}, {0, 0, 0});
  draw({make_vector_node(rect)});
  const auto paint_of = [&](std::size_t row) { return std::get<GradientPaint>(object(4).appearance.rows.at(row).paint); };
  const GradientPaint first = paint_of(0), second = paint_of(1);
  const auto select_on_layer = [&](std::vector<std::uint64_t> ids) {
    select_objects_on_layer(app, ids.empty() ? std::nullopt : std::optional(layers().layers[1].id), ids);
  };
  select_on_layer({4});
  run_app_action(app, make_action<ActionTag::SelectAppearanceRow>(std::uint64_t{1}));
  EXPECT_EQ(app_targeted_row(app), TargetedRow(PaintTarget::Fill, 1));
  // Another document in the closed one's place, its history at the same address and the same
  // ids selected, starts from the first row.
  ASSERT_LT(app.active_tab, app.tabs.size());
  const std::uint64_t tab = app.tabs[app.active_tab].id;
  app.tabs[app.active_tab].id = tab + 1000;
  EXPECT_EQ(app_targeted_row(app), TargetedRow(PaintTarget::Fill)) << "the choice carried over to another document";
  app.tabs[app.active_tab].id = tab;
  run_app_action(app, make_action<ActionTag::SelectAppearanceRow>(std::uint64_t{1}));
  EXPECT_EQ(app_targeted_row(app), TargetedRow(PaintTarget::Fill, 1));

  const ToolGradient green = ramp({0, 200, 0}, {255, 255, 0});
  run_app_action(app, make_action<ActionTag::SetGradientRamp>(RecordPayload::of(green)));
  EXPECT_EQ(paint_of(1).ramp, green) << "the Gradient panel's stops reach the selected fill";
  EXPECT_TRUE(gradient_paint_eq(paint_of(0), first)) << "the first fill keeps its gradient";
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_TRUE(gradient_paint_eq(paint_of(1), second)) << "undo restores the selected fill";

  // The tool: a press away from the second fill's axis ends draws a new axis for it.
  const auto pointer = [&](std::uint8_t phase, VectorPoint p) {
    CanvasPointerEvent e;
    e.phase = phase;
    gradient_tool_event(app, e, p);
  };
  const std::optional<GradientAxis> axis = selected_gradient_axis(app);
  ASSERT_TRUE(axis) << "the tool shows the selected fill's axis";
  EXPECT_EQ(axis->start, (VectorPoint{10, 50}));
  pointer(kPointerDown, {30, 20});
  pointer(kPointerMoved, {70, 80});
  pointer(kPointerUp, {70, 80});
  const PaintXform& moved = paint_of(1).xform;
  EXPECT_NEAR(moved[4], 30.0f, 1e-3f);
  EXPECT_NEAR(moved[5], 20.0f, 1e-3f);
  EXPECT_NEAR(moved[0], 40.0f, 1e-3f);
  EXPECT_TRUE(gradient_paint_eq(paint_of(0), first)) << "the tool leaves the first fill alone";
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_TRUE(gradient_paint_eq(paint_of(1), second));

  select_on_layer({});
  EXPECT_EQ(app_targeted_row(app), TargetedRow(PaintTarget::Fill)) << "no selection, no chosen row";
  select_on_layer({4});
  EXPECT_EQ(app_targeted_row(app), TargetedRow(PaintTarget::Fill)) << "the choice went with the selection";
  // Without a chosen row the edit reaches the fill on show, the top one: the first lies under it.
  run_app_action(app, make_action<ActionTag::SetGradientKind>(std::uint8_t{1}));
  EXPECT_EQ(paint_of(1).kind, GradientPaintKind::Radial);
  EXPECT_EQ(paint_of(0).kind, GradientPaintKind::Linear);

  // A row added on top keeps the choice; the chosen row moved away drops it.
  run_app_action(app, make_action<ActionTag::SelectAppearanceRow>(std::uint64_t{1}));
  std::vector<AppearanceItem> shown = object(4).appearance.rows, added = shown;
  added.push_back(default_stroke_row(SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f}));
  replace_rows(shown, added);
  EXPECT_EQ(app_targeted_row(app), TargetedRow(PaintTarget::Fill, 1));
  std::vector<AppearanceItem> swapped = added;
  std::swap(swapped[0], swapped[1]);
  run_app_action(app, appearance_rows_action({true, 1, added, swapped}));
  EXPECT_EQ(app_targeted_row(app), TargetedRow(PaintTarget::Fill));
}

}  // namespace
}  // namespace quoril
