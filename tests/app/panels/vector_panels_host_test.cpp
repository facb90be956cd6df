// The vector panels' edits on a fake App: the stroke rows change the first stroke of every
// selected object in one undo step and read a mixed selection; a selected linked clone refuses
// the whole edit; the typed transform fields move a nested object in canvas space; the Align
// to choice routes to the alignment; the Objects list's rows pick the selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/tools/vector_tools_state.h"
#include "app/panels/layers_panel_host.h"
#include "app/panels/vector_panels_host.h"
#include "ui/commands/localisation.h"
#include "ui/layers/layers_panel.h"
#include "app/panels/vector_panel_state.h"
#include "app/tools/object_commands_host.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "document/blend_mode.h"
#include "edit/undo_history.h"
#include "ui/tools/shared_option_rows.h"
#include "ui/vector/vector_panel_rules.h"
#include "app/panels/vector_panel_commands.h"
#include "vector/geometry/live_shapes.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

using T = ActionTag;

VectorObject stroked_box(std::uint64_t id, float x0, float x1, std::uint8_t cap) {
  VectorObject o = test::filled_rectangle(id, x0, 10, x1, 60, {0, 0, 0, 255});
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.paint = SolidPaint{{90, 90, 90, 255}, std::nullopt, 1.0f};
  stroke.width = 3.0f;
  stroke.cap = cap;
  o.appearance.rows.push_back(stroke);
  return o;
}

struct VectorPanelsHost : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-vector-panels-host"};

  void SetUp() override {
    const auto path = folder.path / "panels.quoril";
    test::write_solid_document(path, 256, 256, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
    run_app_action(app, make_action<T::VectorGraphicLayer>());
    // Boxes 1 and 2 stroked with butt and square caps, box 3 without a stroke; a group 10
    // moved 100 to the right holding box 11.
    VectorGroup group;
    group.id = 10;
    group.transform = {1, 0, 0, 1, 100, 0};
    group.children = {make_vector_node(test::filled_rectangle(11, 0, 100, 20, 120, {0, 0, 0, 255}))};
    draw({make_vector_node(stroked_box(1, 10, 40, 0)), make_vector_node(stroked_box(2, 50, 80, 2)),
          make_vector_node(test::filled_rectangle(3, 90, 10, 120, 60, {0, 0, 0, 255})),
          make_vector_node(std::move(group))});
  }
  DocumentLayers& layers() { return app.live->content.layers_state; }
  UndoHistory& history() { return *app.live->content.undo_history; }
  const VectorNodeList& nodes() { return layers().layers[1].graphic->nodes; }
  void draw(VectorNodeList list) {
    LoadedDocument& doc = app.live->content;
    ASSERT_TRUE(commit_vector_artwork(layers(), history(), 1, std::move(list), app.store, doc.width, doc.height));
  }
  void select(std::vector<std::uint64_t> ids) {
    ObjectSelection s;
    s.ids = std::move(ids);
    set_object_selection(app, std::move(s));
    // As the app's own selecting does: the layer holding the first id becomes the selection's.
    refresh_object_selection(app);
  }
  const AppearanceItem* stroke_of(std::uint64_t id) {
    const VectorObject* o = find_object_by_id(nodes(), id);
    if (!o) return nullptr;
    for (const AppearanceItem& row : o->appearance.rows)
      if (row.kind == AppearanceRowKind::Stroke) return &row;
    return nullptr;
  }
};

TEST_F(VectorPanelsHost, StrokeRowsEditEverySelectedStrokeInOneStep) {
  select({1, 2, 3});
  ObjectPropertiesSummary s = build_object_properties_summary(app);
  EXPECT_EQ(s.selected_objects, 3u);
  EXPECT_TRUE(summary_mixed(s, "Cap"));
  EXPECT_TRUE(summary_mixed(s, "Width")) << "box 3 has no stroke to match the first one's";
  run_app_action(app, make_action<T::SetStrokeCap>(std::uint8_t(1)));
  EXPECT_EQ(stroke_of(1)->cap, 1);
  EXPECT_EQ(stroke_of(2)->cap, 1);
  EXPECT_EQ(stroke_of(3), nullptr) << "an object without a stroke row keeps none";
  select({1, 2});
  EXPECT_FALSE(summary_mixed(build_object_properties_summary(app), "Cap"));
  select({1, 2, 3});
  run_app_action(app, make_action<T::SetStrokeDash>(RecordPayload::of(std::vector<float>{6, 4})));
  run_app_action(app, make_action<T::SetStrokeEndMarker>(payload::U8x2{1, 3}));
  EXPECT_EQ(stroke_of(2)->dash, (std::vector<float>{6, 4}));
  EXPECT_EQ(stroke_of(2)->end_marker, std::optional<std::uint64_t>(3));
  EXPECT_EQ(build_object_properties_summary(app).stroke.end_marker, std::optional<std::uint8_t>(3));
  run_app_action(app, make_action<T::Undo>());
  run_app_action(app, make_action<T::Undo>());
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(stroke_of(1)->cap, 0) << "one undo step per edit";
  EXPECT_EQ(stroke_of(2)->cap, 2);
  EXPECT_TRUE(stroke_of(2)->dash.empty());
}

// The Fill, Stroke, Width, Align and Opacity rows show the first object of the selection and
// name as mixed what differs from it, even where that object has no stroke or where two
// gradients look alike in the chips.
TEST_F(VectorPanelsHost, ObjectRowsShowTheFirstObjectAndWhatDiffersFromIt) {
  VectorObject unstroked = test::filled_rectangle(3, 0, 0, 20, 20, {0, 0, 0, 255});
  unstroked.appearance.opacity = 0.25f;
  VectorObject outside = stroked_box(1, 30, 60, 0);
  outside.appearance.rows.back().align = 2;
  VectorObject linear = test::filled_rectangle(4, 0, 80, 20, 100, {0, 0, 0, 255});
  linear.appearance.rows.front().paint = GradientPaint{};
  VectorObject radial = linear;
  radial.id = 5;
  std::get<GradientPaint>(radial.appearance.rows.front().paint).kind = GradientPaintKind::Radial;
  draw({make_vector_node(std::move(unstroked)), make_vector_node(std::move(outside)),
        make_vector_node(stroked_box(2, 70, 90, 0)), make_vector_node(std::move(linear)),
        make_vector_node(std::move(radial))});
  struct Case {
    std::vector<std::uint64_t> ids;
    bool stroke_present;
    std::uint8_t align;
    float opacity;
    std::vector<std::string> mixed;
  };
  const Case cases[] = {
      // The first object has no stroke: no stroke row, however the second one is stroked.
      {{3, 1}, false, 0, 0.25f, {"Stroke", "Width", "Cap", "Join", "Stroke details", "Opacity", "Appearance stack"}},
      // Alignment is a stroke detail: the row shows the first object's.
      {{1, 2}, true, 2, 1.0f, {"Stroke details", "Appearance stack"}},
      {{4, 5}, false, 0, 1.0f, {"Fill", "Appearance stack"}},
  };
  for (const Case& c : cases) {
    select(c.ids);
    const ObjectPropertiesSummary s = build_object_properties_summary(app);
    SCOPED_TRACE(::testing::PrintToString(c.ids));
    EXPECT_EQ(s.stroke.present, c.stroke_present);
    if (c.stroke_present) {
      EXPECT_EQ(s.stroke.align, c.align);
    }
    EXPECT_FLOAT_EQ(s.opacity, c.opacity);
    EXPECT_EQ(s.mixed, c.mixed);
  }
}

TEST_F(VectorPanelsHost, TheMiterLimitSetsTheSelectedStrokesOrTheDefaultsWithinItsRange) {
  select({1, 2});
  EXPECT_FLOAT_EQ(build_object_properties_summary(app).stroke.miter_limit, 4.0f);
  const std::size_t steps = history().undo.size();
  for (const float limit : {250.0f, 0.2f, std::numeric_limits<float>::quiet_NaN(), 12.0f})
    run_app_action(app, make_action<T::SetStrokeMiterLimit>(limit));
  EXPECT_FLOAT_EQ(stroke_of(1)->miter_limit, 12.0f) << "a value that is not a number changes nothing";
  EXPECT_FLOAT_EQ(stroke_of(2)->miter_limit, 12.0f);
  EXPECT_FLOAT_EQ(build_object_properties_summary(app).stroke.miter_limit, 12.0f);
  EXPECT_EQ(history().undo.size(), steps + 1) << "one drag, one step";
  run_app_action(app, make_action<T::Undo>());
  EXPECT_FLOAT_EQ(stroke_of(1)->miter_limit, 4.0f);
  select({});
  run_app_action(app, make_action<T::SetStrokeMiterLimit>(250.0f));
  EXPECT_FLOAT_EQ(build_object_properties_summary(app).stroke.miter_limit, 100.0f) << "the stroke new shapes take";
  EXPECT_FLOAT_EQ(stroke_of(1)->miter_limit, 4.0f);
}

TEST_F(VectorPanelsHost, AWidthProfileMakesTheStrokeNonUniform) {
  select({1, 2});
  run_app_action(app, make_action<T::SetWidthProfile>(std::uint8_t(0)));
  run_app_action(app, make_action<T::SetWidthProfileTaper>(0.5f));
  ASSERT_TRUE(stroke_of(1)->width_profile);
  EXPECT_EQ(*stroke_of(1)->width_profile, (std::vector<std::array<float, 2>>{{0, 1}, {1, 0.5f}}));
  ObjectPropertiesSummary s = build_object_properties_summary(app);
  EXPECT_FALSE(s.stroke.uniform);
  EXPECT_EQ(s.stroke.profile_preset, 0);
  EXPECT_FLOAT_EQ(s.stroke.taper, 0.5f);
  run_app_action(app, make_action<T::SetWidthProfile>(std::uint8_t(3)));  // Bulge keeps the amount
  EXPECT_EQ(*stroke_of(2)->width_profile,
            (std::vector<std::array<float, 2>>{{0, 0.5f}, {0.3f, 1}, {0.5f, 1}, {0.7f, 1}, {1, 0.5f}}));
  run_app_action(app, make_action<T::SetWidthProfile>(std::uint8_t(255)));
  EXPECT_TRUE(build_object_properties_summary(app).stroke.uniform);
}

TEST_F(VectorPanelsHost, WidthGoesToTheDefaultsAndTheSelection) {
  select({});
  run_app_action(app, make_action<T::SetStrokeWidth>(1500.0f));
  EXPECT_EQ(build_object_properties_summary(app).stroke.width, 1000.0f) << "clamped, and only the defaults";
  EXPECT_EQ(stroke_of(1)->width, 3.0f);
  select({1});
  run_app_action(app, make_action<T::SetStrokeWidth>(-4.0f));
  EXPECT_EQ(stroke_of(1)->width, 0.0f);
  EXPECT_EQ(stroke_of(2)->width, 3.0f);
}

TEST_F(VectorPanelsHost, ALinkedCloneRefusesTheWholeEdit) {
  VectorObject clone = test::filled_rectangle(20, 0, 0, 5, 5, {0, 0, 0, 255});
  clone.live = LiveClone{1};
  VectorNodeList list = nodes();
  list.push_back(make_vector_node(std::move(clone)));
  draw(std::move(list));
  select({1, 20});
  EXPECT_TRUE(build_object_properties_summary(app).linked_clone_selected);
  const std::size_t steps = history().undo.size();
  run_app_action(app, make_action<T::SetStrokeJoin>(std::uint8_t(2)));
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Cannot edit linked appearance");
  EXPECT_EQ(stroke_of(1)->join, 0);
  EXPECT_EQ(history().undo.size(), steps);
}

TEST_F(VectorPanelsHost, TypedFieldsMoveANestedObjectInCanvasSpace) {
  select({11});
  ObjectPropertiesSummary s = build_object_properties_summary(app);
  ASSERT_TRUE(s.bounds);
  EXPECT_EQ(*s.bounds, (std::array<float, 4>{100, 100, 120, 120}));
  run_app_action(app, make_action<T::SetObjectTransformField>(payload::U32F32{0, 30}));
  EXPECT_EQ(*build_object_properties_summary(app).bounds, (std::array<float, 4>{30, 100, 50, 120}));
  // Constrained, H about the centre doubles both sides there.
  run_app_action(app, make_action<T::SetReferencePoint>(std::uint8_t(4)));
  run_app_action(app, make_action<T::SetConstrainProportions>(std::uint8_t(1)));
  run_app_action(app, make_action<T::SetObjectTransformField>(payload::U32F32{3, 40}));
  EXPECT_EQ(*build_object_properties_summary(app).bounds, (std::array<float, 4>{20, 90, 60, 130}));
  EXPECT_EQ(find_group_by_id(nodes(), 10)->transform, (VectorTransform{1, 0, 0, 1, 100, 0})) << "the group stays";
}

// With Scale strokes on, a typed size thickens the strokes by the geometric mean of the two
// axis scales (four times as wide, as high as before: twice the width); off, widths stay.
TEST_F(VectorPanelsHost, ScaleStrokesResizesStrokesWithATypedSize) {
  select({1});
  const auto box = [&] { return *build_object_properties_summary(app).bounds; };
  const float width = box()[2] - box()[0];
  run_app_action(app, make_action<T::SetScaleStrokes>(std::uint8_t(1)));
  run_app_action(app, make_action<T::SetObjectTransformField>(payload::U32F32{2, width * 4}));
  ASSERT_NE(stroke_of(1), nullptr);
  EXPECT_FLOAT_EQ(stroke_of(1)->width, 6.0f);
  EXPECT_FLOAT_EQ(stroke_of(2)->width, 3.0f) << "an object not selected keeps its stroke";
  run_app_action(app, make_action<T::SetScaleStrokes>(std::uint8_t(0)));
  run_app_action(app, make_action<T::SetObjectTransformField>(payload::U32F32{2, width}));
  EXPECT_FLOAT_EQ(stroke_of(1)->width, 6.0f);
  run_app_action(app, make_action<T::Undo>());
  run_app_action(app, make_action<T::Undo>());
  EXPECT_FLOAT_EQ(stroke_of(1)->width, 3.0f) << "each typed size is its own undo step";
}

TEST_F(VectorPanelsHost, TheChosenReferenceReachesTheAlignment) {
  select({2});
  EXPECT_EQ(build_object_properties_summary(app).align_reference, 1) << "Selection when the program starts";
  run_app_action(app, make_action<T::SetAlignReference>(std::uint8_t(kAlignReferencePage)));
  const ObjectPropertiesSummary s = build_object_properties_summary(app);
  ASSERT_TRUE(align_enabled(s.selected_objects, s.align_reference, s.active_artboard));
  AlignRowContext row;
  row.reference = s.align_reference;
  run_app_action(app, AppAction{T::VectorAlign, RecordPayload::of(align_request(row, 0))});
  EXPECT_EQ((*build_object_properties_summary(app).bounds)[0], 0.0f) << "Left to the page";
  run_app_action(app, make_action<T::SetDistributeSpacing>(payload::U32F32{1, -5}));
  EXPECT_TRUE(build_object_properties_summary(app).exact_gap);
  EXPECT_EQ(build_object_properties_summary(app).gap, 0.0f) << "never below 0";
}

TEST_F(VectorPanelsHost, GroupRowsSetEverySelectedGroup) {
  VectorGroup other;
  other.id = 30;
  other.opacity = 0.5f;
  other.clip = true;
  other.children = {make_vector_node(test::filled_rectangle(31, 0, 0, 9, 9, {0, 0, 0, 255})),
                    make_vector_node(test::filled_rectangle(32, 0, 0, 5, 5, {0, 0, 0, 255}))};
  VectorNodeList list = nodes();
  list.push_back(make_vector_node(std::move(other)));
  draw(std::move(list));
  select({10, 30, 1});
  ObjectPropertiesSummary s = build_object_properties_summary(app);
  ASSERT_TRUE(s.group);
  EXPECT_EQ(s.group->count, 2u) << "the box is no group";
  EXPECT_TRUE(s.group->clip_group);
  EXPECT_TRUE(summary_mixed(s, "Group opacity"));
  EXPECT_FALSE(summary_mixed(s, "Group blend"));
  const std::size_t steps = history().undo.size();
  run_app_action(app, make_action<T::SetGroupOpacity>(0.25f));
  run_app_action(app, make_action<T::SetGroupBlendMode>(std::uint8_t(BlendMode::PassThrough)));  // groups only
  run_app_action(app, make_action<T::SetGroupIsolated>(std::uint8_t(1)));
  EXPECT_EQ(find_group_by_id(nodes(), 10)->opacity, 0.25f);
  EXPECT_EQ(find_group_by_id(nodes(), 30)->opacity, 0.25f);
  EXPECT_EQ(find_group_by_id(nodes(), 30)->blend, BlendMode::Normal);
  EXPECT_TRUE(find_group_by_id(nodes(), 10)->isolate);
  EXPECT_EQ(history().undo.size(), steps + 2) << "one step per edit; the refused blend none";
  EXPECT_FALSE(summary_mixed(build_object_properties_summary(app), "Group opacity"));
}

TEST_F(VectorPanelsHost, ViewSwitchesFlipTheirSettings) {
  const ObjectPropertiesSummary before = build_object_properties_summary(app);
  run_app_action(app, make_action<T::ToggleSmartGuides>());
  run_app_action(app, make_action<T::ToggleRulers>());
  run_app_action(app, make_action<T::ToggleGrid>());
  const ObjectPropertiesSummary after = build_object_properties_summary(app);
  EXPECT_NE(after.smart_guides, before.smart_guides);
  EXPECT_NE(after.rulers_shown, before.rulers_shown);
  EXPECT_NE(after.grid_shown, before.grid_shown);
  EXPECT_EQ(app.settings.smart_guides, std::optional<bool>(after.smart_guides));
}

TEST_F(VectorPanelsHost, TheSummaryIsBuiltAgainOnlyAfterAChange) {
  // The installed fonts arriving is a change of its own (the rows measure text in them): on a
  // loaded machine they could land between the two frames below.
  ASSERT_TRUE(test::fonts_arrived(app));
  select({1});
  (void)build_object_properties_summary(app);
  const auto first = vector_panels_state(app).cached_summary;
  (void)build_object_properties_summary(app);
  EXPECT_EQ(vector_panels_state(app).cached_summary, first) << "an unchanged frame reuses it";
  run_app_action(app, make_action<T::SetObjectTransformField>(payload::U32F32{0, 70}));
  EXPECT_EQ((*build_object_properties_summary(app).bounds)[0], 70.0f);
  EXPECT_NE(vector_panels_state(app).cached_summary, first);
  select({1, 2});
  EXPECT_EQ(build_object_properties_summary(app).selected_objects, 2u) << "a new selection counts too";
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ((*build_object_properties_summary(app).bounds)[0], 10.0f) << "and so does undo";
}

// A document of tens of thousands of objects takes longer to list than a frame lasts: the rows
// are built on a worker while the frames go on showing what they showed before, the graphic
// layers' own rows at first, and a change is shown once its rows are ready.
TEST_F(VectorPanelsHost, ALargeDocumentsRowsAreListedOnAWorkerWhileTheFramesGoOn) {
  constexpr std::uint64_t kObjects = 30'000;
  VectorNodeList list;
  for (std::uint64_t id = 1; id <= kObjects; ++id) {
    const float x = float(id % 250), y = float(id / 250 % 250);
    list.push_back(make_vector_node(test::filled_rectangle(100 + id, x, y, x + 1, y + 1, {0, 0, 0, 255})));
  }
  draw(std::move(list));
  const std::uint64_t layer_id = layers().layers[1].id;
  const auto listed = [&](const std::function<bool(const ObjectPropertiesSummary&)>& ready) {
    for (int i = 0; i < 2000; ++i) {
      if (const auto s = document_object_summary(app); ready(*s)) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::shared_ptr<const ObjectPropertiesSummary>{};
  };
  const auto first = document_object_summary(app);
  ASSERT_LT(first->tree.size(), 1 + kObjects) << "the frame that found the change listed every object itself";
  EXPECT_TRUE(first->tree[0].layer);
  const auto whole = listed([&](const ObjectPropertiesSummary& s) { return s.tree.size() == 1 + kObjects; });
  ASSERT_TRUE(whole) << "the rows never arrived";
  EXPECT_EQ(whole->tree[1].id, 100 + kObjects) << "the top of the stack comes first";
  EXPECT_EQ(whole->tree.back().id, 101u);
  EXPECT_EQ(layer_object_rows(app).object_count(layer_id), kObjects);
  EXPECT_EQ(layer_object_rows(app).shown_rows(layer_id), kObjects);
  select({105});
  const auto picks = [](const ObjectPropertiesSummary& s) { return s.tree.size() == 1 + kObjects && s.tree.end()[-5].selected; };
  // A worker quicker than this call may have the new rows ready already; nothing in between shows.
  const auto shown = document_object_summary(app);
  EXPECT_TRUE(shown == whole || picks(*shown)) << "the rows shown until the new ones are ready";
  const auto picked = listed(picks);
  ASSERT_TRUE(picked) << "the selection never showed";
  EXPECT_EQ(picked->tree.size(), 1 + kObjects);
  // Another language (or the installed fonts arriving) words the rows anew: the rows shown
  // meanwhile are still the document's, not its layers' alone.
  struct BackToEnglish {
    ~BackToEnglish() { set_ui_language("en-US"); }
  } back_to_english;
  set_ui_language("de");
  EXPECT_EQ(document_object_summary(app), picked) << "the rows shown while they are worded anew";
  EXPECT_TRUE(listed([&](const ObjectPropertiesSummary& s) { return &s != picked.get() && picks(s); }))
      << "the rows in the new language never arrived";
}

// Each panel of a frame reads a copy of the summary; the Objects list's rows, a row an object,
// are the document's own in every copy rather than copied with it.
TEST_F(VectorPanelsHost, AFramesSummariesShareTheDocumentsRows) {
  select({1});
  const ObjectPropertiesSummary frame = build_object_properties_summary(app);
  ASSERT_EQ(frame.tree.size(), 6u);
  EXPECT_EQ(&frame.tree.rows(), &document_object_summary(app)->tree.rows());
  ObjectPropertiesSummary shown = frame;
  shown.tree.edit()[1].name = "changed";
  EXPECT_EQ(frame.tree[1].name, "Group") << "a copy that changes its rows makes them its own first";
}

TEST_F(VectorPanelsHost, ObjectRowsPickTheSelection) {
  const ObjectPropertiesSummary s = build_object_properties_summary(app);
  ASSERT_EQ(s.tree.size(), 6u);  // the layer, the group, its box and the three boxes
  EXPECT_TRUE(s.tree[0].layer);
  EXPECT_EQ(s.tree[1].id, 10u);
  EXPECT_EQ(s.tree[2].id, 11u);
  EXPECT_EQ(s.tree[2].depth, 2u);
  EXPECT_EQ(s.tree[5].id, 1u) << "the bottom of the stack comes last";
  run_app_action(app, make_action<T::SelectObjectRows>(payload::U64U8{2, 0}));
  run_app_action(app, make_action<T::SelectObjectRows>(payload::U64U8{3, 1}));
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{2, 3}));
  run_app_action(app, make_action<T::SelectObjectRows>(payload::U64U8{2, 1}));
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{3}));
  EXPECT_TRUE(build_object_properties_summary(app).tree[3].selected);
}

// The rows name each node's kind and a clone's source in the panel's words, a clone of a
// deleted object saying so.
TEST_F(VectorPanelsHost, ObjectRowsNameKindsAndCloneSources) {
  VectorObject named = test::filled_rectangle(20, 0, 0, 5, 5, {0, 0, 0, 255});
  named.name = "Base";
  VectorObject compound = test::filled_rectangle(21, 0, 0, 5, 5, {0, 0, 0, 255});
  compound.subpaths.push_back(compound.subpaths.front());
  VectorObject clone = test::filled_rectangle(22, 0, 0, 5, 5, {0, 0, 0, 255});
  clone.live = LiveClone{20};
  VectorObject orphan = test::filled_rectangle(23, 0, 0, 5, 5, {0, 0, 0, 255});
  orphan.live = LiveClone{999};
  VectorNodeList list = nodes();
  for (VectorObject* o : {&named, &compound, &clone, &orphan}) list.push_back(make_vector_node(std::move(*o)));
  draw(std::move(list));
  const ObjectPropertiesSummary s = build_object_properties_summary(app);
  auto row = [&](std::uint64_t id) {
    for (const ObjectTreeRow& r : s.tree)
      if (!r.layer && r.id == id) return r;
    return ObjectTreeRow{};
  };
  EXPECT_EQ(row(10).kind, "Group");
  EXPECT_TRUE(row(10).has_children);
  EXPECT_EQ(row(1).kind, "Path");
  EXPECT_EQ(row(21).kind, "Compound");
  EXPECT_EQ(row(22).kind, "Clone");
  EXPECT_EQ(row(22).clone_source, "Base");
  EXPECT_EQ(row(23).clone_source, "a deleted object");
  EXPECT_FALSE(row(20).clone_source);
  EXPECT_EQ(row(20).name, "Base");
}

// Release Compound is offered for a plain path of two contours only while it may be edited:
// a hidden or locked one is out of the selection's scope.
TEST_F(VectorPanelsHost, ACompoundPathCountsOnlyVisibleAndUnlocked) {
  struct Case {
    const char* name;
    bool hidden, locked, compound;
  };
  for (const Case c : {Case{"fine", false, false, true}, Case{"hidden", true, false, false},
                       Case{"locked", false, true, false}}) {
    VectorObject path = test::filled_rectangle(20, 10, 10, 60, 60, {0, 0, 0, 255});
    path.subpaths.push_back(test::filled_rectangle(0, 20, 20, 40, 40, {0, 0, 0, 255}).subpaths.front());
    path.hidden = c.hidden;
    path.locked = c.locked;
    draw({make_vector_node(std::move(path))});
    select({20});
    EXPECT_EQ(build_object_properties_summary(app).compound_selected, c.compound) << c.name;
  }
}

// The heading and the group, clone and compound flags: the name of the one object, else its
// kind's words, the count of several; and they are the frame's record's, not a walk of their own.
TEST_F(VectorPanelsHost, TheHeadingAndFlagsAreTheFramesRecord) {
  VectorObject named = test::filled_rectangle(20, 0, 0, 5, 5, {0, 0, 0, 255});
  named.name = "Base";
  VectorObject clone = test::filled_rectangle(22, 0, 0, 5, 5, {0, 0, 0, 255});
  clone.live = LiveClone{20};
  VectorNodeList list = nodes();
  for (VectorObject* o : {&named, &clone}) list.push_back(make_vector_node(std::move(*o)));
  draw(std::move(list));
  struct Case {
    std::vector<std::uint64_t> ids;
    std::optional<std::string> name;
    const char* description;
    bool group, clone;
  };
  for (const Case& c : {Case{{1}, std::nullopt, "One object", false, false},
                        Case{{20}, "Base", "One object", false, false},
                        Case{{10}, std::nullopt, "One group", true, false},
                        Case{{1, 10, 22}, std::nullopt, "3 objects", true, true}}) {
    select(c.ids);
    const ObjectPropertiesSummary s = build_object_properties_summary(app);
    EXPECT_EQ(s.selected_objects, c.ids.size()) << c.description;
    EXPECT_TRUE(s.has_object_selection) << c.description;
    EXPECT_EQ(s.selection_name, c.name) << c.description;
    EXPECT_EQ(s.description, c.description);
    EXPECT_EQ(s.group_selected, c.group) << c.description;
    EXPECT_EQ(s.linked_clone_selected, c.clone) << c.description;
  }
  select({1});
  VectorPanelState frame = build_vector_panel_state(app);
  frame.object_count = 2;
  frame.group_selected = true;
  frame.selection_summary.has_compound_path = true;
  const ObjectPropertiesSummary s = build_object_properties_summary(app, frame);
  EXPECT_EQ(s.description, "2 objects");
  EXPECT_FALSE(s.selection_name);
  EXPECT_TRUE(s.group_selected && s.compound_selected) << "the rows show the record the frame made";
  select({});
  EXPECT_FALSE(build_object_properties_summary(app).has_object_selection);
}

TEST_F(VectorPanelsHost, PageColourDragsMergeUntilTheRelease) {
  const std::size_t steps = history().undo.size();
  auto pick = [&](std::uint8_t red, bool merge) {
    run_app_action(app, make_action<T::SetPageColor>(RecordPayload::of(
                            PageColorRequest{std::array<std::uint8_t, 3>{red, 200, 100}, merge})));
  };
  pick(10, true);
  pick(20, true);
  pick(30, true);
  EXPECT_EQ(history().undo.size(), steps + 1) << "one drag in the picker is one step";
  EXPECT_EQ(layers().page_color, 1u | 30u << 8 | 200u << 16 | 100u << 24);
  run_app_action(app, make_action<T::ClearUndoMergeFlag>());  // the release
  pick(40, true);
  run_app_action(app, make_action<T::SetPageColor>(RecordPayload::of(PageColorRequest{std::nullopt, false})));
  EXPECT_EQ(history().undo.size(), steps + 3);
  EXPECT_EQ(layers().page_color, 0u);
  run_app_action(app, make_action<T::Undo>());
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(layers().page_color & 0xFF00u, 30u << 8) << "undo goes back to where the first drag let go";
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(layers().page_color, 0u);
}

TEST_F(VectorPanelsHost, CornersSectionReadsAndSetsTheSelectedCorners) {
  select({1, 2});
  auto corners = build_object_properties_summary(app).corners;
  ASSERT_TRUE(corners);
  EXPECT_EQ(corners->count, 8u);
  EXPECT_TRUE(corners->shared_radius);
  run_app_action(app, make_action<T::SetCornerRadius>(250000.0f));
  EXPECT_EQ(find_object_by_id(nodes(), 2)->subpaths[0].anchors[3].corner_radius, 100000.0f) << "clamped";
  select({1});
  run_app_action(app, make_action<T::SetCornerRadius>(std::numeric_limits<float>::quiet_NaN()));
  run_app_action(app, make_action<T::SetCornerStyle>(std::uint8_t(1)));
  EXPECT_EQ(find_object_by_id(nodes(), 1)->subpaths[0].anchors[0].corner_radius, 0.0f) << "NaN counts as 0";
  select({1, 2});
  corners = build_object_properties_summary(app).corners;
  ASSERT_TRUE(corners);
  EXPECT_FALSE(corners->shared_radius) << "0 and 100,000: Mixed";
  EXPECT_EQ(corners->style, 255) << "Chamfer and Round";
  // Selected anchors narrow the corners to theirs.
  ObjectSelection anchors;
  anchors.layer = layers().layers[1].id;
  anchors.ids = {2};
  anchors.anchors = {{2, 0, 1}};
  set_object_selection(app, std::move(anchors));
  corners = build_object_properties_summary(app).corners;
  ASSERT_TRUE(corners);
  EXPECT_EQ(corners->count, 1u);
  EXPECT_EQ(corners->radius, 100000.0f);
  run_app_action(app, make_action<T::Undo>());
  run_app_action(app, make_action<T::Undo>());
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(find_object_by_id(nodes(), 2)->subpaths[0].anchors[1].corner_radius, 0.0f) << "one step per edit";
}

TEST_F(VectorPanelsHost, RasterizeLayerKeepsTheObjectsPixelsAsOneStep) {
  ASSERT_EQ(layers().active_layer, 1u);
  const TileGrid tiles = layers().layers[1].tiles;
  ASSERT_TRUE(std::any_of(tiles.begin(), tiles.end(), [](const TileRef& t) { return t != nullptr; }));
  run_app_action(app, make_action<T::RasterizeLayer>());
  EXPECT_FALSE(layers().layers[1].graphic) << "a plain raster layer now";
  EXPECT_EQ(layers().layers[1].tiles, tiles) << "with the very tiles the objects drew";
  run_app_action(app, make_action<T::Undo>());
  ASSERT_TRUE(layers().layers[1].graphic);
  EXPECT_EQ(nodes().size(), 4u);
}

// A live shape drawn in a box from (lo) to (hi), as the shape tools leave it.
VectorObject live_object(std::uint64_t id, LiveData live, VectorPoint lo, VectorPoint hi) {
  VectorObject o = test::filled_rectangle(id, lo[0], lo[1], hi[0], hi[1], {0, 0, 0, 255});
  o.live = std::move(live);
  o.subpaths = live_shape_subpaths(o.live, lo, hi);
  return o;
}

LiveShape shape_of(const VectorObject* o) {
  EXPECT_TRUE(o);
  auto s = o ? live_shape_record(*o) : std::nullopt;
  EXPECT_TRUE(s);
  return s.value_or(LiveShape{});
}

// Live shapes take corners too, and stay live while their parameters can hold them: a
// rectangle its four radii, a star one radius shared by every point; two rounded points of a
// star leave a plain path.
TEST_F(VectorPanelsHost, CornersOfLiveShapesKeepThemLiveWhereTheirParametersCan) {
  draw({make_vector_node(live_object(20, LiveRect{40, 10, {}}, {10, 10}, {50, 20})),
        make_vector_node(live_object(23, LiveStar{5, 30, 12, 0}, {70, 70}, {130, 130}))});
  select({20});
  run_app_action(app, make_action<T::SetCornerRadius>(3.0f));
  const VectorObject* r = find_object_by_id(nodes(), 20);
  ASSERT_TRUE(r && r->live && std::holds_alternative<LiveRect>(*r->live));
  EXPECT_EQ(std::get<LiveRect>(*r->live).corner, (std::array<float, 4>{3, 3, 3, 3}));

  select({23});
  run_app_action(app, make_action<T::SetCornerRadius>(2.0f));
  const VectorObject* star = find_object_by_id(nodes(), 23);
  ASSERT_TRUE(star && star->live && std::holds_alternative<LiveStar>(*star->live));
  EXPECT_EQ(std::get<LiveStar>(*star->live).corner, 2.0f);

  ObjectSelection two;
  two.layer = layers().layers[1].id;
  two.ids = {23};
  two.anchors = {{23, 0, 0}, {23, 0, 2}};
  set_object_selection(app, std::move(two));
  run_app_action(app, make_action<T::SetCornerRadius>(5.0f));
  star = find_object_by_id(nodes(), 23);
  ASSERT_TRUE(star);
  EXPECT_FALSE(star->live) << "unequal points make a plain path";
  EXPECT_EQ(star->subpaths[0].anchors[2].corner_radius, 5.0f);
  EXPECT_EQ(star->subpaths[0].anchors[1].corner_radius, 2.0f);
}

// Corner widgets picked with Direct Selection are the corners the section edits: two of a
// star's points rounded make it a plain path; widgets of an object no longer selected are
// left alone and the selected object's corners take the radius.
TEST_F(VectorPanelsHost, PickedCornerWidgetsAreTheCornersEdited) {
  draw({make_vector_node(live_object(20, LiveRect{40, 10, {}}, {10, 10}, {50, 20})),
        make_vector_node(live_object(23, LiveStar{5, 30, 12, 0}, {70, 70}, {130, 130}))});
  select({23});
  vector_tools_state(app).corner_selection = {{23, 0, 0}, {23, 0, 2}};
  EXPECT_EQ(build_object_properties_summary(app).corners->count, 2u) << "the section counts the picked corners";
  run_app_action(app, make_action<T::SetCornerRadius>(5.0f));
  const VectorObject* star = find_object_by_id(nodes(), 23);
  ASSERT_TRUE(star);
  EXPECT_FALSE(star->live) << "two rounded points of ten make a plain path";
  EXPECT_EQ(star->subpaths[0].anchors[0].corner_radius, 5.0f);
  EXPECT_EQ(star->subpaths[0].anchors[1].corner_radius, 0.0f);
  EXPECT_EQ(star->subpaths[0].anchors[2].corner_radius, 5.0f);

  // A radius dragged on the rectangle: quick repeats are one undo step.
  select({20});
  const std::size_t steps = history().undo.size();
  for (float radius : {1.0f, 2.0f, 3.0f}) run_app_action(app, make_action<T::SetCornerRadius>(radius));
  const VectorObject* r = find_object_by_id(nodes(), 20);
  ASSERT_TRUE(r && r->live);
  EXPECT_EQ(std::get<LiveRect>(*r->live).corner, (std::array<float, 4>{3, 3, 3, 3}));
  EXPECT_EQ(find_object_by_id(nodes(), 23)->subpaths[0].anchors[0].corner_radius, 5.0f) << "the star is left alone";
  EXPECT_EQ(history().undo.size(), steps + 1) << "one drag, one step";
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(std::get<LiveRect>(*find_object_by_id(nodes(), 20)->live).corner, (std::array<float, 4>{0, 0, 0, 0}));
}

TEST_F(VectorPanelsHost, ShapeSectionReadsOnlyOneLiveShape) {
  draw({make_vector_node(live_object(20, LiveRect{40, 10, {}}, {10, 10}, {50, 20})),
        make_vector_node(test::filled_rectangle(21, 60, 10, 90, 40, {0, 0, 0, 255}))});
  select({20});
  ASSERT_TRUE(build_object_properties_summary(app).shape);
  EXPECT_EQ(build_object_properties_summary(app).shape->kind, 1);
  EXPECT_EQ(build_object_properties_summary(app).shape->width, 40.0f);
  select({21});
  EXPECT_FALSE(build_object_properties_summary(app).shape) << "a plain path has no live shape";
  select({20, 21});
  EXPECT_FALSE(build_object_properties_summary(app).shape) << "nor has a selection of two";
}

TEST_F(VectorPanelsHost, SetLiveShapeRedrawsTheShapeAsOneUndoStep) {
  draw({make_vector_node(live_object(20, LiveRect{40, 10, {}}, {10, 10}, {50, 20})),
        make_vector_node(live_object(22, LiveEllipse{30, 20}, {70, 80}, {130, 120})),
        make_vector_node(live_object(23, LiveStar{5, 0, 0, 0}, {100, 100}, {100, 100}))});
  // A rectangle 40 by 10 takes at most 5 on each corner, all four alike, and keeps its corner.
  select({20});
  LiveShape rect = shape_of(find_object_by_id(nodes(), 20));
  rect.corners = {9, 9, 9, 9};
  rect.width = 200000;  // past what the fields allow
  run_app_action(app, make_action<T::SetLiveShape>(RecordPayload::of(rect)));
  const VectorObject* r = find_object_by_id(nodes(), 20);
  ASSERT_TRUE(r && std::holds_alternative<LiveRect>(*r->live));
  EXPECT_EQ(std::get<LiveRect>(*r->live).w, 100000.0f);
  EXPECT_EQ(std::get<LiveRect>(*r->live).corner, (std::array<float, 4>{5, 5, 5, 5}));
  EXPECT_EQ(r->subpaths[0].anchors[0].pos, (VectorPoint{10, 10}));
  EXPECT_EQ(r->subpaths[0].anchors[2].corner_radius, 5.0f);
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(std::get<LiveRect>(*find_object_by_id(nodes(), 20)->live).w, 40.0f) << "one step undoes it";
  select({20, 22});
  const std::size_t steps_before_two = history().undo.size();
  run_app_action(app, make_action<T::SetLiveShape>(RecordPayload::of(rect)));
  EXPECT_EQ(history().undo.size(), steps_before_two) << "a selection of two takes no shape";
  EXPECT_EQ(std::get<LiveRect>(*find_object_by_id(nodes(), 20)->live).w, 40.0f);

  // A whole ellipse turned into a slice keeps its radii and centre; Whole turns it back.
  select({22});
  LiveShape slice = shape_of(find_object_by_id(nodes(), 22));
  slice.kind = 3;
  slice.start = 0;
  slice.end = 270;
  slice.mode = ArcMode::Slice;
  run_app_action(app, make_action<T::SetLiveShape>(RecordPayload::of(slice)));
  const VectorObject* e = find_object_by_id(nodes(), 22);
  ASSERT_TRUE(std::holds_alternative<LiveArc>(*e->live));
  EXPECT_EQ(std::get<LiveArc>(*e->live), (LiveArc{100, 100, 30, 20, 0, 270, 2}));
  EXPECT_TRUE(e->subpaths[0].closed);
  EXPECT_EQ(e->subpaths[0].anchors.back().pos, (VectorPoint{100, 100})) << "a slice closes through the centre";
  LiveShape whole = shape_of(e);
  whole.kind = 2;
  whole.rx = 10;
  run_app_action(app, make_action<T::SetLiveShape>(RecordPayload::of(whole)));
  EXPECT_EQ(std::get<LiveEllipse>(*find_object_by_id(nodes(), 22)->live), (LiveEllipse{10, 20}));
  EXPECT_EQ(find_object_by_id(nodes(), 22)->subpaths[0].anchors[0].pos, (VectorPoint{110, 100}));

  // Refused: another kind than the object's, or a number that is not finite.
  const std::size_t steps = history().undo.size();
  LiveShape wrong = rect;
  run_app_action(app, make_action<T::SetLiveShape>(RecordPayload::of(wrong)));
  LiveShape nan = shape_of(find_object_by_id(nodes(), 22));
  nan.rx = std::numeric_limits<float>::quiet_NaN();
  run_app_action(app, make_action<T::SetLiveShape>(RecordPayload::of(nan)));
  EXPECT_EQ(history().undo.size(), steps);
  EXPECT_EQ(std::get<LiveEllipse>(*find_object_by_id(nodes(), 22)->live), (LiveEllipse{10, 20}));

  // A star whose outer radius was 0 grows to 100 with the inner share the section shows.
  select({23});
  LiveShape star = shape_of(find_object_by_id(nodes(), 23));
  star.radius = 100;
  star.inner_radius = 50;
  run_app_action(app, make_action<T::SetLiveShape>(RecordPayload::of(star)));
  EXPECT_EQ(std::get<LiveStar>(*find_object_by_id(nodes(), 23)->live), (LiveStar{5, 100, 50, 0}));
}

TEST_F(VectorPanelsHost, ThePageColourIsSavedAndReopened) {
  run_app_action(app, make_action<T::SetPageColor>(
                          RecordPayload::of(PageColorRequest{std::array<std::uint8_t, 3>{0xFA, 0xF6, 0xEC}, false})));
  test::save_in_place(app);
  test::FakeApp reopened;
  open_path(reopened.app, folder.path / "panels.quoril", OpenedBy::Command);
  ASSERT_TRUE(reopened.app.live);
  EXPECT_EQ(reopened.app.live->content.layers_state.page_color, 1u | 0xFAu << 8 | 0xF6u << 16 | 0xECu << 24);
  // And taken away again: the next save writes no page.
  run_app_action(app, make_action<T::SetPageColor>(RecordPayload::of(PageColorRequest{std::nullopt, false})));
  test::save_in_place(app);
  test::FakeApp cleared;
  open_path(cleared.app, folder.path / "panels.quoril", OpenedBy::Command);
  ASSERT_TRUE(cleared.app.live);
  EXPECT_EQ(cleared.app.live->content.layers_state.page_color, 0u);
}

// The white bottom layer, named "Paper", folds into a white page colour as one undo step; a
// locked one is refused and stays.
TEST_F(VectorPanelsHost, APaperLayerFoldsIntoThePageColour) {
  layers().layers[0].name = "Paper";
  layers().layers[0].locked = true;
  EXPECT_FALSE(fold_paper_layer(app));
  EXPECT_EQ(layers().layers.size(), 2u);
  layers().layers[0].locked = false;
  const std::uint64_t graphic = layers().layers[1].id;
  run_app_action(app, make_action<T::FoldPaperLayer>());
  ASSERT_EQ(layers().layers.size(), 1u);
  EXPECT_EQ(layers().layers[0].id, graphic);
  EXPECT_EQ(layers().page_color, 1u | 0xFFu << 8 | 0xFFu << 16 | 0xFFu << 24);
  run_app_action(app, make_action<T::Undo>());
  ASSERT_EQ(layers().layers.size(), 2u) << "one undo step brings the layer back";
  EXPECT_EQ(layers().layers[0].name, "Paper");
  EXPECT_EQ(layers().page_color, 0u);
}

TEST_F(VectorPanelsHost, ARowRenamesItsNodeAsOneStep) {
  run_app_action(app, make_action<T::RenameObject>(RecordPayload::of(ObjectRenameRequest{11, "Inner box"})));
  run_app_action(app, make_action<T::RenameObject>(RecordPayload::of(ObjectRenameRequest{10, "Frame"})));
  EXPECT_EQ(find_object_by_id(nodes(), 11)->name, "Inner box") << "inside a group too";
  EXPECT_EQ(find_group_by_id(nodes(), 10)->name, "Frame");
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(find_group_by_id(nodes(), 10)->name, "");
  EXPECT_EQ(find_object_by_id(nodes(), 11)->name, "Inner box");
  layers().layers[1].locked = true;
  run_app_action(app, make_action<T::RenameObject>(RecordPayload::of(ObjectRenameRequest{11, "Locked away"})));
  EXPECT_EQ(find_object_by_id(nodes(), 11)->name, "Inner box") << "a locked layer is left alone";
}

TEST(LiveShapeEdit, ALineKeepsItsStartAndDirection) {
  VectorObject line;
  line.live = LiveLine{50};
  line.subpaths = {SubPath{{Anchor{{10, 10}, {10, 10}, {10, 10}}, Anchor{{40, 50}, {40, 50}, {40, 50}}}, false}};
  LiveShape s = *live_shape_record(line);
  s.length = 100;
  ASSERT_TRUE(apply_live_shape(line, s));
  EXPECT_EQ(line.subpaths[0].anchors.front().pos, (VectorPoint{10, 10}));
  EXPECT_NEAR(line.subpaths[0].anchors.back().pos[0], 70.0f, 1e-3);
  EXPECT_NEAR(line.subpaths[0].anchors.back().pos[1], 90.0f, 1e-3);
  EXPECT_FALSE(apply_live_shape(line, s)) << "the same shape again changes nothing";
}

TEST(LiveShapeEdit, ASpiralKeepsItsCentre) {
  VectorObject spiral;
  spiral.live = LiveSpiral{3, 0.2f, 50};
  spiral.subpaths = live_shape_subpaths(spiral.live, {50, 50}, {150, 150});
  LiveShape s = *live_shape_record(spiral);
  s.radius = 80;
  s.turns = 2.5f;
  ASSERT_TRUE(apply_live_shape(spiral, s));
  // It starts at the inner share right of the centre (100, 100).
  EXPECT_NEAR(spiral.subpaths[0].anchors.front().pos[0], 100 + 0.2f * 80, 1e-2);
  EXPECT_NEAR(spiral.subpaths[0].anchors.front().pos[1], 100, 1e-2);
  s.radius = 40;  // and again from the spiral that no longer ends on a whole turn
  ASSERT_TRUE(apply_live_shape(spiral, s));
  EXPECT_NEAR(spiral.subpaths[0].anchors.front().pos[0], 100 + 0.2f * 40, 1e-2);
}

TEST_F(VectorPanelsHost, TheIsolationBarNamesTheEnteredGroupsAndLeavesThem) {
  // Group 10 holds group 20 ("Inner") holding box 21; both are entered.
  VectorGroup inner;
  inner.id = 20;
  inner.name = "Inner";
  inner.children = {make_vector_node(test::filled_rectangle(21, 0, 0, 9, 9, {0, 0, 0, 255}))};
  VectorGroup outer;
  outer.id = 10;
  outer.name = "Outer";
  outer.children = {make_vector_node(std::move(inner))};
  draw({make_vector_node(std::move(outer))});
  layers().active_layer = 1;
  history().isolation_path = {10, 20};
  select({21});
  EXPECT_EQ(build_object_properties_summary(app).isolation_names, (std::vector<std::string>{"Outer", "Inner"}));
  run_app_action(app, make_action<T::SetIsolationDepth>(std::uint64_t{5}));
  EXPECT_EQ(history().isolation_path.size(), 2u) << "a depth past the path keeps it";
  EXPECT_TRUE(object_selection(app).ids.empty()) << "and empties the selection";
  run_app_action(app, make_action<T::SetIsolationDepth>(std::uint64_t{1}));
  EXPECT_EQ(history().isolation_path, (std::vector<std::uint64_t>{10}));
  EXPECT_EQ(build_object_properties_summary(app).isolation_names, (std::vector<std::string>{"Outer"}));
  run_app_action(app, make_action<T::VectorExitIsolation>());
  EXPECT_TRUE(build_object_properties_summary(app).isolation_names.empty());
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The Advanced Authoring tab reads the one selected advanced object's parameters, and its
// posted edit of the whole set is one undo step.
TEST_F(VectorPanelsHost, TheAdvancedTabReadsAndEditsTheSelectedObject) {
  select({3});
  EXPECT_FALSE(build_object_properties_summary(app).advanced) << "a plain path";
  run_app_action(app, make_action<T::MakeAdvancedObject>(std::uint8_t{4}));
  const auto made = build_object_properties_summary(app).advanced;
  ASSERT_TRUE(made && std::holds_alternative<AdvEffects>(*made));
  AdvEffects effects = std::get<AdvEffects>(*made);
  ASSERT_EQ(effects.rows.size(), 1u);
  effects.rows.push_back(effects.rows.front());
  effects.rows.back().kind = 1;
  run_app_action(app, make_action<T::UpdateAdvancedObject>(RecordPayload::of(AdvParameters{effects})));
  const auto edited = build_object_properties_summary(app).advanced;
  ASSERT_TRUE(edited);
  EXPECT_EQ(std::get<AdvEffects>(*edited).rows.size(), 2u);
  run_app_action(app, make_action<T::Undo>());
  const auto undone = build_object_properties_summary(app).advanced;
  ASSERT_TRUE(undone);
  EXPECT_EQ(std::get<AdvEffects>(*undone).rows.size(), 1u) << "one undo step takes the edit back";
}

}  // namespace
}  // namespace quoril
