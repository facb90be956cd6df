// The object commands on a fake App: All in Active Layer selects the layer's top-level
// objects and makes Delete and Arrange available; Delete and Arrange are each one undo step
// that brings the objects and the selection back; a clipping group's mask is not deleted.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "app/app_fixture.h"
#include "app/dialogs/dialogs_host.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/selection/selection_host.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/object_symbols_host.h"
#include "ui/vector/object_properties_summary.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_history.h"
#include "tiles/tile.h"
#include "io/raster/document_export.h"
#include "ui/color_panels/paint_row_menu.h"
#include "ui/commands/catalogue.h"
#include "ui/commands/localisation.h"
#include "ui/commands/vector_commands.h"
#include "tools/tool_id.h"
#include "ui/dialogs/shape_size_dialog.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/advanced_restore.h"
#include "vector/appearance_stack.h"
#include "vector/deliverable_edits.h"
#include "vector/symbol_commands.h"
#include "vector/tree_copies.h"
#include "vector/tree_walk.h"
#include "vector/selection_edits.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

// Red A, green B and blue C side by side (ids 1, 2, 3), bottom to top.
VectorNodeList three_rectangles() {
  // A spans x 10 to 60, B 40 to 90 and C 70 to 120, all on y 10 to 60. A and B therefore overlap
  // between 40 and 60, B and C between 70 and 90, while A and C do not touch. The stacking tests
  // and the Unite test depend on these overlaps.
  return {make_vector_node(test::filled_rectangle(1, 10, 10, 60, 60, {255, 0, 0, 255})),
          make_vector_node(test::filled_rectangle(2, 40, 10, 90, 60, {0, 255, 0, 255})),
          make_vector_node(test::filled_rectangle(3, 70, 10, 120, 60, {0, 0, 255, 255}))};
}

// Each test starts from a 256 x 256 document with a raster layer at index 0 and a graphic layer at
// index 1 that holds A, B and C. Setting this up already records undo steps, so the tests read the
// history's size just before an action and compare with that, not with zero.
struct ObjectCommands : ::testing::Test {
  test::FakeApp fake;
  // Bound to the member above it, so fake has to stay declared first: members are initialised in
  // declaration order.
  App& app = fake.app;
  test::TempFolder folder{"quoril-object-commands"};

  // A failed ASSERT in here marks the set-up as failed, and GoogleTest then does not run the test
  // body, so the bodies can rely on both layers and the three rectangles being there.
  void SetUp() override {
    const auto path = folder.path / "objects.quoril";
    test::write_solid_document(path, 256, 256, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    // layers() and history() read through app.live without a check, so nothing below may run
    // without an open document.
    ASSERT_TRUE(app.live);
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    // The new graphic layer must land at index 1: draw(), order() and most of the tests address it
    // by that number.
    ASSERT_EQ(layers().layers.size(), 2u);
    draw(three_rectangles());
  }
  // A reference into the open document. Tests that set active_layer, locked or symbols through it
  // change the state directly, without running a command and without an undo step.
  DocumentLayers& layers() { return app.live->content.layers_state; }
  UndoHistory& history() { return *app.live->content.undo_history; }
  // Commits the given nodes as the whole content of the layer at index 1, so what was there before
  // is replaced, and records one undo step. The ASSERT inside returns from draw() only, not from
  // the test that called it.
  void draw(VectorNodeList nodes) {
    LoadedDocument& doc = app.live->content;
    ASSERT_TRUE(commit_vector_artwork(layers(), history(), 1, std::move(nodes), app.store, doc.width, doc.height));
  }
  // Spells the graphic layer's top level from bottom to top: id 1 is A, id 2 is B, id 3 is C, and
  // a group is G whatever its id. An object with id 7 would read as G too, and larger ids soon
  // leave the alphabet, so tests with high ids compare the ids themselves.
  std::string order() {
    std::string s;
    for (const VectorNodeRef& n : layers().layers[1].graphic->nodes) s += n->is_group() ? 'G' : char('A' + n->id() - 1);
    return s;
  }
  // Replaces the whole selection with these ids and leaves its layer and anchors at their
  // defaults. The ids are set as given, even hidden objects or a group together with its own
  // child, and no undo step is recorded.
  void select(std::vector<std::uint64_t> ids) {
    ObjectSelection s;
    s.ids = std::move(ids);
    set_object_selection(app, std::move(s));
  }
  // Answers why a command is unavailable, or nullopt when it can run. The context is filled anew
  // from the app on each call, so a changed selection, lock or clip flag shows at once. The id
  // must be one that find_vector_command knows, as its result is dereferenced directly.
  std::optional<std::string_view> reason(std::string_view id) {
    CommandContext context;
    fill_object_command_context(app, context);
    return vector_requirement_reason(find_vector_command(id)->requirement, context.vector);
  }
};

TEST_F(ObjectCommands, AllInActiveLayerSelectsTheTopLevelObjectsAndEnablesTheCommands) {
  EXPECT_EQ(reason("vector.delete"), std::optional<std::string_view>("Select an unlocked graphic object"));
  layers().active_layer = 0;  // the command selects on the active layer only
  run_app_action(app, make_action<ActionTag::VectorSelectLayer>());
  // Layer 0 is the raster layer, which holds no objects, so the command leaves the selection empty
  // and does not fall back to the graphic layer.
  EXPECT_TRUE(object_selection(app).ids.empty());
  layers().active_layer = 1;
  run_app_action(app, make_action<ActionTag::VectorSelectLayer>());
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{1, 2, 3}));
  // The selection names its layer by id and not by index.
  EXPECT_EQ(object_selection(app).layer, layers().layers[1].id);
  EXPECT_EQ(reason("vector.delete"), std::nullopt);
  EXPECT_EQ(reason("vector.arrange_front"), std::nullopt);
  EXPECT_EQ(reason("vector.group"), std::nullopt) << "three objects";
  // Three plain objects are selected, so grouping is offered while ungrouping is not.
  EXPECT_EQ(reason("vector.ungroup"), std::optional<std::string_view>("Select a group"));

  // A locked layer offers nothing.
  layers().layers[1].locked = true;
  // The three objects are still selected here; the lock alone turns the command off, with the same
  // words as for an empty selection.
  EXPECT_EQ(reason("vector.delete"), std::optional<std::string_view>("Select an unlocked graphic object"));
}

TEST_F(ObjectCommands, SelectAllInvertAndDeselectWorkOnTheObjects) {
  layers().active_layer = 0;  // every graphic layer, whichever is active
  // Called with false the function looks beyond the active layer; here the active layer is the
  // raster one and the objects are still found.
  select_layer_objects(app, false);
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(layers().active_layer, 1u) << "the layer holding the selection becomes active";
  select({2});
  invert_object_selection(app);
  // Inverting {2} among the top-level objects 1, 2 and 3 gives {1, 3}.
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{1, 3}));
  deselect_objects(app);
  EXPECT_TRUE(object_selection(app).ids.empty());
  // Deselecting drops the selection's layer as well as its ids.
  EXPECT_FALSE(object_selection(app).layer);
}

// Select All reaches every graphic layer, and Delete then takes the objects of both.
TEST_F(ObjectCommands, SelectAllTakesTheObjectsOfEveryGraphicLayer) {
  run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
  ASSERT_EQ(layers().layers.size(), 3u);
  LoadedDocument& doc = app.live->content;
  // Puts one more object, id 7, on the second graphic layer at index 2, so that the selection has
  // to span two layers.
  ASSERT_TRUE(commit_vector_artwork(layers(), history(), 2,
                                    {make_vector_node(test::filled_rectangle(7, 150, 150, 200, 200, {0, 0, 0, 255}))},
                                    app.store, doc.width, doc.height));
  select_layer_objects(app, false);
  // The ids come out by layer from the bottom up: 1, 2 and 3 from layer 1, then 7 from layer 2.
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{1, 2, 3, 7}));
  // Outside isolation the scope leaves the selection as it is, so both layers stay within reach of
  // Delete.
  EXPECT_EQ(scoped_object_ids(app), (std::vector<std::uint64_t>{1, 2, 3, 7}));
  ASSERT_TRUE(delete_selected_objects(app));
  EXPECT_TRUE(layers().layers[1].graphic->nodes.empty());
  EXPECT_TRUE(layers().layers[2].graphic->nodes.empty());
}

TEST_F(ObjectCommands, AVectorCommandByIdRunsInTheVectorModeOnly) {
  // The fake App has no workspace: it stays in the Illustration mode, where the vector rows
  // of the palette and the menus do nothing and say nothing.
  select({2});
  // This runs the command by its catalogue id. The direct VectorDelete action does delete in this
  // same fake app, as the delete test below shows, so the mode check belongs to the route by id.
  run_app_action(app, make_action<ActionTag::VectorCommand>(std::string("vector.delete")));
  EXPECT_EQ(order(), "ABC");
  EXPECT_FALSE(app.status);
}

// New Vector Document from its command row opens the New Document dialog, except in a Book.
TEST_F(ObjectCommands, NewVectorDocumentOpensTheNewDocumentDialog) {
  app.book_open = true;
  run_app_action(app, make_action<ActionTag::NewVectorDocument>());
  // With a Book open the action leaves the dialog closed; the same action opens it once the flag
  // is cleared.
  EXPECT_FALSE(new_document_dialog_open(app));
  app.book_open = false;
  run_app_action(app, make_action<ActionTag::NewVectorDocument>());
  EXPECT_TRUE(new_document_dialog_open(app));
}

TEST_F(ObjectCommands, DeleteIsOneUndoStepThatBringsTheObjectsAndTheSelectionBack) {
  select({2});
  // Read after select(), so the difference counts the command alone.
  const std::size_t steps = history().undo.size();
  run_app_action(app, make_action<ActionTag::VectorDelete>());
  EXPECT_EQ(order(), "AC");
  EXPECT_TRUE(object_selection(app).ids.empty());
  EXPECT_EQ(history().undo.size(), steps + 1);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(order(), "ABC");
  // The undo step carries the selection too: deleting emptied it, and undo selects B again.
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{2}));
  run_app_action(app, make_action<ActionTag::Redo>());
  EXPECT_EQ(order(), "AC");
}

// The object list sends an id and a direction to ArrangeObject, without using the selection. Here
// the value 1 moves the row one place up, which is not how VectorArrange below reads its 1.
TEST_F(ObjectCommands, AnObjectListRowStepsOnePlaceAsOneUndoStep) {
  const std::size_t before = history().undo.size();
  run_app_action(app, AppAction{ActionTag::ArrangeObject, payload::U64U8{1, 1}});
  EXPECT_EQ(order(), "BAC");
  EXPECT_EQ(history().undo.size(), before + 1);
  // C is already on top, so the restack changes nothing and the history must stay at before + 1;
  // the single Undo below then takes back A's move.
  run_app_action(app, AppAction{ActionTag::ArrangeObject, payload::U64U8{3, 1}});
  EXPECT_EQ(history().undo.size(), before + 1) << "the top row stays, and no step is recorded";
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(order(), "ABC");
}

TEST_F(ObjectCommands, ArrangeRestacksTheSelectionAsOneUndoStep) {
  struct Case {
    std::uint8_t direction;
    std::vector<std::uint64_t> ids;
    std::string after;
  };
  // From ABC, direction 2 brings A to the front (BCA), 3 sends C to the back (CAB), 0 moves A one
  // place up (BAC) and 1 moves C one place down (ACB). The last case moves A down from the bottom,
  // where it has nowhere to go.
  const Case cases[] = {{2, {1}, "BCA"}, {3, {3}, "CAB"}, {0, {1}, "BAC"}, {1, {3}, "ACB"}, {1, {1}, "ABC"}};
  for (const Case& c : cases) {
    select(c.ids);
    const std::size_t steps = history().undo.size();
    run_app_action(app, AppAction{ActionTag::VectorArrange, c.direction});
    EXPECT_EQ(order(), c.after) << int(c.direction);
    EXPECT_EQ(history().undo.size(), steps + (c.after == "ABC" ? 0 : 1)) << "a pass that changes nothing is no step";
    // Undo runs only when a step was recorded. After the case that changes nothing it would take
    // back an earlier step, the drawing of the rectangles, and the ABC check would fail.
    if (c.after != "ABC") run_app_action(app, make_action<ActionTag::Undo>());
    EXPECT_EQ(order(), "ABC");
  }
  // Where A and B overlap the one on top shows, after the step and after its undo.
  const auto overlap = [&] {
    // Composites the whole document, so the check covers the pixels a user would see and not just
    // the order of the nodes.
    auto merged = composite_document_rgba(layers(), 256, 256, 0);
    EXPECT_TRUE(merged);
    // Byte offset of the pixel at x 50, y 30: row 30 times 256 plus 50 is 7730, times 4 channels
    // is 30920. That point lies inside both A and B. A failed composite gives black, which matches
    // none of the expected colours.
    const std::uint8_t* p = merged ? &(*merged)[4 * (30 * 256 + 50)] : nullptr;
    return p ? std::array<std::uint8_t, 3>{p[0], p[1], p[2]} : std::array<std::uint8_t, 3>{};
  };
  // B is above A at the start, so the shared pixel is green; once A is brought to the front it is
  // red.
  EXPECT_EQ(overlap(), (std::array<std::uint8_t, 3>{0, 255, 0}));
  select({1});
  run_app_action(app, AppAction{ActionTag::VectorArrange, std::uint8_t(2)});
  EXPECT_EQ(overlap(), (std::array<std::uint8_t, 3>{255, 0, 0}));
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(overlap(), (std::array<std::uint8_t, 3>{0, 255, 0}));
}

TEST_F(ObjectCommands, GroupAndUngroupAreOneUndoStepEachAndSelectTheirResult) {
  // Setting the counter makes the new id, and the name built from it, known in advance.
  app.live->content.next_object_id = 100;  // as the document's ids left it
  select({1, 3});
  const std::size_t steps = history().undo.size();
  run_app_action(app, make_action<ActionTag::VectorGroup>());
  // A and C are not neighbours. Their group takes the place of the upper one, C, so B ends up
  // below it.
  EXPECT_EQ(order(), "BG");
  const VectorGroup* made = layers().layers[1].graphic->nodes[1]->group();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->name, "Group 100");
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{100}));
  // Grouping takes exactly one id from the document's counter.
  EXPECT_EQ(app.live->content.next_object_id, 101u);
  EXPECT_EQ(history().undo.size(), steps + 1);
  EXPECT_EQ(reason("vector.ungroup"), std::nullopt);

  run_app_action(app, make_action<ActionTag::VectorUngroup>());
  // Ungrouping puts A and C where the group was, above B. It does not bring back the old order
  // ABC; undoing both steps does that.
  EXPECT_EQ(order(), "BAC");
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{1, 3}));
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(order(), "BG");
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(order(), "ABC");
  // After the second undo the selection is the one that was there before the objects were grouped.
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{1, 3}));
}

// Objects selected on two layers group on the active one: the other layer's objects come over
// without moving on the canvas, the group sits where the active layer's operand was, and one
// undo puts both layers back.
TEST_F(ObjectCommands, GroupGathersOperandsFromOtherLayersIntoTheActiveOne) {
  app.live->content.next_object_id = 100;
  run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
  // A layer that has just been added is the active one, so it is the layer that receives the
  // group.
  ASSERT_EQ(layers().active_layer, 2u);
  LoadedDocument& doc = app.live->content;
  // D (id 4) and E (id 5) go on the new layer at index 2, with D below E.
  ASSERT_TRUE(commit_vector_artwork(
      layers(), history(), 2,
      {make_vector_node(test::filled_rectangle(4, 10, 80, 60, 120, {255, 255, 0, 255})),
       make_vector_node(test::filled_rectangle(5, 70, 80, 120, 120, {0, 255, 255, 255}))},
      app.store, doc.width, doc.height));
  // Taken as a copy before the edit, to compare with B's outline once B sits in a group on another
  // layer. B has the identity transform here, so its raw points are already its positions on the
  // canvas.
  const std::vector<SubPath> b_path = find_object_by_id(layers().layers[1].graphic->nodes, 2)->subpaths;
  // B comes from the lower graphic layer and D from the active one.
  select({2, 4});
  const std::size_t steps = history().undo.size();
  run_app_action(app, make_action<ActionTag::VectorGroup>());
  // order() reads the layer at index 1 only, so this says what is left where B came from.
  EXPECT_EQ(order(), "AC") << "B left its layer";
  const VectorNodeList& top = layers().layers[2].graphic->nodes;
  ASSERT_EQ(top.size(), 2u);
  const VectorGroup* made = top[0]->group();
  ASSERT_NE(made, nullptr) << "the group stays below E, where D was";
  EXPECT_EQ(top[1]->id(), 5u);
  ASSERT_EQ(made->children.size(), 2u);
  // Inside the group B lies below D, as its layer lay below D's layer.
  EXPECT_EQ(made->children[0]->id(), 2u);
  EXPECT_EQ(made->children[1]->id(), 4u);
  const VectorObject* b = made->children[0]->object();
  // B's own transform is applied before comparing, so a change to either its points or its
  // transform that moved it would show.
  EXPECT_EQ(transform_object_subpaths(*b), b_path) << "B keeps its place on the canvas";
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{100}));
  EXPECT_EQ(history().undo.size(), steps + 1);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(order(), "ABC");
  // D and E stand on their own again, so the one undo reached both layers.
  EXPECT_EQ(layers().layers[2].graphic->nodes.size(), 2u);
}

// Two ways for Delete to do nothing: removing the mask of a clipping group is refused with a
// notice, while a hidden object is passed over without one. Neither may change the layer.
TEST_F(ObjectCommands, AClippingGroupKeepsItsMaskAndAHiddenObjectIsNotDeleted) {
  VectorGroup clip;
  clip.id = 10;
  clip.clip = true;
  clip.children = three_rectangles();  // C clips A and B
  draw({make_vector_node(std::move(clip))});
  // The mask is selected by its own id, although it sits inside the group and not at the top
  // level.
  select({3});
  const std::size_t steps = history().undo.size();
  run_app_action(app, make_action<ActionTag::VectorDelete>());
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Cannot delete objects");
  EXPECT_EQ(app.notice->body, kClipGroupIntegrity);
  // A refused command must leave no step behind, or the next Undo would seem to do nothing.
  EXPECT_EQ(history().undo.size(), steps);
  EXPECT_EQ(layers().layers[1].graphic->nodes[0]->group()->children.size(), 3u);

  // A notice stays on the app until it is cleared. Without this reset the check at the end of the
  // test would find the clipping notice.
  app.notice.reset();
  VectorObject hidden = test::filled_rectangle(4, 0, 0, 10, 10, {0, 0, 0, 255});
  hidden.hidden = true;
  // draw() replaces the whole list, so the hidden rectangle is now the only node on the layer.
  draw({make_vector_node(std::move(hidden))});
  select({4});
  EXPECT_EQ(reason("vector.delete"), std::optional<std::string_view>("Select an unlocked graphic object"));
  run_app_action(app, make_action<ActionTag::VectorDelete>());
  EXPECT_EQ(layers().layers[1].graphic->nodes.size(), 1u);
  EXPECT_FALSE(app.notice);
}

// While a group is isolated, Select All, Hide and Show All act on its children only. The test
// hides C outside the group first, so that a command reaching too far would show.
TEST_F(ObjectCommands, IsolationNarrowsWhatTheCommandsReachUntilItIsLeft) {
  app.live->content.next_object_id = 50;
  select({1, 2});
  run_app_action(app, make_action<ActionTag::VectorGroup>());
  ASSERT_EQ(order(), "GC");
  // With a group and a plain object selected the command cannot tell what to enter, so it is
  // refused and the isolation path stays empty.
  select({50, 3});
  run_app_action(app, make_action<ActionTag::VectorEnterIsolation>());
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->body, "Select one group to edit its contents.");
  EXPECT_TRUE(isolation_path(app).empty());
  // Hides C, outside the group. The Show All further down must not bring it back.
  run_app_action(app, AppAction{ActionTag::ToggleObjectVisible, std::uint64_t{3}});

  select({50});
  run_app_action(app, make_action<ActionTag::VectorEnterIsolation>());
  EXPECT_EQ(isolation_path(app), (std::vector<std::uint64_t>{50}));
  // Entering isolation empties the selection, which held the group itself.
  EXPECT_TRUE(object_selection(app).ids.empty());
  run_app_action(app, make_action<ActionTag::VectorSelectLayer>());
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{1, 2})) << "only the isolated group's children";
  // Both ids are forced into the selection: the isolated group and one of its children.
  // scoped_object_ids() drops the group, so commands working on that list cannot touch the
  // container they are inside of.
  select({50, 1});
  EXPECT_EQ(scoped_object_ids(app), (std::vector<std::uint64_t>{1})) << "the group itself is out of scope";

  // Hide and Show All stay inside the group: the hidden rectangle outside stays hidden.
  run_app_action(app, AppAction{ActionTag::VectorLockAndHide, payload::U8x3{0, 1, 0}});
  // Looked up after the edit, not held across it: the commands change a layer by exchanging its
  // nodes.
  const VectorGroup* group = layers().layers[1].graphic->nodes[0]->group();
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->children[0]->hidden());
  // The three numbers are lock or hide, on or off, and all or selected. {0, 1, 0} hides the
  // selection, {0, 0, 1} shows everything in scope, and {1, 1, 0}, used in a later test, locks the
  // selection.
  run_app_action(app, AppAction{ActionTag::VectorLockAndHide, payload::U8x3{0, 0, 1}});
  // Read again through the layer, because the pointer above was taken before this edit.
  EXPECT_FALSE(layers().layers[1].graphic->nodes[0]->group()->children[0]->hidden());
  EXPECT_TRUE(layers().layers[1].graphic->nodes[1]->hidden());

  run_app_action(app, make_action<ActionTag::VectorExitIsolation>());
  EXPECT_TRUE(isolation_path(app).empty());
  run_app_action(app, make_action<ActionTag::VectorSelectLayer>());
  // With isolation left, the command selects at the top level again. That gives the group alone: C
  // is still hidden and is skipped.
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{50}));

  // Locking the isolated group from outside ends the isolation at the next edit.
  select({50});
  run_app_action(app, make_action<ActionTag::VectorEnterIsolation>());
  run_app_action(app, AppAction{ActionTag::ToggleObjectLocked, std::uint64_t{50}});
  EXPECT_TRUE(isolation_path(app).empty());
}

TEST_F(ObjectCommands, RenameNamesTheRowExactlyAsTypedAsOneUndoStepButNotOnALockedLayer) {
  // Works for plain objects only, as object() is dereferenced without asking whether the node is a
  // group. The name is returned as a copy, so old_name survives the edits.
  const auto name_of = [&](std::size_t i) { return layers().layers[1].graphic->nodes[i]->object()->name; };
  const auto rename = [&](std::uint64_t id, std::string name) {
    run_app_action(app, make_action<ActionTag::RenameObject>(RecordPayload::of(ObjectRenameRequest{id, std::move(name)})));
  };
  const std::string old_name = name_of(1);
  const std::size_t steps = history().undo.size();
  // The trailing space is there to catch any trimming of the name.
  rename(2, "Leaf ");
  EXPECT_EQ(name_of(1), "Leaf ") << "the name is kept exactly as typed";
  EXPECT_EQ(history().undo.size(), steps + 1);
  rename(2, "");
  EXPECT_EQ(name_of(1), "") << "an empty name is a name too";
  // Two renames of the same object in a row are two steps, so it takes two undos to get the first
  // name back.
  run_app_action(app, make_action<ActionTag::Undo>());
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(name_of(1), old_name);

  rename(99, "Nobody");
  EXPECT_EQ(history().undo.size(), steps) << "an id no layer holds changes nothing";
  layers().layers[1].locked = true;
  rename(2, "Locked");
  EXPECT_EQ(name_of(1), old_name);
  // The locked layer refuses the rename without a step, so the count is still the one read before
  // the first rename.
  EXPECT_EQ(history().undo.size(), steps);
}

// A new vector document starts with one empty graphic layer "Layer 1" that is part of the
// document (no undo step); a document that already has a graphic layer gets none.
TEST(FirstGraphicLayer, APlainDocumentGetsLayerOneOnceWithoutAnUndoStep) {
  // Does not use the ObjectCommands fixture, whose set-up already adds a graphic layer, the very
  // thing this test needs to be absent.
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-first-graphic-layer"};
  const auto path = folder.path / "paper.quoril";
  test::write_solid_document(path, 256, 256, 255, 255, 255);
  open_path(app, path, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  DocumentLayers& doc = app.live->content.layers_state;
  ASSERT_EQ(doc.layers.size(), 1u);
  // Cleared first, so that finding it set afterwards proves the call asked for a new composite.
  app.canvas_needs_composite = false;

  // The result tells whether a layer was added: true here, false for the second call below.
  EXPECT_TRUE(ensure_first_graphic_layer(app));
  ASSERT_EQ(doc.layers.size(), 2u);
  // A reference into the layer list, which a further insertion could invalidate; it is not used
  // after the second call.
  const Layer& added = doc.layers[doc.active_layer];
  ASSERT_TRUE(added.graphic);
  EXPECT_EQ(added.name, "Layer 1");
  EXPECT_TRUE(added.graphic->nodes.empty());
  EXPECT_TRUE(app.canvas_needs_composite);
  // An empty history means that Undo in a new document cannot take its first layer away.
  EXPECT_TRUE(app.live->content.undo_history->undo.empty()) << "the layer belongs to the new document";

  EXPECT_FALSE(ensure_first_graphic_layer(app)) << "a graphic layer is already there";
  EXPECT_EQ(doc.layers.size(), 2u);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST_F(ObjectCommands, CopyThenPasteTwiceLandsOffsetWithFreshIdsAndUndoesInOneStep) {
  app.live->content.next_object_id = 50;
  // Before the copy there is nothing to paste, unless another program's image is offered.
  if (!clipboard_offers_pixels(app))
    EXPECT_EQ(reason("vector.paste_in_front"), std::optional<std::string_view>("Copy graphic objects or an image first"));
  select({1});
  // The second argument chooses between copy (false) and cut (true).
  copy_or_cut_objects(app, false);
  ASSERT_TRUE(clipboard_has_objects(app)) << "no system clipboard in the test: the object clipboard is trusted";
  EXPECT_EQ(reason("vector.paste_in_front"), std::nullopt);
  // Each paste takes the next id from the counter, 50 and then 51.
  for (std::uint64_t id : {50u, 51u}) {
    const std::size_t steps = history().undo.size();
    paste_objects(app, false, false, PastePosition::Top);
    EXPECT_EQ(history().undo.size(), steps + 1);
    const VectorNodeRef& top = layers().layers[1].graphic->nodes.back();
    EXPECT_EQ(top->id(), id);
    // The last two numbers are the translation. The offset is 16, 16 from the copied original for
    // both pastes; it does not build up with each one.
    EXPECT_EQ(top->object()->transform, (VectorTransform{1, 0, 0, 1, 16, 16})) << "both land at the same place";
    EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{id}));
  }
  // The three originals and two pasted copies. One undo takes back the last paste only.
  EXPECT_EQ(layers().layers[1].graphic->nodes.size(), 5u);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(layers().layers[1].graphic->nodes.size(), 4u);
  // Undoing the second paste selects what was selected just before it, the first pasted object.
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{50}));
}

TEST_F(ObjectCommands, PasteInFrontAndBehindFollowTheCopiedNodesAndCutRemovesThem) {
  app.live->content.next_object_id = 60;
  select({2});
  copy_or_cut_objects(app, true);
  EXPECT_EQ(order(), "AC");
  // The cut removed B, so there is no node left to paste behind, and the paste goes to the top of
  // the layer.
  run_app_action(app, make_action<ActionTag::VectorPasteInBack>());
  EXPECT_EQ(layers().layers[1].graphic->nodes.back()->id(), 60u) << "the copied node is gone: on top";
  // Two undos: the paste, then the cut. B is back afterwards and the clipboard still holds it.
  run_app_action(app, make_action<ActionTag::Undo>());
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(order(), "ABC");
  run_app_action(app, make_action<ActionTag::VectorPasteInBack>());
  run_app_action(app, make_action<ActionTag::VectorPasteInFront>());
  std::vector<std::uint64_t> ids;
  for (const VectorNodeRef& n : layers().layers[1].graphic->nodes) ids.push_back(n->id());
  // The new ids are 61 and 62 and not 60: undoing the first paste did not wind the counter back.
  // With B on the layer again, the two pastes find it and land on either side.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 61, 2, 62, 3})) << "behind and in front of B, in place";
  // These pastes keep the identity transform, without the 16, 16 offset of the ordinary paste.
  EXPECT_EQ(layers().layers[1].graphic->nodes[1]->object()->transform, kIdentityTransform);
}

TEST_F(ObjectCommands, PasteIntoARasterLayerMakesAGraphicLayerThatOneUndoRemoves) {
  select({1, 3});
  copy_or_cut_objects(app, false);
  // The raster layer is made active, and it cannot hold objects.
  layers().active_layer = 0;
  const std::size_t count = layers().layers.size();
  run_app_action(app, make_action<ActionTag::VectorPasteInPlace>());
  ASSERT_EQ(layers().layers.size(), count + 1);
  ASSERT_TRUE(layers().layers[layers().active_layer].graphic);
  EXPECT_EQ(layers().layers[layers().active_layer].graphic->nodes.size(), 2u) << "the new layer is active";
  run_app_action(app, make_action<ActionTag::Undo>());
  // The new layer and the pasted objects are one step, so a single undo leaves no empty layer
  // behind.
  EXPECT_EQ(layers().layers.size(), count);
}

TEST_F(ObjectCommands, DuplicateLeavesTheClipboardAlone) {
  app.live->content.next_object_id = 70;
  select({3});
  run_app_action(app, make_action<ActionTag::VectorDuplicate>());
  EXPECT_EQ(layers().layers[1].graphic->nodes.back()->id(), 70u);
  // Duplicate does not go through the object clipboard, so whatever a user copied earlier is still
  // there to paste.
  EXPECT_FALSE(clipboard_has_objects(app));
  select({});
  run_app_action(app, make_action<ActionTag::VectorDuplicate>());
  // The three originals and the one duplicate from before.
  EXPECT_EQ(layers().layers[1].graphic->nodes.size(), 4u) << "nothing selected, nothing duplicated";
}

TEST_F(ObjectCommands, MakeAndReleaseClippingMask) {
  app.live->content.next_object_id = 80;
  select({1, 2});
  run_app_action(app, make_action<ActionTag::VectorClip>());
  EXPECT_EQ(order(), "GC");
  const VectorGroup* g = layers().layers[1].graphic->nodes[0]->group();
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->clip);
  EXPECT_EQ(g->name, "Clip group");
  EXPECT_EQ(g->children.back()->id(), 2u) << "the upper path is the mask";
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{80}));
  EXPECT_EQ(reason("vector.release_clip"), std::nullopt);
  // Release only turns clipping off. The group stays, with its children and even the name "Clip
  // group".
  run_app_action(app, make_action<ActionTag::VectorReleaseClip>());
  EXPECT_FALSE(layers().layers[1].graphic->nodes[0]->group()->clip);
  EXPECT_EQ(layers().layers[1].graphic->nodes[0]->group()->name, "Clip group");

  // A group on top refuses.
  select({80, 3});
  // C lies above group 80, so the topmost operand is a path and can serve as the mask. The group
  // made here takes the next id, 81.
  run_app_action(app, make_action<ActionTag::VectorMask>());
  EXPECT_FALSE(app.notice) << "C is on top: a mask group is made";
  // Now the topmost operand is group 81 and not a path, so the command is refused with a notice.
  select({3, 81});
  run_app_action(app, make_action<ActionTag::VectorMask>());
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->body, kClipTopMustBePath);
}

TEST_F(ObjectCommands, UniteReplacesTheOperandsWithOnePathInOneStep) {
  app.live->content.next_object_id = 90;
  select({1, 2});
  const std::size_t steps = history().undo.size();
  // Operation 0 unites the paths. A and B overlap, and they become one new object with id 90 that
  // takes their place below C.
  run_app_action(app, AppAction{ActionTag::VectorCombinePaths, std::uint8_t(0)});
  // The notice is read for the message only when the assertion fails, which is exactly when there
  // is one, so streaming its body is sound here and in the later checks of this form.
  ASSERT_FALSE(app.notice) << app.notice->body;
  // The united path and the untouched C.
  ASSERT_EQ(layers().layers[1].graphic->nodes.size(), 2u);
  const VectorObject* united = layers().layers[1].graphic->nodes[0]->object();
  ASSERT_NE(united, nullptr);
  EXPECT_EQ(united->name, "Path 90");
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{90}));
  EXPECT_EQ(history().undo.size(), steps + 1);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(order(), "ABC");
}

// Inside an isolated group a paste joins that group, mapped into its space so it shows
// where it was copied; a clipping group keeps its mask on top; a group that cannot be mapped
// into refuses the paste and changes nothing.
TEST_F(ObjectCommands, PasteInsideAnIsolatedGroupLandsInTheGroupsSpace) {
  // Builds group 50 around A and B with a chosen transform and clip flag. When it clips, B is the
  // mask, being the last child.
  const auto group_of = [](VectorTransform transform, bool clip) {
    VectorGroup g;
    g.id = 50;
    g.transform = transform;
    g.clip = clip;
    g.children = {make_vector_node(test::filled_rectangle(1, 10, 10, 60, 60, {255, 0, 0, 255})),
                  make_vector_node(test::filled_rectangle(2, 40, 10, 90, 60, {0, 255, 0, 255}))};
    return make_vector_node(std::move(g));
  };
  // Returns a copy of the child list on each call, so each check sees the state after the latest
  // edit.
  const auto children = [&] { return layers().layers[1].graphic->nodes[0]->group()->children; };
  struct Case {
    const char* what;
    VectorTransform transform;
    bool clip;
    std::size_t pasted_at;  // index in the group's children; 2 = on top
  };
  for (const Case& c : {Case{"shifted group", {1, 0, 0, 1, 100, 0}, false, 2}, Case{"clipping group", {1, 0, 0, 1, 100, 0}, true, 1}}) {
    draw({group_of(c.transform, c.clip), make_vector_node(test::filled_rectangle(3, 70, 10, 120, 60, {0, 0, 255, 255}))});
    // Set back in each round, so the pasted object has id 60 in both cases.
    app.live->content.next_object_id = 60;
    // C is copied from outside before the group is entered, so the paste has to carry it from the
    // canvas into the group's space.
    select({3});
    copy_or_cut_objects(app, false);
    select({50});
    run_app_action(app, make_action<ActionTag::VectorEnterIsolation>());
    ASSERT_EQ(isolation_path(app), (std::vector<std::uint64_t>{50})) << c.what;
    const std::size_t steps = history().undo.size();
    paste_objects(app, false, false, PastePosition::Top);
    ASSERT_FALSE(app.notice) << c.what << ": " << app.notice->body;
    EXPECT_EQ(history().undo.size(), steps + 1) << c.what;
    ASSERT_EQ(children().size(), 3u) << c.what;
    // In the plain group the paste goes on top, index 2. In the clipping group it goes to index 1,
    // because the last child is the mask and anything above B would take over that role.
    EXPECT_EQ(children()[c.pasted_at]->id(), 60u) << c.what;
    // The paste wants an offset of 16, 16 on the canvas, and the group itself shifts by 100, 0.
    // Inside the group that is 16 - 100 = -84 across and 16 - 0 = 16 down, so on the canvas the
    // copy shows at -84 + 100 = 16.
    EXPECT_EQ(children()[c.pasted_at]->object()->transform, (VectorTransform{1, 0, 0, 1, -84, 16}))
        << c.what << ": the paste's offset, in the group's space";
    EXPECT_EQ(layers().layers[1].graphic->nodes.size(), 2u) << c.what << ": nothing lands outside the group";
    run_app_action(app, make_action<ActionTag::Undo>());
    EXPECT_EQ(children().size(), 2u) << c.what;
    // Leaves the isolation, so that the next round's copy of C starts outside the group.
    run_app_action(app, make_action<ActionTag::VectorExitIsolation>());
  }

  // The four scale and shear numbers are all zero, so the determinant is zero and the transform
  // has no inverse. No position inside such a group could reproduce one on the canvas.
  draw({group_of({0, 0, 0, 0, 5, 5}, false), make_vector_node(test::filled_rectangle(3, 70, 10, 120, 60, {0, 0, 255, 255}))});
  select({3});
  copy_or_cut_objects(app, false);
  select({50});
  run_app_action(app, make_action<ActionTag::VectorEnterIsolation>());
  // Entering the group still works; it is the paste that is refused.
  ASSERT_EQ(isolation_path(app), (std::vector<std::uint64_t>{50}));
  const std::size_t steps = history().undo.size();
  paste_objects(app, false, false, PastePosition::Top);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Cannot paste objects");
  EXPECT_EQ(app.notice->body, "The isolated group has a singular transform.");
  EXPECT_EQ(children().size(), 2u);
  EXPECT_EQ(history().undo.size(), steps);
}

// Hide and lock walk the scope with a depth limit: a tree nested past it is refused whole.
TEST_F(ObjectCommands, HideRefusesATreeNestedTooDeepToWalk) {
  VectorNodeRef node = make_vector_node(test::filled_rectangle(1, 10, 10, 60, 60, {255, 0, 0, 255}));
  // Each turn wraps the previous node in another group. The loop makes kMaxWalkLevel + 1 of them,
  // one more than a walk may descend. The ids start at 100 to stay clear of the rectangles.
  for (std::uint64_t id = 100; id < 100 + kMaxWalkLevel + 1; ++id) {
    VectorGroup g;
    g.id = id;
    g.children = {node};
    node = make_vector_node(std::move(g));
  }
  draw({node, make_vector_node(test::filled_rectangle(3, 70, 10, 120, 60, {0, 0, 255, 255}))});
  const std::size_t steps = history().undo.size();
  // C itself is not nested at all. Hiding it is refused because the walk covers the whole scope
  // and meets the deep tree beside it.
  select({3});
  run_app_action(app, AppAction{ActionTag::VectorLockAndHide, payload::U8x3{0, 1, 0}});
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Cannot change objects");
  EXPECT_EQ(app.notice->body, kWalkTooDeep);
  // Refused whole means that C, which could have been reached, is not hidden either.
  EXPECT_FALSE(layers().layers[1].graphic->nodes[1]->hidden());
  EXPECT_EQ(history().undo.size(), steps);
}

// Undoing and redoing a hide draws again only the tiles the object covers: the tiles of the
// other objects are the ones they were, and every tile shows what drawing the layer anew shows.
TEST(ObjectCommandsUndo, UndoingAHideDrawsOnlyTheTilesTheObjectCovers) {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-object-undo-cells"};
  const auto path = folder.path / "wide.quoril";
  // Four tiles across and two down, at 256 pixels each. The first rectangle fits in cell 0; the
  // second, at x 800 to 900 and y 300 to 400, is in column 3 of row 1, which is cell 1 * 4 + 3 =
  // 7.
  test::write_solid_document(path, 1024, 512, 255, 255, 255);
  open_path(app, path, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  ASSERT_TRUE(commit_vector_artwork(layers, *doc.undo_history, 1,
                                    {make_vector_node(test::filled_rectangle(1, 10, 10, 60, 60, {255, 0, 0, 128})),
                                     make_vector_node(test::filled_rectangle(2, 800, 300, 900, 400, {0, 0, 255, 255}))},
                                    app.store, doc.width, doc.height));
  // Keeps the tile reference itself. Comparing it later asks whether it is the same tile, which a
  // redraw with equal pixels would not satisfy.
  const TileRef kept = layers.layers[1].tiles[0];
  ASSERT_TRUE(kept);
  ObjectSelection s;
  s.ids = {2};
  set_object_selection(app, std::move(s));
  run_app_action(app, AppAction{ActionTag::VectorLockAndHide, payload::U8x3{0, 1, 0}});
  ASSERT_TRUE(layers.layers[1].graphic->nodes[1]->hidden());
  // The hidden rectangle was alone in its cell, so the cell has no tile at all now.
  ASSERT_FALSE(layers.layers[1].tiles[7]);
  // The object is hidden at this point, so the steps show it, hide it and show it again.
  for (const ActionTag step : {ActionTag::Undo, ActionTag::Redo, ActionTag::Undo}) {
    run_app_action(app, AppAction{step});
    SCOPED_TRACE(step == ActionTag::Undo ? "undo" : "redo");
    EXPECT_EQ(layers.layers[1].tiles[0], kept) << "the tile of the object the step left alone is drawn again";
    // A copy of the layer is drawn from its nodes in full, as the reference to compare with; the
    // document's own layer and its tiles are left as the step made them.
    Layer fresh = layers.layers[1];
    render_vector_layer_tiles(fresh, app.store, doc.width, doc.height, std::nullopt, layers.symbols,
                              layers.color_mixing);
    for (std::size_t cell = 0; cell < fresh.tiles.size(); ++cell) {
      const TileRef& a = layers.layers[1].tiles[cell];
      const TileRef& b = fresh.tiles[cell];
      // A cell that covers nothing has no tile, so both layers must agree on which cells are empty
      // before any pixels can be compared.
      ASSERT_EQ(bool(a), bool(b)) << "cell " << cell;
      // The freshly drawn tiles are different tiles even where they look alike, so the unpacked
      // pixels are compared here and not the references.
      if (a) EXPECT_EQ(unpack_tiles_parallel(std::span<const TileRef>(&a, 1)).front(),
                       unpack_tiles_parallel(std::span<const TileRef>(&b, 1)).front()) << "cell " << cell;
    }
  }
  EXPECT_FALSE(layers.layers[1].graphic->nodes[1]->hidden());
}

TEST_F(ObjectCommands, HideLockAndShowAll) {
  select({2});
  run_app_action(app, AppAction{ActionTag::VectorLockAndHide, payload::U8x3{0, 1, 0}});
  EXPECT_TRUE(layers().layers[1].graphic->nodes[1]->hidden());
  // Hiding also deselects the object, since the commands cannot act on something hidden.
  EXPECT_TRUE(object_selection(app).ids.empty());
  // Works with nothing selected: the last number makes it apply to everything in scope.
  run_app_action(app, AppAction{ActionTag::VectorLockAndHide, payload::U8x3{0, 0, 1}});
  EXPECT_FALSE(layers().layers[1].graphic->nodes[1]->hidden());
  select({1});
  run_app_action(app, AppAction{ActionTag::VectorLockAndHide, payload::U8x3{1, 1, 0}});
  EXPECT_TRUE(layers().layers[1].graphic->nodes[0]->locked());
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_FALSE(layers().layers[1].graphic->nodes[0]->locked());
  // Undo takes the lock off and selects A again.
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{1}));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST_F(ObjectCommands, CompoundPathSelectTypeAndReleaseEachOneStep) {
  app.live->content.next_object_id = 200;
  select({1, 2});
  run_app_action(app, make_action<ActionTag::VectorCompound>());
  ASSERT_FALSE(app.notice) << app.notice->body;
  ASSERT_EQ(layers().layers[1].graphic->nodes.size(), 2u);
  // One object now holds the outlines of both rectangles as separate subpaths.
  EXPECT_EQ(layers().layers[1].graphic->nodes[0]->object()->subpaths.size(), 2u);
  select({});
  // Starts from an empty selection and finds the compound path, object 200, by its type alone.
  run_app_action(app, AppAction{ActionTag::VectorSelectMatching, std::uint8_t(9)});
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{200}));
  EXPECT_EQ(reason("vector.release_compound"), std::nullopt);
  run_app_action(app, make_action<ActionTag::VectorReleaseCompound>());
  EXPECT_EQ(layers().layers[1].graphic->nodes.size(), 3u);
  // The released paths get new ids from the counter; they do not return to 1 and 2.
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{201, 202}));
  run_app_action(app, make_action<ActionTag::Undo>());
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(order(), "ABC");

  select({3});
  run_app_action(app, AppAction{ActionTag::VectorPathOperation, payload::U32F32{4, 0.0f}});
  EXPECT_FALSE(app.notice) << "a plain path converts to itself, silently";
  run_app_action(app, make_action<ActionTag::VectorClone>());
  EXPECT_EQ(layers().layers[1].graphic->nodes.size(), 4u);
  // The counter continues after the undone steps: 200 went to the compound path, 201 and 202 to
  // the released ones. The silent conversion just before took no id.
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{203}));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST_F(ObjectCommands, SelectCloneOriginalSelectsTheSourceOfTheFirstSelectedClone) {
  app.live->content.next_object_id = 300;
  select({2});
  run_app_action(app, make_action<ActionTag::VectorClone>());
  ASSERT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{300}));
  // Moves the active layer away from the source, so the test can see the command change it back.
  layers().active_layer = 0;
  select({1, 300});  // a plain object first: the clone still leads to its source alone
  run_app_action(app, make_action<ActionTag::SelectCloneOriginal>());
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(object_selection(app).layer, layers().layers[1].id);
  EXPECT_EQ(layers().active_layer, 1u) << "the source's layer becomes the active one";
  select({1, 3});
  run_app_action(app, make_action<ActionTag::SelectCloneOriginal>());
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{1, 3})) << "no clone: the selection stays";
}

// Ungrouping a moved group folds its move into the children: a clone source among them would
// move, and its clones would jump with it, so that ungroup is refused and nothing changes. A
// moved group without a source, or an unmoved one with a source, ungroups.
TEST_F(ObjectCommands, UngroupRefusesToMoveTheSourceOfALinkedClone) {
  app.live->content.next_object_id = 300;
  select({2});
  run_app_action(app, make_action<ActionTag::VectorClone>());  // clone 300 of object 2
  // Groups the given ids, then shifts the group by dx. That makes two undo steps, one for the
  // group and one for the redraw, and the second is recorded even when dx is 0.
  const auto group_and_move = [&](std::vector<std::uint64_t> ids, float dx) {
    select(std::move(ids));
    run_app_action(app, make_action<ActionTag::VectorGroup>());
    ASSERT_EQ(object_selection(app).ids.size(), 1u);
    const std::uint64_t group = object_selection(app).ids[0];
    // A copy of the node list. The nodes in it are shared, so the group is copied, changed and
    // wrapped in a new node instead of being altered in place.
    VectorNodeList moved = layers().layers[1].graphic->nodes;
    for (VectorNodeRef& n : moved)
      if (const VectorGroup* g = n->group(); g && g->id == group) {
        VectorGroup copy = *g;
        copy.transform = {1, 0, 0, 1, dx, 0};
        n = make_vector_node(std::move(copy));
      }
    draw(std::move(moved));
    // Selects the group for the Ungroup that follows each call.
    select({group});
  };
  // Horizontal shift of object 2, the clone's source, found at any depth. The -1 stands for not
  // found, a value that none of the moves in this test produces.
  const auto source_x = [&] {
    for (const VectorObject* o : collect_leaf_objects(layers().layers[1].graphic->nodes))
      if (o->id == 2) return o->transform[4];
    return -1.0f;
  };
  group_and_move({1, 2}, 10);
  const float before = source_x();
  const std::size_t steps = history().undo.size();
  app.notice.reset();
  run_app_action(app, make_action<ActionTag::VectorUngroup>());
  EXPECT_EQ(history().undo.size(), steps) << "refused: no step";
  // Had the move of 10 been folded into the children, the source's own shift would have changed
  // from its earlier value.
  EXPECT_EQ(source_x(), before);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Cannot ungroup");
  EXPECT_EQ(app.notice->body, "Unlink this source's clones before ungrouping it into a different coordinate system.");

  run_app_action(app, make_action<ActionTag::Undo>());  // the move
  run_app_action(app, make_action<ActionTag::Undo>());  // the group
  group_and_move({1, 2}, 0);
  run_app_action(app, make_action<ActionTag::VectorUngroup>());
  // The two undos went back to before the grouping, and the second call added its two steps again,
  // which is the same count as in steps. The ungroup is the one on top.
  EXPECT_EQ(history().undo.size(), steps + 1) << "an unmoved group holding a source ungroups";
  group_and_move({1, 3}, 10);
  const std::size_t plain = history().undo.size();
  run_app_action(app, make_action<ActionTag::VectorUngroup>());
  EXPECT_EQ(history().undo.size(), plain + 1) << "a moved group without a source ungroups";
}

// A group's new id is never one the document already holds, even when the document's counter
// lags behind its ids (a file written elsewhere): the group is refused instead.
TEST_F(ObjectCommands, GroupRefusesAnIdTheDocumentAlreadyHolds) {
  // The next id to hand out is now that of C, although C is neither selected nor part of the
  // group.
  app.live->content.next_object_id = 3;  // object 3 exists
  select({1, 2});
  const std::size_t steps = history().undo.size();
  app.notice.reset();
  run_app_action(app, make_action<ActionTag::VectorGroup>());
  EXPECT_EQ(history().undo.size(), steps);
  EXPECT_EQ(order(), "ABC");
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->body, "The new object's ID is already in use");
}

TEST_F(ObjectCommands, MoveToLayerTakesTheSelectionToAnotherGraphicLayerInOneStep) {
  run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
  ASSERT_EQ(layers().layers.size(), 3u);
  // The action names its destination by layer id, so the id is looked up here instead of passing
  // index 2.
  const std::uint64_t target = layers().layers[2].id;
  select({1, 3});
  const std::size_t steps = history().undo.size();
  run_app_action(app, AppAction{ActionTag::MoveObjectsToLayer, payload::U64x2{target, 0}});
  EXPECT_EQ(order(), "B");
  ASSERT_EQ(layers().layers[2].graphic->nodes.size(), 2u);
  // The active layer and the selection follow the objects to their new layer.
  EXPECT_EQ(layers().active_layer, 2u);
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(history().undo.size(), steps + 1);
  // Now the layer the objects came from is locked, and moving A back to it must be refused with a
  // notice.
  layers().layers[1].locked = true;
  select({1});
  run_app_action(app, AppAction{ActionTag::MoveObjectsToLayer, payload::U64x2{layers().layers[1].id, 0}});
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->body, "The destination layer is locked or hidden.");
}

TEST_F(ObjectCommands, AlignToTheActiveArtboardNeedsOneAndThenUsesIt) {
  select({1});
  // The same request is used twice. It is refused while there is no artboard and works once one is
  // active.
  align_selected_objects(app, AlignRequest{0, 0});
  ASSERT_TRUE(app.notice) << "no artboard yet";
  EXPECT_EQ(app.notice->body, kNoActiveArtboardBody);
  app.notice.reset();
  // An artboard drawn with the Artboard tool becomes the active one.
  run_app_action(app, make_action<ActionTag::EditArtboards>(
                          RecordPayload::of(DeliverableEdit{PlaceArtboard{std::nullopt, {100, 0, 200, 100}}})));
  align_selected_objects(app, AlignRequest{0, 0});
  ASSERT_FALSE(app.notice) << app.notice->body;
  const VectorObject* a = find_object_by_id(layers().layers[1].graphic->nodes, 1);
  ASSERT_TRUE(a);
  // A's first anchor is a left corner, at x 10 to begin with, and the artboard starts at x 100.
  // The object's transform is applied first, so the check reads the position on the canvas and not
  // the stored point.
  EXPECT_EQ(apply_transform(a->transform, a->subpaths[0].anchors[0].pos)[0], 100.0f) << "left edges on the artboard's";
}

TEST_F(ObjectCommands, DuplicatingPastTheDocumentsAdvancedLimitIsRefused) {
  select({1});
  // Value 2 turns A into an envelope, an advanced object, and it keeps its place at the bottom of
  // the layer.
  run_app_action(app, AppAction{ActionTag::MakeAdvancedObject, std::uint8_t(2)});
  ASSERT_FALSE(app.notice) << app.notice->body;
  // A symbol definition already holds 4095 more: the envelope is the 4096th.
  const VectorNodeRef envelope = layers().layers[1].graphic->nodes[0];
  SymbolDefinition full;
  full.id = 1;
  full.name = "Envelopes";
  // 4095 copies plus the envelope on the layer make 4096, the most that is accepted; one duplicate
  // would be the 4097th. The copies get ids from 1000 up, so they do not collide with the
  // rectangles.
  for (std::uint64_t i = 0; i < 4095; ++i) {
    VectorObject copy = *envelope->object();
    copy.id = 1000 + i;
    full.roots.push_back(make_vector_node(std::move(copy)));
  }
  // Added straight to the document's symbols, without a command, so no undo step comes from it.
  layers().symbols.push_back(std::make_shared<const SymbolDefinition>(std::move(full)));
  const std::size_t steps = history().undo.size();
  duplicate_selected_objects(app);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Cannot paste objects");
  EXPECT_EQ(app.notice->body, kAdvancedTooMany);
  EXPECT_EQ(history().undo.size(), steps);
  app.notice.reset();
  // An instance of the symbol would copy its 4095 envelopes as well.
  const std::size_t nodes_before = layers().layers[1].graphic->nodes.size();
  // The live envelope and the definition already fill the limit, so the instance cannot be placed.
  place_symbol_instance(app, 1);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Cannot place symbol");
  EXPECT_EQ(app.notice->body, kAdvancedTooMany);
  EXPECT_EQ(layers().layers[1].graphic->nodes.size(), nodes_before);
  EXPECT_EQ(history().undo.size(), steps);
  app.notice.reset();
  // A copy of a plain object is not held back.
  select({2});
  // B is a plain rectangle and does not count, even though the document is at its limit.
  duplicate_selected_objects(app);
  EXPECT_FALSE(app.notice);
  EXPECT_EQ(history().undo.size(), steps + 1);
}

// The document-wide count meets the layers the undo history holds before the symbol
// definitions: with too many advanced objects in a removed layer and a symbol nested past the
// limit, the count is what the user is told.
TEST_F(ObjectCommands, TheAdvancedLimitsReadHeldLayersBeforeSymbols) {
  select({1});
  run_app_action(app, AppAction{ActionTag::MakeAdvancedObject, std::uint8_t(2)});
  ASSERT_FALSE(app.notice) << app.notice->body;
  const VectorNodeRef envelope = layers().layers[1].graphic->nodes[0];
  // This layer is built by hand and is never part of the document; it exists only inside the
  // history entry pushed below.
  auto removed = std::make_unique<Layer>(make_layer(900, "Removed", 0));
  auto content = std::make_shared<GraphicContent>();
  // 4096 copies fill the limit by themselves, and the envelope on the layer comes on top of them.
  for (std::uint64_t i = 0; i < 4096; ++i) {
    VectorObject copy = *envelope->object();
    copy.id = 1000 + i;
    content->nodes.push_back(make_vector_node(std::move(copy)));
  }
  removed->graphic = std::move(content);
  // Gives the history a removed layer, just as if the user had deleted it. Undo could bring its
  // objects back, so they count.
  push_undo_entry(history(), LayerRemovedEntry{std::move(removed), 2});
  VectorObject leaf;
  leaf.id = 9000;
  VectorNodeRef deep = make_vector_node(std::move(leaf));
  // Runs from 0 up to and including kMaxVectorNesting, so the leaf ends up one group deeper than
  // the limit allows.
  for (std::uint64_t level = 0; level <= kMaxVectorNesting; ++level) {
    VectorGroup g;
    g.id = 10000 + level;
    g.children = {deep};
    deep = make_vector_node(std::move(g));
  }
  SymbolDefinition nested;
  nested.id = 1;
  nested.name = "Nested";
  nested.roots = {deep};
  layers().symbols.push_back(std::make_shared<const SymbolDefinition>(std::move(nested)));
  // Read after the entry above was pushed, so that one is not counted as the command's.
  const std::size_t steps = history().undo.size();
  // Both limits are broken at this point, so which text the notice carries shows which check came
  // first.
  duplicate_selected_objects(app);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->body, kAdvancedTooMany);
  EXPECT_EQ(history().undo.size(), steps);
}

// An effect added or removed is a step of its own, however soon it follows the last update:
// only repeats of one edit (a value dragged or typed) join.
TEST_F(ObjectCommands, AnEffectAddedOrRemovedQuicklyIsAStepOfItsOwn) {
  select({1});
  run_app_action(app, AppAction{ActionTag::MakeAdvancedObject, std::uint8_t(4)});
  ASSERT_FALSE(app.notice) << app.notice->body;
  // Lists the effect kinds of the first object in order. The std::get calls throw if that object
  // is no longer an advanced one of the effects kind.
  const auto rows = [&] {
    const VectorObject* o = layers().layers[1].graphic->nodes[0]->object();
    std::vector<std::uint32_t> kinds;
    for (const AdvEffect& row : std::get<AdvEffects>((*std::get<AdvancedBox>(*o->live)).parameters).rows)
      kinds.push_back(row.kind);
    return kinds;
  };
  const auto update = [&](std::vector<AdvEffect> effects) {
    run_app_action(app, make_action<ActionTag::UpdateAdvancedObject>(RecordPayload::of(AdvParameters(AdvEffects{effects}))));
    ASSERT_FALSE(app.notice) << app.notice->body;
  };
  const AdvEffect wave = std::get<AdvEffects>(
      (*std::get<AdvancedBox>(*layers().layers[1].graphic->nodes[0]->object()->live)).parameters).rows.at(0);
  // Both variants start from the row the app made, of kind 0: twist differs in its kind, stronger
  // only in its amount.
  AdvEffect twist = wave, stronger = wave;
  twist.kind = 1;
  stronger.amount = wave.amount + 2;
  const std::size_t steps = history().undo.size();
  update({wave});
  update({stronger});  // a value changed: one step with the first
  update({stronger, twist});
  update({twist});
  // The first two updates join as one value edit, adding twist is the second step and removing the
  // first effect is the third.
  EXPECT_EQ(history().undo.size(), steps + 3);
  run_app_action(app, make_action<ActionTag::Undo>());
  // Undoing the removal gives back kinds 0 and 1; undoing the addition then leaves kind 0 alone.
  EXPECT_EQ(rows(), (std::vector<std::uint32_t>{0, 1})) << "the removal undoes alone";
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(rows(), (std::vector<std::uint32_t>{0})) << "then the addition";
}

TEST_F(ObjectCommands, AdvancedObjectsAreMadeReleasedAndExpandedInOneStepEach) {
  // Make Blend from the palette row's action: A and B become one blend with A's id.
  app.live->content.next_object_id = 70;
  // One object where a blend needs two, so the first attempt has to be refused.
  select({1});
  set_ui_language("de");
  run_app_action(app, AppAction{ActionTag::MakeAdvancedObject, std::uint8_t(0)});
  // The language is set back before the first assertion. A failing ASSERT returns from the test at
  // once and would otherwise leave German on for the tests after it.
  set_ui_language("en-US");
  ASSERT_TRUE(app.notice) << "a blend needs two objects";
  EXPECT_EQ(app.notice->title, "Erweitertes Objekt kann nicht erstellt werden");
  EXPECT_EQ(app.notice->body,
            "Wählen Sie genau 2 nicht gesperrte Pfadobjekte aus. Öffnen Sie Gruppen, um ihren Inhalt auszuwählen.");
  EXPECT_EQ(order(), "ABC");
  app.notice.reset();

  select({1, 2});
  const std::size_t steps = history().undo.size();
  run_app_action(app, AppAction{ActionTag::MakeAdvancedObject, std::uint8_t(0)});
  ASSERT_FALSE(app.notice) << app.notice->body;
  // The blend keeps A's id and place, so it reads as A here, while B has gone into it.
  EXPECT_EQ(order(), "AC");
  EXPECT_EQ(layers().layers[1].graphic->nodes[0]->object()->name, "Blend");
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(history().undo.size(), steps + 1);
  EXPECT_EQ(reason("vector.release_advanced"), std::nullopt);
  // Only the blend is selected now, so making another one is not on offer.
  EXPECT_EQ(reason("vector.blend"), std::optional<std::string_view>("Select exactly two graphic objects"));

  // The Advanced panel's parameter updates: quick repeats are one step; another kind is ignored.
  AdvBlend parameters = std::get<AdvBlend>(
      (*std::get<AdvancedBox>(*layers().layers[1].graphic->nodes[0]->object()->live)).parameters);
  // Inside this loop steps means the number of blend steps and hides the history count of the same
  // name, which is used again after it.
  for (std::uint16_t steps : {4, 3}) {
    parameters.steps = steps;
    run_app_action(app, make_action<ActionTag::UpdateAdvancedObject>(RecordPayload::of(AdvParameters(parameters))));
  }
  // The parameters of a mesh sent to a blend are ignored: no notice and no undo step.
  run_app_action(app, make_action<ActionTag::UpdateAdvancedObject>(RecordPayload::of(AdvParameters(AdvMesh{}))));
  ASSERT_FALSE(app.notice) << app.notice->body;
  const auto steps_now = [&] {
    return std::get<AdvBlend>((*std::get<AdvancedBox>(*layers().layers[1].graphic->nodes[0]->object()->live)).parameters).steps;
  };
  EXPECT_EQ(steps_now(), 3);
  // One step for making the blend and one for both parameter updates together.
  EXPECT_EQ(history().undo.size(), steps + 2);
  run_app_action(app, make_action<ActionTag::Undo>());
  // The blend had 12 steps when it was made, and the undo skips the value 4 in between.
  EXPECT_EQ(steps_now(), 12) << "both updates undo at once";

  // Expand: the steps become a group in its place, new ids from the document's counter.
  run_app_action(app, AppAction{ActionTag::ReleaseOrExpandAdvanced, std::uint8_t(1)});
  ASSERT_FALSE(app.notice) << app.notice->body;
  const VectorGroup* expanded = layers().layers[1].graphic->nodes[0]->group();
  ASSERT_TRUE(expanded);
  EXPECT_EQ(expanded->name, "Expanded artwork");
  // The counter was 70 and has risen by exactly the number of children, so neither the blend, the
  // refused attempt nor the new group took an id from it.
  EXPECT_EQ(app.live->content.next_object_id, 70 + expanded->children.size());
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(layers().layers[1].graphic->nodes[0]->object()->name, "Blend");
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{1}));

  // Release gives both ends back; two undos restore the three rectangles.
  run_app_action(app, AppAction{ActionTag::ReleaseOrExpandAdvanced, std::uint8_t(0)});
  ASSERT_FALSE(app.notice) << app.notice->body;
  ASSERT_EQ(layers().layers[1].graphic->nodes.size(), 3u);
  EXPECT_EQ(layers().layers[1].graphic->nodes[1]->object()->name, "Released source");
  EXPECT_EQ(object_selection(app).ids.size(), 2u);
  run_app_action(app, make_action<ActionTag::Undo>());
  // The first undo takes back the release and the second the making of the blend. The parameter
  // updates and the expansion were undone earlier, so the history is back at its first size.
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(order(), "ABC");
  EXPECT_EQ(history().undo.size(), steps);
}

TEST_F(ObjectCommands, AnchorCommandsEditThePickedAnchorsAndRefusalsSpeakTheInterfaceLanguage) {
  // Corner C's top-right anchor turns smooth through the action the Nodes menu sends; the
  // live edit is one undo step.
  ObjectSelection s;
  s.ids = {3};
  // An anchor is named by object id, subpath and anchor index: object 3, its first outline, the
  // second point.
  s.anchors = {{3, 0, 1}};
  set_object_selection(app, s);
  run_app_action(app, make_action<ActionTag::VectorAnchorType>(std::uint8_t(AnchorKind::Smooth)));
  EXPECT_FALSE(app.notice);
  const VectorObject* c = find_object_by_id(layers().layers[1].graphic->nodes, 3);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->subpaths[0].anchors[1].kind, AnchorKind::Smooth);
  EXPECT_EQ(object_selection(app).anchors.size(), 1u) << "a kind change keeps the anchors selected";
  run_app_action(app, make_action<ActionTag::Undo>());
  // The object is looked up again after each edit, since the pointer from before may belong to a
  // node that is no longer on the layer.
  EXPECT_EQ(find_object_by_id(layers().layers[1].graphic->nodes, 3)->subpaths[0].anchors[1].kind, AnchorKind::Corner);

  // Break at that anchor opens the closed rectangle and empties the anchor selection.
  set_object_selection(app, s);
  run_app_action(app, make_action<ActionTag::VectorBreakAnchors>());
  c = find_object_by_id(layers().layers[1].graphic->nodes, 3);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->subpaths[0].closed);
  // The rectangle had four anchors. The one broken at is now both the first and the last point of
  // an open path, which makes five.
  EXPECT_EQ(c->subpaths[0].anchors.size(), 5u);
  EXPECT_TRUE(object_selection(app).anchors.empty());

  // Join Selected Endpoints with one end picked is refused, in German when the interface is.
  s.anchors = {{3, 0, 0}};
  set_object_selection(app, s);
  set_ui_language("de");
  run_app_action(app, make_action<ActionTag::VectorJoinAnchors>());
  // Set back before the assertions, so a failure here does not leave the interface in German.
  set_ui_language("en-US");
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Pfade können nicht verbunden werden");
  EXPECT_EQ(app.notice->body, "Wählen Sie genau zwei offene Endpunkte aus.");
}

// The shape size dialog's Create: a rectangle from the point, a line of a length at an angle
// (90 degrees is down the canvas), a star centred on the point; one undo step each, and nothing
// on a locked layer.
TEST_F(ObjectCommands, CreateShapeAtPointMakesTheShapeFromTheNumbers) {
  app.live->content.next_object_id = 10;
  struct ShapeCase {
    ToolId tool;
    // Width and height for the rectangle and the star, length and angle in degrees for the line.
    float first, second;
    std::array<float, 4> box;  // what the bounds must match (NaN: not checked)
  };
  // NaN marks an edge that is not checked. It is not equal even to itself, so the loop below has
  // to test for it with std::isnan.
  const float any = NAN;
  const std::array<ShapeCase, 3> cases{{
      {tool::kGraphicRectangle, 50, 40, {20, 30, 70, 70}},
      {tool::kGraphicLine, 50, 90, {20, 30, 20, 80}},
      {tool::kGraphicStar, 50, 40, {any, any, any, any}},
  }};
  std::uint64_t id = 10;
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(int(c.tool));
    const std::size_t steps = history().undo.size();
    run_app_action(app, make_action<ActionTag::CreateShapeAtPoint>(
                            RecordPayload::of(CreateShapeRequest{c.tool, UiPoint{20, 30}, c.first, c.second})));
    const VectorObject* made = find_object_by_id(layers().layers[1].graphic->nodes, id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(history().undo.size(), steps + 1);
    // From the point 20, 30 the rectangle of 50 by 40 reaches 70, 70. The line of 50 at 90 degrees
    // keeps x at 20 and runs down to y 30 + 50 = 80.
    const auto box = object_bounds(*made, made->transform);
    ASSERT_TRUE(box);
    for (std::size_t k = 0; k < 4; ++k)
      if (!std::isnan(c.box[k])) EXPECT_NEAR((*box)[k], c.box[k], 0.01f) << k;
    if (c.tool == tool::kGraphicStar) {
      EXPECT_NEAR(((*box)[0] + (*box)[2]) * 0.5f, 20.0f, 0.01f) << "centred on the point";
      // The tips of a star need not touch all sides of its box, so the width has an upper bound
      // here and no exact value.
      EXPECT_LE((*box)[2] - (*box)[0], 50.0f + 0.01f);
      // The star has to reach both above and below the point, unlike the other two shapes, which
      // start from it.
      EXPECT_LT((*box)[1], 30.0f);
      EXPECT_GT((*box)[3], 30.0f);
    }
    EXPECT_EQ(object_selection(app).ids, std::vector<std::uint64_t>{id});
    ++id;
  }
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(find_object_by_id(layers().layers[1].graphic->nodes, 12), nullptr) << "undo takes the star away";

  layers().layers[1].locked = true;
  const std::size_t steps = history().undo.size();
  run_app_action(app, make_action<ActionTag::CreateShapeAtPoint>(
                          RecordPayload::of(CreateShapeRequest{tool::kGraphicRectangle, UiPoint{5, 5}, 10, 10})));
  EXPECT_EQ(history().undo.size(), steps) << "a locked layer takes no shape";
}

// With nothing selected, an edit of the appearance rows becomes what the next object gets,
// second stroke included; the object drawn before keeps its own look, and the rows survive
// a save and reopen.
TEST_F(ObjectCommands, TheNextShapeTakesTheWholeEditedAppearance) {
  app.live->content.next_object_id = 10;
  set_object_selection(app, ObjectSelection{});
  // Creates a rectangle and then clears the selection, because a new shape is selected at once.
  // Otherwise the next edit of the rows would go to that shape and not to what the next object
  // gets.
  const auto create = [&](std::uint64_t id) -> const VectorObject* {
    run_app_action(app, make_action<ActionTag::CreateShapeAtPoint>(
                            RecordPayload::of(CreateShapeRequest{tool::kGraphicRectangle, UiPoint{20, 30}, 30, 20})));
    set_object_selection(app, ObjectSelection{});
    return find_object_by_id(layers().layers[1].graphic->nodes, id);
  };
  const VectorObject* before = create(10);
  ASSERT_NE(before, nullptr);
  // A copy, since these rows are needed after later edits have exchanged the layer's nodes.
  const std::vector<AppearanceItem> old_rows = before->appearance.rows;
  ASSERT_EQ(old_rows.size(), 2u);
  AppearanceItem wide = default_stroke_row(SolidPaint{{0, 160, 0, 255}, std::nullopt, 1.0f});
  wide.width = 9.0f;
  std::vector<AppearanceItem> new_rows = old_rows;
  // Goes after the two existing rows, so it is the row at index 2 in the checks below.
  new_rows.push_back(wide);
  run_app_action(app, appearance_rows_action({true, 2, old_rows, new_rows}));
  ASSERT_FALSE(app.notice);

  const VectorObject* after = create(11);
  ASSERT_NE(after, nullptr);
  ASSERT_EQ(after->appearance.rows.size(), 3u);
  EXPECT_FLOAT_EQ(after->appearance.rows[2].width, 9.0f) << "the second stroke reached the new shape";
  // The first rectangle was made before the edit and still has its two rows.
  EXPECT_EQ(find_object_by_id(layers().layers[1].graphic->nodes, 10)->appearance.rows.size(), 2u);

  test::save_in_place(app);
  // A second app with nothing in memory, so the third row can only have come from the saved file.
  test::FakeApp reopened;
  open_path(reopened.app, folder.path / "objects.quoril", OpenedBy::Command);
  ASSERT_TRUE(reopened.app.live);
  const VectorObject* kept = find_object_by_id(reopened.app.live->content.layers_state.layers[1].graphic->nodes, 11);
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->appearance.rows.size(), 3u);
  EXPECT_FLOAT_EQ(kept->appearance.rows[2].width, 9.0f);
}

}  // namespace
}  // namespace quoril
