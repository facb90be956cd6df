// The frame's vector panel record on an open document: the title and the status for the
// selections a user makes, the anchors' shared kind, the groups' differences, a clone whose
// source is gone, the drawing defaults with nothing selected, and the stroke's width profile
// and the targeted pattern as the rows read them, the fill and stroke chips as they edit, and
// the selected texts' frames and the text being typed where the canvas shows them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/panels/appearance_host.h"
#include "app/panels/vector_panel_state.h"
#include "app/panels/workspace_host.h"
#include "app/selection/selection_host_state.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/vector_tools_host.h"
#include "ui/commands/command_id.h"
#include "ui/tools/vector_tool_options.h"
#include "app/tools/text_objects_host.h"
#include "app/tools/text_tool_host.h"
#include "text/font_registry.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_history.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/tools/paint_target_chips.h"
#include "vector/vector_fixtures.h"
#include "app/workspace_state.h"

namespace quoril {
namespace {

// A box 20 wide and 20 high, with its top at y 10. An `x0` of 40 gives the bounds 40, 10, 60, 30,
// from which the expected unions below are worked out.
VectorObject named_box(std::uint64_t id, const char* name, float x0) {
  VectorObject o = test::filled_rectangle(id, x0, 10, x0 + 20, 30, {200, 0, 0, 255});
  o.name = name;
  return o;
}

// The name comes from the id, so group 10 is titled "Group 10". The single child keeps its own id
// and can be selected apart from the group.
VectorNodeRef group_of(std::uint64_t id, float opacity, VectorObject inside) {
  VectorGroup g;
  g.id = id;
  g.name = "Group " + std::to_string(id);
  g.opacity = opacity;
  g.children = {make_vector_node(std::move(inside))};
  return make_vector_node(std::move(g));
}

// Each test starts from one document with six top-level nodes on the graphic layer. Tests change
// the selection or the tree and then build the panel record anew, comparing it with values worked
// out from this layout.
struct VectorPanelStateBuild : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-vector-panel-state"};

  void SetUp() override {
    const auto path = folder.path / "state.quoril";
    test::write_solid_document(path, 256, 256, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    VectorObject smooth = named_box(2, "Second", 40);
    // The one smooth anchor in the fixture. The other anchors the tests pick on this box are
    // corners, so including or leaving out index 2 decides whether the kinds are mixed.
    smooth.subpaths[0].anchors[2].kind = AnchorKind::Smooth;
    VectorObject clone = named_box(5, "Clone", 160);
    // The tests also use 999 as a selected id that names nothing, so no object added here may take
    // it.
    clone.live = LiveClone{999};  // its source is not in the document
    VectorObject text = named_box(6, "Words", 200);
    LiveText words;
    words.text = "Hi";
    words.layout = TextLayoutKind::Area;
    words.width = 50;
    words.height = 20;
    text.live = words;
    // The boxes start 40 apart and are 20 wide: First at 0, Second at 40, Inner A at 80, Inner B
    // at 120, Clone at 160, Words at 200. No two overlap, so a union of bounds shows which objects
    // were counted.
    draw({make_vector_node(named_box(1, "First", 0)), make_vector_node(std::move(smooth)),
          group_of(10, 0.5f, named_box(11, "Inner A", 80)), group_of(12, 1.0f, named_box(13, "Inner B", 120)),
          make_vector_node(std::move(clone)), make_vector_node(std::move(text))});
  }
  // Replaces the layer's whole list rather than adding to it. The commit goes through the undo
  // history, so a later Undo brings the previous list back.
  void draw(VectorNodeList list) {
    LoadedDocument& doc = app.live->content;
    ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, std::move(list), app.store, doc.width,
                                      doc.height));
  }
  std::uint64_t layer_id() { return app.live->content.layers_state.layers[1].id; }
  // Replaces the selection, anchors included, and returns the record built from it. Calls made
  // just to read a value therefore change what the next action works on. An anchor entry gives the
  // object id, the subpath and the anchor index.
  VectorPanelState select(std::vector<std::uint64_t> ids, std::vector<SelectedAnchorEntry> anchors = {}) {
    select_objects_on_layer(app, layer_id(), std::move(ids), std::move(anchors));
    return build_vector_panel_state(app);
  }
};

TEST_F(VectorPanelStateBuild, TitleStatusAndBoundsFollowTheSelection) {
  const VectorPanelState none = select({});
  EXPECT_FALSE(none.title) << "nothing selected: the panels show the drawing defaults";
  EXPECT_EQ(none.status_text, "No graphic objects selected");
  // 255 stands for no shared kind. It is the answer with no anchors selected, as here, and also
  // when the selected anchors differ.
  EXPECT_EQ(none.common_anchor_kind, 255);
  EXPECT_EQ(none.object_count, 0u);
  EXPECT_TRUE(none.fill_chip.present) << "the default fill is white";
  EXPECT_EQ(none.fill_chip.colour, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_FALSE(none.targeted_gradient.present);
  // These are the values a record carries when no gradient is targeted, so `present` has to be
  // read before the kind means anything.
  EXPECT_EQ(none.targeted_gradient.kind, 2);
  EXPECT_EQ(none.targeted_gradient.spread, 255);
  EXPECT_EQ(none.displayed_opacity, 1.0f);
  EXPECT_EQ(none.isolation_depth, 0u);
  EXPECT_TRUE(none.selection_summary.document_open);
  EXPECT_FALSE(none.command_shortcuts.empty()) << "the vector commands' default keys";

  const VectorPanelState one = select({1});
  EXPECT_EQ(one.title, std::optional<std::string>("First"));
  EXPECT_EQ(one.status_text, "1 objects, 0 anchors, 1 graphic layers");
  EXPECT_EQ(one.selection_bounds, std::optional(BoundsRect{0, 10, 20, 30}));
  EXPECT_TRUE(one.single_object_geometry);
  EXPECT_EQ(one.fill_chip.colour, (std::array<std::uint8_t, 4>{200, 0, 0, 255}));
  EXPECT_FALSE(one.stroke_chip.present);
  EXPECT_EQ(one.stroke.width, 1.0f) << "no stroke row: the plain stroke";
  EXPECT_EQ(one.selection_summary.selected_objects, 1u);

  const VectorPanelState two = select({1, 2});
  EXPECT_EQ(two.title, std::optional<std::string>("2 objects"));
  // The union of 0 to 20 and 40 to 60 across, with the same 10 to 30 down.
  EXPECT_EQ(two.selection_bounds, std::optional(BoundsRect{0, 10, 60, 30}));
  EXPECT_FALSE(two.single_object_geometry);
  // Object 11 sits inside group 10 at 80 to 100, so the union with the first box reaches 100.
  EXPECT_EQ(select({11, 1}).selection_bounds, std::optional(BoundsRect{0, 10, 100, 30})) << "one inside a group counts";
  EXPECT_EQ(select({10, 1}).title, std::optional<std::string>("2 objects")) << "a group and an object count both";
  EXPECT_EQ(select({10}).title, std::optional<std::string>("Group 10"));
  // One id that names nothing and one that does. The title goes by the first id and falls back to
  // a general text, while the count below takes in the object that is really there.
  const VectorPanelState stale = select({999, 1});
  EXPECT_EQ(stale.title, std::optional<std::string>("Group contents")) << "the first id names nothing";
  // The options bar counts the objects the panels show, not the ids the selection still names.
  VectorToolBarState bar;
  fill_vector_tool_bar_state(app, stale, bar);
  EXPECT_EQ(bar.selected_object_count, 1u);
}

// The same selection frame after frame: the record follows each change of the layer's tree
// (an edit, its undo) and of the layer's reach, though nothing in the selection changed.
TEST_F(VectorPanelStateBuild, AHeldSelectionFollowsTheTreeAndTheLayersReach) {
  // Selected once and then left alone: `frame` builds the record without touching the selection. A
  // record kept for as long as the selection stays equal would go stale in the checks that follow.
  select({1, 2});
  const auto frame = [&] { return build_vector_panel_state(app); };
  EXPECT_EQ(frame().selection_bounds, std::optional(BoundsRect{0, 10, 60, 30}));
  // The same ids at new places, so the selection still names both boxes. They now span 100 to 120
  // and 140 to 160, giving 100 to 160.
  draw({make_vector_node(named_box(1, "First", 100)), make_vector_node(named_box(2, "Second", 140))});
  const VectorPanelState moved = frame();
  EXPECT_EQ(moved.selection_bounds, std::optional(BoundsRect{100, 10, 160, 30})) << "the edited tree";
  EXPECT_EQ(moved.selection_summary.selected_objects, 2u);
  run_app_action(app, make_action<ActionTag::Undo>());
  // Selected again so that the check rests on the restored tree and not on what Undo does to the
  // selection.
  select({1, 2});
  EXPECT_EQ(frame().selection_bounds, std::optional(BoundsRect{0, 10, 60, 30})) << "the tree undo brought back";
  // The flag is set on the layer directly, with no action and no undo step, so the record has to
  // notice the change by itself. The ids stay selected: showing the layer again brings the count
  // back to 2 without a new selection.
  app.live->content.layers_state.layers[1].visible = false;
  const VectorPanelState hidden = frame();
  EXPECT_EQ(hidden.object_count, 0u) << "a hidden layer is out of reach";
  EXPECT_FALSE(hidden.selection_bounds);
  EXPECT_EQ(hidden.selection_summary.selected_objects, 0u);
  app.live->content.layers_state.layers[1].visible = true;
  EXPECT_EQ(frame().object_count, 2u);
  // The live shape is shown only while the object's layer is the active one; choosing another
  // layer leaves the selection as it was.
  select({1});
  EXPECT_TRUE(frame().single_object_geometry);
  app.live->content.layers_state.active_layer = 0;
  EXPECT_FALSE(frame().single_object_geometry) << "another layer is active";
  app.live->content.layers_state.active_layer = 1;
  EXPECT_TRUE(frame().single_object_geometry);
}

TEST_F(VectorPanelStateBuild, AnchorsGroupsAndClones) {
  // Anchors 0 and 1 are corners and 2 is smooth, so no kind is shared. Without the third anchor
  // the shared kind is the corner.
  const VectorPanelState mixed = select({2}, {{2, 0, 0}, {2, 0, 1}, {2, 0, 2}});
  EXPECT_EQ(mixed.selected_anchor_count, 3u);
  EXPECT_EQ(mixed.common_anchor_kind, 255) << "corner, corner, smooth";
  EXPECT_EQ(mixed.status_text, "1 objects, 3 anchors, 1 graphic layers");
  EXPECT_EQ(select({2}, {{2, 0, 0}, {2, 0, 1}}).common_anchor_kind, static_cast<std::uint8_t>(AnchorKind::Corner));

  // The path points list the selected anchors where they lie; typing a position moves the
  // anchor there as one undo step.
  ASSERT_EQ(mixed.anchor_points.size(), 3u);
  EXPECT_EQ(mixed.anchor_points[1].anchor, (SelectedAnchorEntry{2, 0, 1}));
  const VectorPoint was = mixed.anchor_points[0].at;
  // Reading an anchor's position means selecting it, because the record lists selected anchors
  // only. This replaces the selection on object 2, which is therefore made again before the action
  // runs.
  const VectorPoint other_was = select({1}, {{1, 0, 0}}).anchor_points.at(0).at;
  (void)select({2}, {{2, 0, 0}, {2, 0, 1}});
  // Two positions are sent, but just the first names a selected anchor. The one for object 1 has
  // to be ignored, or a position left from an earlier selection could move an unrelated path.
  run_app_action(app, make_action<ActionTag::PlaceAnchors>(
                          RecordPayload::of(std::vector<AnchorPosition>{{{2, 0, 0}, {45, 12}}, {{1, 0, 0}, {0, 0}}})));
  EXPECT_EQ(select({2}, {{2, 0, 0}}).anchor_points.at(0).at, (VectorPoint{45, 12}));
  EXPECT_EQ(select({1}, {{1, 0, 0}}).anchor_points.at(0).at, other_was)
      << "an anchor that was not selected stays where it is";
  // A single Undo has to restore the place the anchor had before the action.
  run_app_action(app, AppAction{ActionTag::Undo, {}});
  EXPECT_EQ(select({2}, {{2, 0, 0}}).anchor_points.at(0).at, was);

  // The advanced objects are made from plain paths and shapes: not from groups, texts or clones.
  EXPECT_EQ(select({1}).advanceable_paths, 1u);
  EXPECT_EQ(select({1, 2}).advanceable_paths, 2u);
  // The group holds a plain box, yet selecting the group does not make that box count.
  EXPECT_EQ(select({10}).advanceable_paths, 0u);
  EXPECT_EQ(select({5, 6}).advanceable_paths, 0u);

  const VectorPanelState groups = select({10, 12});
  // The two groups differ in opacity, 0.5 against 1.0, so the property is listed as mixed. The
  // record still needs one value to show and takes 0.5, from the group that comes first both in
  // the selection and on the layer.
  ASSERT_FALSE(groups.mixed_properties.empty());
  EXPECT_EQ(groups.mixed_properties.back(), "Group opacity");
  ASSERT_TRUE(groups.group_composite);
  EXPECT_EQ(groups.group_composite->opacity, 0.5f);
  EXPECT_TRUE(groups.group_selected);

  const VectorPanelState clone = select({5});
  EXPECT_TRUE(clone.linked_clone);
  // With source 999 absent there is no name to show, so the record carries a fixed text and the
  // object still counts as a linked clone.
  EXPECT_EQ(clone.linked_clone_source, std::optional<std::string>("a deleted object"));
  EXPECT_FALSE(select({1}).linked_clone);

  // A text and a plain box together: the text settings come from the text, and the box adds no
  // entry to the layouts.
  const VectorPanelState words = select({6, 1});
  ASSERT_TRUE(words.typography);
  EXPECT_EQ(words.typography->text, "Hi");
  ASSERT_EQ(words.text_layouts.size(), 1u) << "the one selected text's layout";
  EXPECT_EQ(words.text_layouts[0].obj_id, 6u);
  EXPECT_EQ(words.text_layouts[0].kind, 1) << "area text";
  EXPECT_EQ(words.text_layouts[0].width, 50.0f);
  EXPECT_FALSE(select({1}).typography);
  EXPECT_TRUE(select({1}).font_families.empty()) << "fonts are listed only for selected texts";
}

TEST_F(VectorPanelStateBuild, TheChipsShowWhatTheyEdit) {
  const std::array<std::uint8_t, 4> white{255, 255, 255, 255}, red{200, 0, 0, 255};
  // The chips' state is worked out from a panel record, so each check needs one built after the
  // latest change. An older record would describe the selection as it was.
  const PaintTargetState none = app_paint_target_state(app, select({}));
  EXPECT_EQ(none.fill.color, white) << "nothing selected: the drawing defaults";
  EXPECT_TRUE(none.stroke.has_paint);

  const PaintTargetState one = app_paint_target_state(app, select({1}));
  EXPECT_EQ(one.fill.color, red) << "the selection's first fill";
  EXPECT_FALSE(one.stroke.has_paint) << "the selection has no stroke, whatever the defaults have";
  // The None chip of the fill takes the selection's fill away, not the defaults'.
  const auto take_fill = paint_chip_action(PaintChip::None, one.fill, false);
  // The chip gives back an optional action and changes nothing itself; the edit happens when the
  // action runs. The last argument picks the target, false for the fill and true for the stroke.
  ASSERT_TRUE(take_fill);
  run_app_action(app, AppAction(*take_fill));
  EXPECT_FALSE(app_paint_target_state(app, build_vector_panel_state(app)).fill.has_paint);
  // The defaults must keep their fill, otherwise the next shape drawn would lose its paint through
  // an edit meant for the selection.
  EXPECT_TRUE(paint_summary(app_paint_defaults(app).fill, {}).has_paint);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(app_paint_target_state(app, build_vector_panel_state(app)).fill.color, red) << "undone";
  // Now shown as none, the Solid chip paints the stroke in.
  const auto paint_stroke = paint_chip_action(PaintChip::Solid, one.stroke, true);
  // `one` was read before the fill was removed, but the Undo has restored that state, so its
  // stroke is still the right starting point.
  ASSERT_TRUE(paint_stroke);
  run_app_action(app, AppAction(*paint_stroke));
  EXPECT_TRUE(app_paint_target_state(app, build_vector_panel_state(app)).stroke.has_paint);
}

TEST_F(VectorPanelStateBuild, WithNothingSelectedTheRecordFollowsTheDrawingDefaults) {
  Appearance adopted;
  AppearanceItem fill;
  fill.paint = SolidPaint{{0, 200, 0, 255}, std::nullopt, 1.0f};
  adopted.rows = {fill};
  adopted.opacity = 0.5f;
  // The adopted look brings a green fill and half opacity. Picking blue afterwards must replace
  // the colour alone: the record then shows blue with the opacity still at 0.5.
  adopt_drawing_appearance(app, adopted);
  select({});
  // The target is the fill, as false says here too. The colour has three components and the chip
  // shows it fully opaque.
  run_app_action(app, solid_target_action(false, {0, 0, 200}));
  const VectorPanelState s = build_vector_panel_state(app);
  EXPECT_EQ(s.fill_chip.colour, (std::array<std::uint8_t, 4>{0, 0, 200, 255})) << "the fill picked after the adopted look";
  EXPECT_EQ(s.displayed_opacity, 0.5f);
}

// A chord set in the shortcuts editor, or the defaults put back, labels its command and its
// tool in the very next frame's record.
TEST_F(VectorPanelStateBuild, AChordSetInTheShortcutsEditorShowsAtOnce) {
  const CommandId swap = command_for_vector_id("vector.swap_paint_target");
  const CommandId lasso = command_for_vector_id("vector.tool_lasso");
  // Builds a new record at each call, so every check sees what the next frame would show. The
  // tools' labels are joined into one string because the test asks whether a chord appears among
  // them, not which tool carries it.
  const auto labels = [this] {
    const VectorPanelState s = build_vector_panel_state(app);
    std::string swap_label, tool_labels;
    for (const auto& [command, label] : s.command_shortcuts)
      if (command == "vector.swap_paint_target") swap_label = label;
    for (const auto& [tool, label] : s.tool_shortcuts) tool_labels += label + " ";
    return std::pair(swap_label, tool_labels);
  };
  ASSERT_EQ(labels().first, "X");
  // Shift+J must be free at the start, or finding it after the binding would prove nothing.
  ASSERT_TRUE(labels().second.find("Shift+J") == std::string::npos);
  // Starting the capture makes the next key press set the command's chord instead of running a
  // command. The key is given by its physical code and the modifiers separately, as
  // `dispatch_app_key` takes them.
  const auto bind = [this](const CommandId& command, std::uint32_t modifiers) {
    run_app_action(app, make_action<ActionTag::StartShortcutCapture>(command));
    KeyInput key;
    key.physical.code = "KeyJ";
    EXPECT_TRUE(dispatch_app_key(app, key, modifiers));
  };
  bind(swap, kModShift | kModAlt);
  EXPECT_EQ(labels().first, "Shift+Alt+J");
  // The same J key as before with other modifiers, so the two chords are distinct and both can
  // hold.
  bind(lasso, kModShift);
  EXPECT_NE(labels().second.find("Shift+J"), std::string::npos) << labels().second;
  // One reset has to undo both bindings: X returns for the command and Shift+J leaves the tools.
  run_app_action(app, make_action<ActionTag::ResetShortcuts>());
  EXPECT_EQ(labels().first, "X");
  EXPECT_EQ(labels().second.find("Shift+J"), std::string::npos) << labels().second;
}

TEST(VectorPanelStateRows, WidthProfilePresetAndTargetedPattern) {
  // No document is needed, as these functions fill a plain record. The same record is passed to
  // each call on purpose: a call must overwrite what the one before it left behind.
  VectorPanelState s;
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  // Each point is a position along the stroke and a width factor. The width falls from 1 at the
  // start to 0.3 at the end, which reads as a taper of 1 - 0.3 = 0.7.
  stroke.width_profile = std::vector<std::array<float, 2>>{{0, 1}, {1, 0.3f}};
  describe_panel_stroke(s, &stroke);
  EXPECT_EQ(s.width_profile_preset, WidthProfilePreset::TaperEnd);
  EXPECT_NEAR(s.width_profile_taper, 0.7f, 1e-5f);
  EXPECT_FALSE(s.custom_width_profile);
  // A dip in the middle fits no preset. The preset then reads Uniform, so the custom flag is what
  // tells this profile from a truly even stroke.
  stroke.width_profile = std::vector<std::array<float, 2>>{{0, 1}, {0.4f, 0.5f}, {1, 1}};
  describe_panel_stroke(s, &stroke);
  EXPECT_EQ(s.width_profile_preset, WidthProfilePreset::Uniform);
  EXPECT_TRUE(s.custom_width_profile);
  // With no stroke row the earlier taper and custom flag have to be cleared, not kept from the
  // previous stroke.
  describe_panel_stroke(s, nullptr);
  EXPECT_EQ(s.width_profile_preset, WidthProfilePreset::Uniform);
  EXPECT_EQ(s.width_profile_taper, 0.0f);
  EXPECT_FALSE(s.custom_width_profile);

  AppearanceItem fill;
  PatternPaint pattern;
  pattern.symbol = 7;
  // The first pair (0, 2) points along the y axis with length 2, hence a rotation of 90 degrees
  // and a scale of 2.
  pattern.xform = {0, 2, -2, 0, 0, 0};  // turned a quarter and doubled
  fill.paint = pattern;
  describe_panel_targeted_paint(s, &fill);
  ASSERT_TRUE(s.targeted_pattern);
  EXPECT_EQ(s.targeted_pattern->symbol, 7u);
  EXPECT_NEAR(s.targeted_pattern->rotation, 90.0f, 1e-3f);
  EXPECT_NEAR(s.targeted_pattern->scale, 2.0f, 1e-5f);
  EXPECT_TRUE(panel_paint_chip(&fill).pattern);
  // A pattern has no single colour, so the chip carries a mid grey next to its pattern flag.
  EXPECT_EQ(panel_paint_chip(&fill).colour, (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A transform that is not a number must not reach the rows. The pattern is still reported, with
  // rotation 0 and scale 1 in place of the values that can't be worked out.
  pattern.xform = {nan, nan, 0, 1, 0, 0};
  fill.paint = pattern;
  describe_panel_targeted_paint(s, &fill);
  ASSERT_TRUE(s.targeted_pattern);
  EXPECT_EQ(s.targeted_pattern->rotation, 0.0f);
  EXPECT_EQ(s.targeted_pattern->scale, 1.0f);
  EXPECT_EQ(s.targeted_gradient.kind, 2) << "a pattern is no gradient";
}


// The record on a view the GPU draws: the selected texts' frames as the canvas shows them.
struct VectorPanelStateView : VectorPanelStateBuild {
  void SetUp() override {
    // The GPU is attached before the base class opens the document. Without a device the skip
    // returns from here at once, so no document is opened and the test body does not run.
    if (!test::attach_headless_gpu(app, 640, 480)) GTEST_SKIP() << "no GPU device";
    VectorPanelStateBuild::SetUp();
  }
  // The box drawn underneath is the same for every text. The expected frames follow from the
  // text's own layout and the transform, not from that box.
  static VectorNodeRef text_node(std::uint64_t id, LiveText text, VectorTransform transform = kIdentityTransform) {
    VectorObject o = named_box(id, "Text", 0);
    o.live = std::move(text);
    o.transform = transform;
    return make_vector_node(std::move(o));
  }
};

TEST_F(VectorPanelStateView, TextFramesAndTheTextBeingTypedSitWhereTheCanvasShowsThem) {
  LiveText area;
  area.layout = TextLayoutKind::Area;
  area.width = 50;
  area.height = 20;
  LiveText empty_point, point;
  point.text = "Hi";
  point.family = "No Family Installed Here";  // laid out without its font whether or not the font scan has arrived
  LiveText on_path;
  on_path.text = "Along";
  on_path.layout = TextLayoutKind::OnPath;
  on_path.baseline = {{0, 0}, {30, 0}, {30, 40}};
  LiveText long_path = on_path;
  // Ten points over the limit. The resize keeps the first three and fills the rest with one
  // repeated point, since the check is on the count and not on the shape.
  long_path.baseline.resize(kPanelTextFramePoints + 10, VectorPoint{1, 1});
  VectorGroup moved;
  moved.id = 40;
  // Moves the child by 100 across. The text has no transform of its own, so its baseline point
  // (30, 40) must appear at (130, 40).
  moved.transform = {1, 0, 0, 1, 100, 0};
  moved.children = {text_node(24, on_path)};
  draw({text_node(21, area, {2, 0, 0, 2, 10, 5}), text_node(22, empty_point, {1, 0, 0, 1, 7, 9}),
        text_node(23, point, {1, 0, 0, 1, 3, 4}), make_vector_node(std::move(moved)), text_node(25, long_path),
        make_vector_node(named_box(26, "Plain", 0))});
  // Frames are listed in Vector mode, as the last check shows, so the mode is set before the
  // mapping is taken and the record built.
  set_windowless_mode(app, DocumentMode::Vector);
  const auto mapping = view_mapping(app);
  ASSERT_TRUE(mapping);
  // Turns expected canvas points into window points with the view's own mapping, so the checks
  // hold whatever zoom or offset the view has.
  auto screen = [&](std::vector<std::array<float, 2>> canvas) {
    for (auto& p : canvas) {
      const auto w = mapping->to_window(p[0], p[1]);
      p = {float(w[0]), float(w[1])};
    }
    return canvas;
  };
  // The group is named by its own id, 40, and still yields a frame for the text inside it. The
  // plain box 26 yields none, which leaves five.
  const VectorPanelState s = select({21, 22, 23, 40, 25, 26});
  ASSERT_EQ(s.text_frames.size(), 5u) << "one frame per selected text, the group's text too, none for the path";
  // The 50 by 20 box is doubled and moved by (10, 5), so its far corner is (110, 45). The first
  // corner is repeated at the end to close the outline.
  EXPECT_EQ(s.text_frames[0], (PanelTextFrame{screen({{10, 5}, {110, 5}, {110, 45}, {10, 45}, {10, 5}}), 1}))
      << "the area box through the text's scale and move";
  EXPECT_EQ(s.text_frames[1], (PanelTextFrame{screen({{7, 9}}), 0})) << "an empty point text shows its origin";
  // The entry stays in the list with no points, so the frames after it keep their places.
  EXPECT_EQ(s.text_frames[2], (PanelTextFrame{{}, 0})) << "a point text with words shows no frame";
  EXPECT_EQ(s.text_frames[3], (PanelTextFrame{screen({{100, 0}, {130, 0}, {130, 40}}), 2}))
      << "the baseline through the group's move";
  EXPECT_EQ(s.text_frames[4].points.size(), kPanelTextFramePoints) << "a long baseline is cut";

  EXPECT_FALSE(s.text_editing) << "no text is being typed";
  begin_text_edit(app, 23);
  ASSERT_TRUE(text_edit_session_open(app));
  const VectorPanelState typing = build_vector_panel_state(app);
  ASSERT_TRUE(typing.text_editing);
  EXPECT_EQ(typing.text_editing->text, "Hi");
  // The text names a family that is not installed, so there is no laid-out line to take a caret
  // from. The text's own move, (3, 4), is used instead.
  EXPECT_EQ(typing.text_editing->screen, screen({{3, 4}})[0]) << "a text without its font: its origin stands for the caret";
  cancel_text_edit(app);
  EXPECT_FALSE(build_vector_panel_state(app).text_editing);
  // Whether fonts have arrived depends on the machine and the scan, so this part runs only when
  // they have. The checks above hold either way.
  if (test::fonts_arrived(app)) {
    // Laid out in a font, the record shows where the caret stands rather than the origin.
    FontRegistry& registry = text_font_registry(app);
    const std::string family = registry.families().at(registry.default_family().value_or(0)).name;
    // The family edit works on the selected text, so text 23 has to be selected alone before the
    // action.
    select({23});
    run_app_action(app, make_action<ActionTag::EditTextObject>(RecordPayload::of(TextObjectEdits{text_edit::Family{family}})));
    begin_text_edit(app, 23);
    // Start and end are both 1, a caret between the two letters with no range, which is why
    // `range_selected` is false below.
    set_text_selection(app, 1, 1);
    const auto caret = text_edit_point(app);
    ASSERT_TRUE(caret);
    // The caret must differ from the origin first; otherwise the comparison below would also pass
    // for a record that still showed the origin.
    EXPECT_NE(caret->canvas, (VectorPoint{3, 4}));
    const auto shown = build_vector_panel_state(app).text_editing;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->screen, screen({{caret->canvas[0], caret->canvas[1]}})[0]);
    EXPECT_FALSE(shown->range_selected);
    cancel_text_edit(app);
  }

  // The selection is left as it is, so the empty list comes from the mode alone.
  set_windowless_mode(app, DocumentMode::Illustration);
  EXPECT_TRUE(build_vector_panel_state(app).text_frames.empty()) << "outside Vector mode";
}

}  // namespace
}  // namespace quoril
