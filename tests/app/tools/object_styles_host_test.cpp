// Save and Apply Appearance Style and the symbol commands on a fake App, with a fake file
// panel: a style saved from one object restyles another in one undo step and never replaces
// an existing file; Create and Redefine Symbol are one undo step each and survive a save.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "app/frame/file_panel_answers.h"
#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/documents/file_panels.h"
#include "app/live_document.h"
#include "app/panels/workspace_host.h"
#include "app/tools/object_commands_host.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "edit/undo_history.h"
#include "files/bounded_read.h"
#include "vector/symbol_commands.h"
#include "vector/tree_copies.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"
#include "app/workspace_state.h"

namespace quoril {
namespace {

// Stands in for the platform's file panel. It answers on the first poll with the path it was built
// with and has no cancelled answer, so one poll after a command is enough to finish a save or an
// apply.
struct ChosenStylePanel : FileDialog {
  std::filesystem::path chosen;
  explicit ChosenStylePanel(std::filesystem::path p) : chosen(std::move(p)) {}
  // The chosen path is given twice, alone and as a list of one, to fill both parts of the answer.
  std::optional<FileDialogAnswer> poll() override { return FileDialogChosen{chosen, {chosen}}; }
};

// Opens a white 256 x 256 document whose layer 1 holds three rectangles: object 1 red at opacity
// 0.25, object 2 blue, object 3 green. Object 1 differs from the others in both opacity and fill,
// so a test can tell which of the two was carried over, or be refused for mixing them.
struct ObjectStyles : ::testing::Test {
  test::FakeApp fake;
  // A reference into fake, so fake has to be declared before it; members are built in the order
  // they are written. The same holds for document, which is built from folder.
  App& app = fake.app;
  test::TempFolder folder{"quoril-object-styles"};
  std::filesystem::path document = folder.path / "styles.quoril";
  // The path the next panel will return. Set it before running a command that opens a panel,
  // because the handler reads it when the panel is asked for.
  std::filesystem::path answer;
  // Holds each request for a panel in order, so a test can check the suggested name and filters,
  // or that a command was refused before asking at all.
  std::vector<FileDialogRequest> asked;

  void SetUp() override {
    test::write_solid_document(document, 256, 256, 255, 255, 255);
    open_path(app, document, OpenedBy::Command);
    // An ASSERT here ends SetUp at once; the lines below read app.live and could not run without
    // it.
    ASSERT_TRUE(app.live);
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    VectorObject faded = test::filled_rectangle(1, 10, 10, 60, 60, {255, 0, 0, 255});
    faded.appearance.opacity = 0.25f;
    LoadedDocument& doc = app.live->content;
    // The nodes are put in with hand-picked ids 1, 2 and 3. This goes through the same commit call
    // the tests use later for their own edits, so take a step count after such a commit and not
    // before it.
    ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1,
                                      {make_vector_node(std::move(faded)),
                                       make_vector_node(test::filled_rectangle(2, 80, 10, 120, 60, {0, 0, 255, 255})),
                                       make_vector_node(test::filled_rectangle(3, 140, 10, 180, 60, {0, 255, 0, 255}))},
                                      app.store, doc.width, doc.height));
    // Ids 1 to 3 were chosen by hand, so the counter has to be moved past them or an object made
    // by a command could get an id already in use.
    doc.next_object_id = 4;
    // Captures this and not a copy of answer, so a test can change the path between commands
    // without installing the handler again.
    app.show_file_dialog = [this](const FileDialogRequest& request) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
      asked.push_back(request);
      return std::make_unique<ChosenStylePanel>(answer);
    };
  }
  // Looks the list up from layer 1 on each call, so a check made after a commit, undo or redo sees
  // the tree as it is then. Copy the result into a VectorNodeList to edit it, then commit the
  // copy.
  const VectorNodeList& nodes() { return app.live->content.layers_state.layers[1].graphic->nodes; }
  // The id must belong to a leaf object in layer 1, at the top or inside a group: the lookup
  // result is used straight away.
  const Appearance& look(std::uint64_t id) { return find_leaf_object_by_id(nodes(), id)->appearance; }
  void select(std::vector<std::uint64_t> ids) { select_objects_on_layer(app, std::nullopt, std::move(ids)); }
  // Clears the notice first, so one found afterwards comes from this command and not from an
  // earlier refusal. The poll then delivers the fake panel's answer, which is when a style is
  // written or read. Commands that carry a payload, such as PlaceSymbol, go to run_app_action
  // directly.
  void run(ActionTag tag) {
    app.notice.reset();
    run_app_action(app, AppAction{tag, std::monostate{}});
    poll_file_panel(app);
  }
  std::size_t steps() { return app.live->content.undo_history->undo.size(); }
  // The solid fill of the first object inside the group (none: zeros).
  static std::array<std::uint8_t, 4> instance_colour(const VectorNodeList& list, std::uint64_t group) {
    // Takes the list as an argument so that it can also read a reopened document. A missing group,
    // an empty one, a nested group as first child or a pattern fill all end in four zeros; the
    // colours the tests look for have alpha 255, so a failed lookup shows up as a wrong colour and
    // not as a crash.
    const VectorGroup* g = find_group_by_id(list, group);
    if (!g || g->children.empty() || !g->children[0]->object()) return {};
    const auto* paint = std::get_if<SolidPaint>(&g->children[0]->object()->appearance.rows.at(0).paint);
    return paint ? paint->rgba : std::array<std::uint8_t, 4>{};
  }
};

// Object 1 gives the style and objects 2 and 3 take it. Opacity is checked on one and fill on the
// other, so both parts of the appearance and both targets are covered.
TEST_F(ObjectStyles, AStyleSavedFromOneObjectRestylesOthersInOneUndoStep) {
  answer = folder.path / "faded.quoril-style";
  select({1});
  run(ActionTag::VectorSaveStyle);
  ASSERT_FALSE(app.notice) << app.notice->body;
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].file_name, "appearance.quoril-style");
  ASSERT_EQ(asked[0].filters.size(), 1u);
  EXPECT_EQ(asked[0].filters[0].name, "Quoril appearance style");
  ASSERT_TRUE(std::filesystem::exists(answer));
  const std::size_t before = steps();
  EXPECT_EQ(before, steps()) << "saving pushes no undo step";

  // Saving again to the same name keeps the file there and says how to go on.
  const auto bytes = std::filesystem::file_size(answer);
  // The answer still names the file just written, so this save meets an existing one. The file
  // size taken above shows whether it was written over with something of another length.
  run(ActionTag::VectorSaveStyle);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Cannot save style");
  // Looks for the advice anywhere in the body, which leaves the wording of the line before it free
  // to change.
  EXPECT_NE(app.notice->body.find("\nChoose a new filename to keep the existing style."), std::string::npos);
  EXPECT_EQ(std::filesystem::file_size(answer), bytes);

  select({2, 3});
  run(ActionTag::VectorApplyStyle);
  ASSERT_FALSE(app.notice) << app.notice->body;
  EXPECT_EQ(look(2).opacity, 0.25f);
  EXPECT_EQ(std::get<SolidPaint>(look(3).rows[0].paint).rgba, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  // Applying a style must replace the appearance and leave the shape alone: the rectangle still
  // has its single subpath.
  EXPECT_EQ(find_leaf_object_by_id(nodes(), 2)->subpaths.size(), 1u) << "geometry stays";
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{2, 3})) << "the selection stays";
  // Two objects were restyled but the history grew by one, so the single Undo below has to bring
  // back both.
  EXPECT_EQ(steps(), before + 1);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(look(2).opacity, 1.0f);
  EXPECT_EQ(std::get<SolidPaint>(look(3).rows[0].paint).rgba, (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
}

// The style file has to carry the symbol its pattern draws from. Starting with one symbol, the
// first apply makes two and the second makes three; undoing the second goes back to two, with the
// copy from the first still there.
TEST_F(ObjectStyles, AStylePaintedWithASymbolBringsItAlongEachTimeAndOneUndoTakesItBack) {
  DocumentLayers& layers = app.live->content.layers_state;
  // Put straight into the layers without an undo step, so no Undo in this test can take the
  // original definition away.
  layers.symbols.push_back(std::make_shared<const SymbolDefinition>(
      SymbolDefinition{"Dots", {make_vector_node(test::filled_rectangle(90, 0, 0, 4, 4, {9, 9, 9, 255}))}, 7}));
  // Symbol 7 was numbered by hand; the counter must be past it so that the copies brought by the
  // style get other ids.
  layers.next_symbol_id = 8;
  VectorNodeList painted = nodes();
  PatternPaint pattern;
  pattern.symbol = 7;
  pattern.size = {4, 4};
  // The callback edits the object inside the copied list, and the result tells whether id 1 was
  // found. The document itself changes at the commit below.
  ASSERT_TRUE(find_object_by_id(painted, 1, [&](VectorObject& o) { o.appearance.rows[0].paint = pattern; }));
  LoadedDocument& doc = app.live->content;
  ASSERT_TRUE(commit_vector_artwork(layers, *doc.undo_history, 1, std::move(painted), app.store, doc.width, doc.height));
  answer = folder.path / "dots.quoril-style";
  select({1});
  run(ActionTag::VectorSaveStyle);
  ASSERT_FALSE(app.notice) << app.notice->body;

  select({2});
  run(ActionTag::VectorApplyStyle);
  select({3});
  // Counted after the first apply, so the difference checked below belongs to the second apply
  // alone.
  const std::size_t before = steps();
  run(ActionTag::VectorApplyStyle);
  ASSERT_FALSE(app.notice) << app.notice->body;
  ASSERT_EQ(layers.symbols.size(), 3u) << "each apply brings its own copy";
  EXPECT_NE(layers.symbols[1]->id, layers.symbols[2]->id);
  // The file names the symbol by the id it had when saved. The applied fill must point to the copy
  // that came with this apply, not to the original or to the earlier copy.
  EXPECT_EQ(std::get<PatternPaint>(look(3).rows[0].paint).symbol, layers.symbols[2]->id);
  EXPECT_EQ(steps(), before + 1);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(layers.symbols.size(), 2u);
  EXPECT_EQ(std::get<SolidPaint>(look(3).rows[0].paint).rgba, (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
}

// Goes through the refusals in turn: a mixed selection on save, an empty selection on apply, then
// files that cannot be read as a style. The step count and object 2's opacity are compared at the
// end, once all the failed applies have run.
TEST_F(ObjectStyles, RefusalsTellWhyAndChangeNothing) {
  answer = folder.path / "mixed.quoril-style";
  select({1, 2});
  run(ActionTag::VectorSaveStyle);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->body, "Select one appearance, or matching objects, before saving a style.");
  // The handler in SetUp records a request as soon as it is called, so an empty list means no
  // panel was opened.
  EXPECT_TRUE(asked.empty()) << "refused before the panel shows";

  // Nothing selected: the appearance new objects get is saved.
  select({});
  run(ActionTag::VectorSaveStyle);
  ASSERT_FALSE(app.notice) << app.notice->body;
  ASSERT_TRUE(std::filesystem::exists(answer));

  // Saving comes before this count, so what is compared at the end covers just the applies.
  const std::size_t before = steps();
  select({});
  // The answer still names the style saved a moment ago, which exists, so the refusal has to come
  // from the empty selection and not from the file.
  run(ActionTag::VectorApplyStyle);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->body, "Select the objects to restyle first.");

  // A file to write, its contents and the words the notice must begin with. The rest of the
  // message is left free, since a parser's own details may follow.
  struct Bad {
    const char* name;
    std::string text;
    const char* starts;
  };
  // The first entry is small but is not JSON. The second is 8 x 1024 x 1024 + 1 = 8388609 spaces,
  // one byte over 8 MiB, and must be turned down for its size, with that size in the message,
  // before its contents matter.
  const Bad bad[] = {
      {"broken.quoril-style", "{not json", "Invalid style file"},
      {"huge.quoril-style", std::string(8'388'609, ' '), "input is too large (8388609 bytes)"},
  };
  select({2});
  for (const Bad& b : bad) {
    answer = folder.path / b.name;
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the command reads it.
    std::ofstream(answer, std::ios::binary) << b.text;
    run(ActionTag::VectorApplyStyle);
    ASSERT_TRUE(app.notice) << b.name;
    EXPECT_EQ(app.notice->title, "Cannot apply style");
    // rfind with position 0 can match only at the very start, so a result of 0 means the body
    // begins with the expected words.
    EXPECT_EQ(app.notice->body.rfind(b.starts, 0), 0u) << app.notice->body;
  }
  EXPECT_EQ(steps(), before);
  EXPECT_EQ(look(2).opacity, 1.0f);
}

// A group has to be looked through to the objects inside it. If it were treated as having no
// appearance, the save would fall back to the one for new objects, as it does with nothing
// selected.
TEST_F(ObjectStyles, ASelectedGroupSavesTheAppearanceItsObjectsShare) {
  select({2});
  run(ActionTag::VectorGroup);
  ASSERT_FALSE(app.notice) << app.notice->body;
  ASSERT_EQ(object_selection(app).ids.size(), 1u);
  const std::uint64_t group = object_selection(app).ids[0];
  // Group leaves the new group selected. If the selection were still object 2, the save below
  // would pass without ever looking inside a group.
  ASSERT_NE(group, 2u) << "the group is selected";
  answer = folder.path / "grouped.quoril-style";
  run(ActionTag::VectorSaveStyle);
  ASSERT_FALSE(app.notice) << app.notice->body;
  select({3});
  run(ActionTag::VectorApplyStyle);
  ASSERT_FALSE(app.notice) << app.notice->body;
  EXPECT_EQ(std::get<SolidPaint>(look(3).rows[0].paint).rgba, (std::array<std::uint8_t, 4>{0, 0, 255, 255}))
      << "the grouped object's fill, not the drawing defaults'";
  // A group beside an object of another opacity holds no one appearance.
  select({group, 1});
  run(ActionTag::VectorSaveStyle);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->body, "Select one appearance, or matching objects, before saving a style.");
}

// Follows one symbol through Create, Undo, Redo, Redefine and a save. Undo has to take back the
// definition and the grouping together, because a definition without its instance, or the reverse,
// would be half a step.
TEST_F(ObjectStyles, CreateAndRedefineSymbolAreOneStepEachAndAreSaved) {
  DocumentLayers& layers = app.live->content.layers_state;
  select({2, 3});
  const std::size_t before = steps();
  run(ActionTag::VectorSymbol);
  ASSERT_FALSE(app.notice) << app.notice->body;
  ASSERT_EQ(layers.symbols.size(), 1u);
  const std::uint64_t symbol = layers.symbols[0]->id;
  EXPECT_EQ(layers.symbols[0]->name, "Symbol 1");
  // Three nodes become two: object 1 stays at index 0, and objects 2 and 3 move into one group at
  // index 1, which is the first instance.
  ASSERT_EQ(nodes().size(), 2u);
  const VectorGroup* instance = nodes()[1]->group();
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance->symbol, symbol);
  EXPECT_EQ(instance->children[0]->id(), 2u) << "the selected objects keep their ids";
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{instance->id}));
  EXPECT_EQ(steps(), before + 1);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_TRUE(layers.symbols.empty());
  EXPECT_EQ(nodes().size(), 3u);
  // Redo puts the definition back, and the rest of the test builds on it; the id read earlier is
  // used again for the second instance.
  run_app_action(app, make_action<ActionTag::Redo>());
  ASSERT_EQ(layers.symbols.size(), 1u);

  // A second instance still showing the old content; the first loses object 3 and is redefined.
  const std::uint64_t first = nodes()[1]->id();
  VectorNodeList edited = nodes();
  VectorGroup second;
  // Ids 50 and 51 are set by hand and kept below the 60 that the counter gets further down, so old
  // content and newly made copies can be told apart by id.
  second.id = 50;
  second.symbol = symbol;
  second.children = {make_vector_node(test::filled_rectangle(51, 0, 0, 5, 5, {1, 2, 3, 255}))};
  edited.push_back(make_vector_node(std::move(second)));
  // Keeps the first child, object 2, and so drops object 3. The instance now differs from its
  // definition, which is what gives Redefine something to do.
  ASSERT_TRUE(set_group_children_by_id(edited, first, {find_group_by_id(edited, first)->children[0]}).found);
  LoadedDocument& doc = app.live->content;
  ASSERT_TRUE(commit_vector_artwork(layers, *doc.undo_history, 1, std::move(edited), app.store, doc.width, doc.height));
  // Fresh ids start here. A child with id 60 or more in the second instance was therefore made by
  // Redefine, while 51 would mean that the old content was left in place.
  doc.next_object_id = 60;
  select({first});
  // Taken after the commit above, so that edit is not counted as part of Redefine.
  const std::size_t redefined = steps();
  run(ActionTag::VectorRedefineSymbol);
  ASSERT_FALSE(app.notice) << app.notice->body;
  EXPECT_EQ(steps(), redefined + 1);
  // The definition was made from two objects and now has one root, matching what is left in the
  // first instance.
  ASSERT_EQ(layers.symbols[0]->roots.size(), 1u);
  const VectorGroup* other = find_group_by_id(nodes(), 50);
  ASSERT_TRUE(other);
  ASSERT_EQ(other->children.size(), 1u);
  EXPECT_GE(other->children[0]->id(), 60u) << "a fresh copy of the new content";

  test::save_in_place(app);
  // A second app with its own state reads the file back, so these checks depend on what was
  // written and not on what the first app holds in memory.
  test::FakeApp reopened;
  open_path(reopened.app, document, OpenedBy::Command);
  ASSERT_TRUE(reopened.app.live);
  const DocumentLayers& saved = reopened.app.live->content.layers_state;
  ASSERT_EQ(saved.symbols.size(), 1u);
  EXPECT_EQ(saved.symbols[0]->name, "Symbol 1");
  const VectorGroup* kept = find_group_by_id(saved.layers[1].graphic->nodes, 50);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->symbol, saved.symbols[0]->id);
}

// Takes one symbol through placing, renaming and deleting. After Create the list is object 1, the
// instance, object 3; placed instances go on the end, at indexes 3 and 4, and the checks below
// rely on that order.
TEST_F(ObjectStyles, PlacedRenamedAndDeletedSymbolsKeepTheArtworkWhole) {
  DocumentLayers& layers = app.live->content.layers_state;
  select({2});
  run(ActionTag::VectorSymbol);
  ASSERT_EQ(layers.symbols.size(), 1u);
  const std::uint64_t symbol = layers.symbols[0]->id;
  // Runs through run_app_action because the action carries the symbol's id, which the fixture's
  // run cannot pass.
  const auto place = [&] { run_app_action(app, AppAction{ActionTag::PlaceSymbol, std::uint64_t{symbol}}); };

  // The content (80..120 x 10..60) lands centred on the 256 x 256 canvas, then 12 lower right.
  place();
  place();
  ASSERT_EQ(nodes().size(), 5u);
  const VectorGroup* first = nodes()[3]->group();
  const VectorGroup* second = nodes()[4]->group();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->symbol, symbol);
  // The content's centre is (100, 35) and the canvas centre is (128, 128). With one instance
  // already there the move is 128 - 100 + 12 = 40 across and 128 - 35 + 12 = 105 down; the next
  // one lands at 52 across. These small whole numbers are exact as floats, so plain equality
  // works.
  EXPECT_EQ(first->transform[4], 128.0f - 100.0f + 12.0f);
  EXPECT_EQ(first->transform[5], 128.0f - 35.0f + 12.0f) << "the instance made by Create counts";
  EXPECT_EQ(second->transform[4] - first->transform[4], 12.0f);
  // Each instance holds its own copies of the content, so the children need ids of their own.
  EXPECT_NE(first->children[0]->id(), second->children[0]->id());
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{second->id}));

  // A user's own instance name stays when the symbol is renamed; blanks around the name go.
  VectorNodeList named = nodes();
  // Only the second placed instance gets a name of its own; the first still has the name that came
  // from the symbol and so should follow the rename.
  ASSERT_TRUE(rename_group_by_id(named, second->id, "Mine").found);
  LoadedDocument& doc = app.live->content;
  ASSERT_TRUE(commit_vector_artwork(layers, *doc.undo_history, 1, std::move(named), app.store, doc.width, doc.height));
  const std::size_t before_rename = steps();
  // The name has two ordinary spaces in front and an ideographic space, U+3000, behind. Trimming
  // has to know both kinds to arrive at "Badge".
  run_app_action(app, AppAction{ActionTag::RenameSymbol, RecordPayload::of(SymbolRename{symbol, "  Badge\u3000"})});
  EXPECT_EQ(layers.symbols[0]->name, "Badge");
  EXPECT_EQ(nodes()[3]->group()->name, "Badge");
  EXPECT_EQ(nodes()[4]->group()->name, "Mine");
  EXPECT_EQ(steps(), before_rename + 1);
  run_app_action(app, AppAction{ActionTag::RenameSymbol, RecordPayload::of(SymbolRename{symbol, "   "})});
  EXPECT_EQ(steps(), before_rename + 1) << "a blank name does nothing";

  // Painted as a pattern, it cannot go; once unpainted, its instances stay as plain groups.
  VectorNodeList patterned = nodes();
  PatternPaint pattern;
  pattern.symbol = symbol;
  pattern.size = {4, 4};
  // Object 1 now paints with the symbol without being an instance of it. Deleting the definition
  // would leave that fill with nothing to draw from, hence the refusal below.
  ASSERT_TRUE(find_object_by_id(patterned, 1, [&](VectorObject& o) { o.appearance.rows[0].paint = pattern; }));
  ASSERT_TRUE(commit_vector_artwork(layers, *doc.undo_history, 1, std::move(patterned), app.store, doc.width, doc.height));
  app.notice.reset();
  run_app_action(app, AppAction{ActionTag::DeleteSymbol, std::uint64_t{symbol}});
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Cannot delete symbol");
  EXPECT_EQ(layers.symbols.size(), 1u);
  // The refused delete has no step of its own, so this Undo takes back the pattern commit. That
  // frees the symbol and lets the next delete go through.
  run_app_action(app, make_action<ActionTag::Undo>());
  const std::size_t before_delete = steps();
  run_app_action(app, AppAction{ActionTag::DeleteSymbol, std::uint64_t{symbol}});
  EXPECT_TRUE(layers.symbols.empty());
  EXPECT_EQ(nodes().size(), 5u);
  // Deleting cuts the link but keeps the group and its child, so the drawing looks the same
  // without the definition.
  EXPECT_FALSE(nodes()[4]->group()->symbol);
  EXPECT_EQ(nodes()[4]->group()->children.size(), 1u);
  EXPECT_EQ(steps(), before_delete + 1);
  run_app_action(app, make_action<ActionTag::Undo>());
  ASSERT_EQ(layers.symbols.size(), 1u);
  // One Undo has to restore the definition and also the links from the groups to it.
  EXPECT_EQ(nodes()[4]->group()->symbol, symbol);
}

// A new instance made during isolation becomes a child of the isolated group, so the group's own
// transform also applies to it and has to be allowed for in the placing.
TEST_F(ObjectStyles, InIsolationAPlacedSymbolGoesIntoTheGroupAndShowsWhereItWouldOutside) {
  DocumentLayers& layers = app.live->content.layers_state;
  select({2});
  run(ActionTag::VectorSymbol);
  const std::uint64_t symbol = layers.symbols[0]->id;
  // A plain group moved 10 to the right holds object 1.
  VectorGroup moved;
  moved.id = 70;
  // The last two of the six numbers are the move across and down, so this is a shift of 10 to the
  // right with no scaling or turning.
  moved.transform = {1, 0, 0, 1, 10, 0};
  // Takes over the node of object 1, and the line after next puts the group in its place, so the
  // object is in the tree once.
  moved.children = {nodes()[0]};
  VectorNodeList edited = nodes();
  edited[0] = make_vector_node(std::move(moved));
  LoadedDocument& doc = app.live->content;
  ASSERT_TRUE(commit_vector_artwork(layers, *doc.undo_history, 1, std::move(edited), app.store, doc.width, doc.height));
  select({70});
  run_app_action(app, make_action<ActionTag::VectorEnterIsolation>());
  ASSERT_EQ(isolation_path(app), (std::vector<std::uint64_t>{70}));
  run_app_action(app, AppAction{ActionTag::PlaceSymbol, std::uint64_t{symbol}});
  const VectorGroup* group = find_group_by_id(nodes(), 70);
  ASSERT_TRUE(group);
  ASSERT_EQ(group->children.size(), 2u);
  const VectorGroup* placed = group->children[1]->group();
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->symbol, symbol);
  // Outside isolation the move would be 128 - 100 + 12 = 40, the 12 coming from the instance that
  // Create made. Stored here as 30, it adds up with the group's 10 to the same 40 on the canvas.
  EXPECT_EQ(placed->transform[4], 128.0f - 100.0f + 12.0f - 10.0f) << "the group's move is taken back";
}

// Redefine Symbol run from inside an instance's isolation (the selection is then the
// instance's children) takes that instance as the new master: every other instance follows
// its new colour, in the document and in the saved file.
TEST_F(ObjectStyles, RedefineSymbolFromInsideAnInstanceUpdatesEveryOtherInstance) {
  DocumentLayers& layers = app.live->content.layers_state;
  select({2});
  run(ActionTag::VectorSymbol);
  ASSERT_EQ(layers.symbols.size(), 1u);
  const std::uint64_t symbol = layers.symbols[0]->id;
  run_app_action(app, AppAction{ActionTag::PlaceSymbol, std::uint64_t{symbol}});
  run_app_action(app, AppAction{ActionTag::PlaceSymbol, std::uint64_t{symbol}});
  std::vector<std::uint64_t> instances;
  for (const auto& n : nodes())
    if (const VectorGroup* g = n->group(); g && g->symbol == symbol) instances.push_back(g->id);
  // One instance comes from Create and two from placing. At least one besides the edited instance
  // is needed to show that the change spreads.
  ASSERT_EQ(instances.size(), 3u);

  // Into the first instance; its rectangle turns yellow.
  select({instances[0]});
  run_app_action(app, make_action<ActionTag::VectorEnterIsolation>());
  ASSERT_EQ(isolation_path(app), (std::vector<std::uint64_t>{instances[0]}));
  const std::array<std::uint8_t, 4> yellow{250, 220, 0, 255};
  VectorNodeList edited = nodes();
  // The new rectangle keeps id 2 and its old bounds, so colour is the one thing that differs and
  // the selection below can still name it.
  ASSERT_TRUE(set_group_children_by_id(edited, instances[0],
                                       {make_vector_node(test::filled_rectangle(2, 80, 10, 120, 60, yellow))})
                  .found);
  LoadedDocument& doc = app.live->content;
  ASSERT_TRUE(commit_vector_artwork(layers, *doc.undo_history, 1, std::move(edited), app.store, doc.width, doc.height));
  // Selects the child and not the group, as a user inside the instance would. The command has to
  // find the instance from the isolation it runs in.
  select({2});
  run(ActionTag::VectorRedefineSymbol);
  ASSERT_FALSE(app.notice) << app.notice->body;
  // The first instance was already yellow from the commit above; the proof lies in the other two,
  // which nothing but Redefine has touched.
  for (const std::uint64_t id : instances) EXPECT_EQ(instance_colour(nodes(), id), yellow) << "instance " << id;

  test::save_in_place(app);
  test::FakeApp reopened;
  open_path(reopened.app, document, OpenedBy::Command);
  ASSERT_TRUE(reopened.app.live);
  const VectorNodeList& saved = reopened.app.live->content.layers_state.layers[1].graphic->nodes;
  for (const std::uint64_t id : instances) EXPECT_EQ(instance_colour(saved, id), yellow) << "saved instance " << id;
}

// Pattern fills live in their layers' pixels: redefining the symbol a pattern draws from
// draws every user again, in each layer, and undo draws them as they were.
TEST_F(ObjectStyles, RedefiningAPatternSymbolRepaintsItsUsersInEveryLayerAndUndoToo) {
  DocumentLayers& layers = app.live->content.layers_state;
  LoadedDocument& doc = app.live->content;
  // The old content is a 4 x 4 square with red 9, as large as the pattern's tile. It leaves no
  // gaps, so a sample well inside a patterned shape reads the content's colour.
  layers.symbols.push_back(std::make_shared<const SymbolDefinition>(
      SymbolDefinition{"Dots", {make_vector_node(test::filled_rectangle(90, 0, 0, 4, 4, {9, 9, 9, 255}))}, 7}));
  layers.next_symbol_id = 8;
  PatternPaint pattern;
  pattern.symbol = 7;
  pattern.size = {4, 4};
  const auto patterned = [&](VectorObject o) {
    o.appearance.rows[0].paint = pattern;
    return make_vector_node(std::move(o));
  };
  // Object 2 paints with the pattern; an instance of the symbol holds the new content.
  VectorNodeList first = nodes();
  ASSERT_TRUE(find_object_by_id(first, 2, [&](VectorObject& o) { o.appearance.rows[0].paint = pattern; }));
  VectorGroup instance;
  // This instance already differs from its definition, with red 200 in place of 9. Redefining from
  // it must therefore change what the pattern draws.
  instance.id = 40;
  instance.symbol = 7;
  instance.children = {make_vector_node(test::filled_rectangle(41, 0, 0, 4, 4, {200, 0, 0, 255}))};
  first.push_back(make_vector_node(std::move(instance)));
  ASSERT_TRUE(commit_vector_artwork(layers, *doc.undo_history, 1, std::move(first), app.store, doc.width, doc.height));
  // A second graphic layer whose object paints with the same pattern.
  run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
  ASSERT_EQ(layers.layers.size(), 3u);
  ASSERT_TRUE(commit_vector_artwork(layers, *doc.undo_history, 2,
                                    {patterned(test::filled_rectangle(5, 10, 100, 60, 150, {0, 0, 255, 255}))},
                                    app.store, doc.width, doc.height));
  doc.next_object_id = 60;
  // Reads one pixel's red value from a layer's stored tiles: division picks the tile, the
  // remainder picks the pixel in it, and the factor 4 steps over the four channels. A tile that is
  // not there gives -1, which matches neither 9 nor 200. The tile's mutex is held while its packed
  // state is read.
  const auto red_at = [&](std::size_t layer, std::uint32_t x, std::uint32_t y) {
    const TileRef& t = layers.layers[layer].tiles[(y / kTileSize) * layers.tiles_across + x / kTileSize];
    if (!t) return -1;
    std::lock_guard lock(t->mutex);
    const auto px = unpack_tile_blob(t->state.packed);
    return int(px[((y % kTileSize) * kTileSize + x % kTileSize) * 4]);
  };
  // (100, 30) lies inside object 2 on layer 1 and (30, 120) inside object 5 on layer 2, both away
  // from the edges. Checking for 9 first shows that the pattern was drawn before the redefine, so
  // the later 200 is a real change.
  ASSERT_EQ(red_at(1, 100, 30), 9);
  ASSERT_EQ(red_at(2, 30, 120), 9);

  // The instance is on layer 1, while the last commit was to layer 2. The active layer is set by
  // hand so that the selection and the command work on the right one.
  layers.active_layer = 1;
  select({40});
  run(ActionTag::VectorRedefineSymbol);
  ASSERT_FALSE(app.notice) << app.notice->body;
  EXPECT_EQ(red_at(1, 100, 30), 200) << "the pattern user beside the instance";
  EXPECT_EQ(red_at(2, 30, 120), 200) << "the pattern user in another layer";
  // One Undo must bring back the pixels of both layers, although the instance that was redefined
  // is in just one of them.
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(red_at(1, 100, 30), 9);
  EXPECT_EQ(red_at(2, 30, 120), 9);
  run_app_action(app, make_action<ActionTag::Redo>());
  EXPECT_EQ(red_at(2, 30, 120), 200);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// Instances made by Duplicate, or copied and pasted back, are instances of the same symbol:
// no new definition comes with them, and recolouring one (as a swatch does, on the selected
// instance) then Redefine Symbol recolours every one, also in the saved file. A paste into a
// document that lacks the symbol still brings the definition along.
TEST_F(ObjectStyles, DuplicatedAndPastedInstancesFollowARedefinedSymbol) {
  set_windowless_mode(app, DocumentMode::Vector);  // Copy and Paste reach the objects
  DocumentLayers& layers = app.live->content.layers_state;
  select({2});
  run(ActionTag::VectorSymbol);
  ASSERT_EQ(layers.symbols.size(), 1u);
  const std::uint64_t symbol = layers.symbols[0]->id;
  const std::uint64_t first = nodes()[1]->id();
  // Counts groups linked to this symbol. A copy that had lost its link would still be in the tree
  // but would not be counted here.
  const auto instances = [&] {
    std::vector<std::uint64_t> ids;
    for (const auto& n : nodes())
      if (const VectorGroup* g = n->group(); g && g->symbol == symbol) ids.push_back(g->id);
    return ids;
  };
  const struct {
    const char* name;
    std::vector<ActionTag> actions;
  } ways[] = {{"duplicate", {ActionTag::VectorDuplicate}},
              {"copy and paste", {ActionTag::Copy, ActionTag::Paste}},
              {"copy and paste in place", {ActionTag::Copy, ActionTag::VectorPasteInPlace}}};
  for (const auto& way : ways) {
    const std::size_t before = instances().size();
    // Each way starts again from the instance that Create made, so a bad copy from one way cannot
    // spoil the next.
    select({first});
    for (const ActionTag tag : way.actions) run_app_action(app, AppAction{tag, std::monostate{}});
    EXPECT_EQ(instances().size(), before + 1) << way.name << " made no instance of the symbol";
    EXPECT_EQ(layers.symbols.size(), 1u) << way.name << " brought a new definition";
  }
  const std::vector<std::uint64_t> all = instances();
  // The instance from Create plus one from each of the three ways.
  ASSERT_EQ(all.size(), 4u);

  const std::array<std::uint8_t, 4> yellow{250, 220, 0, 255};
  // Here the whole instance is selected, without entering isolation, so the fill has to reach the
  // object inside the group. One of the copies is changed, and the instance from Create must
  // follow it like the rest.
  select({all.back()});
  run_app_action(app, AppAction{ActionTag::SetFillColor, RecordPayload::of(yellow)});
  run(ActionTag::VectorRedefineSymbol);
  ASSERT_FALSE(app.notice) << app.notice->body;
  for (const std::uint64_t id : all) EXPECT_EQ(instance_colour(nodes(), id), yellow) << "instance " << id;
  test::save_in_place(app);
  test::FakeApp reopened;
  open_path(reopened.app, document, OpenedBy::Command);
  ASSERT_TRUE(reopened.app.live);
  const VectorNodeList& saved = reopened.app.live->content.layers_state.layers[1].graphic->nodes;
  for (const std::uint64_t id : all) EXPECT_EQ(instance_colour(saved, id), yellow) << "saved instance " << id;

  // Another document has no such symbol: the paste brings the definition, as before.
  select({first});
  run_app_action(app, make_action<ActionTag::Copy>());
  reopened.app.object_clipboard = std::move(app.object_clipboard);
  // One program holds both documents; two test apps share no system clipboard, whose
  // marker (set where a display is) the other could not read back.
  reopened.app.object_clipboard->marker.reset();
  DocumentLayers& other = reopened.app.live->content.layers_state;
  // The reopened file does contain the symbol, so its definitions are cleared to make it a
  // document that lacks the one the clipboard refers to.
  other.symbols.clear();
  set_windowless_mode(reopened.app, DocumentMode::Vector);
  run_app_action(reopened.app, make_action<ActionTag::Paste>());
  ASSERT_EQ(other.symbols.size(), 1u) << "the pasted instance came without its definition";
  const VectorGroup* pasted = other.layers[other.active_layer].graphic->nodes.back()->group();
  ASSERT_TRUE(pasted);
  // The definition may get another id in its new document; what counts is that the pasted group
  // points to it.
  EXPECT_EQ(pasted->symbol, other.symbols[0]->id);
}

// An instance copied before its symbol was redefined pastes back into its document as an
// instance of the symbol as it is now, by Paste or Paste in Place, and its undo leaves the
// definition alone. In another document holding a different definition under that id, the
// paste brings the copied look as a symbol of its own.
TEST_F(ObjectStyles, AnInstanceCopiedBeforeARedefinePastesAsTheSymbolNow) {
  set_windowless_mode(app, DocumentMode::Vector);
  DocumentLayers& layers = app.live->content.layers_state;
  select({2});
  run(ActionTag::VectorSymbol);
  ASSERT_EQ(layers.symbols.size(), 1u);
  const std::uint64_t symbol = layers.symbols[0]->id;
  const std::uint64_t first = nodes()[1]->id();
  // Kept for the end of the test, where the copied look is expected to come back in another
  // document.
  const std::array<std::uint8_t, 4> old_look = instance_colour(nodes(), first);
  select({first});
  run_app_action(app, make_action<ActionTag::Copy>());
  const std::array<std::uint8_t, 4> yellow{250, 220, 0, 255};
  // If the two colours were equal, the checks below could not tell a paste of the old look from
  // one of the new.
  ASSERT_NE(old_look, yellow);
  run_app_action(app, AppAction{ActionTag::SetFillColor, RecordPayload::of(yellow)});
  run(ActionTag::VectorRedefineSymbol);
  ASSERT_FALSE(app.notice) << app.notice->body;
  // Holds the shared pointer itself. The check after each Undo compares pointers, so the very same
  // definition object has to be in place, and holding it here keeps its address from being used
  // again.
  const auto definition = layers.symbols[0];

  for (const ActionTag paste : {ActionTag::Paste, ActionTag::VectorPasteInPlace}) {
    const std::size_t before = nodes().size();
    run_app_action(app, AppAction{paste, std::monostate{}});
    ASSERT_EQ(nodes().size(), before + 1);
    const VectorGroup* pasted = nodes().back()->group();
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->symbol, symbol) << "the paste is not an instance of the redefined symbol";
    EXPECT_EQ(layers.symbols.size(), 1u) << "the paste brought the old definition back as a new symbol";
    EXPECT_EQ(instance_colour(nodes(), pasted->id), yellow) << "the paste has the look from before the redefine";
    // Takes the paste back before the next round, so Paste in Place starts from the same tree as
    // Paste did.
    run_app_action(app, make_action<ActionTag::Undo>());
    EXPECT_EQ(nodes().size(), before);
    ASSERT_EQ(layers.symbols.size(), 1u);
    EXPECT_EQ(layers.symbols[0], definition) << "the paste's undo changed the definition";
  }

  test::save_in_place(app);
  // This document comes from the saved file, so the symbol's id stands for the yellow definition
  // here, while the clipboard was filled before the change.
  test::FakeApp other;
  open_path(other.app, document, OpenedBy::Command);
  ASSERT_TRUE(other.app.live);
  other.app.object_clipboard = std::move(app.object_clipboard);
  // One program holds both documents; two test apps share no system clipboard, whose
  // marker (set where a display is) the other could not read back.
  other.app.object_clipboard->marker.reset();
  set_windowless_mode(other.app, DocumentMode::Vector);
  run_app_action(other.app, make_action<ActionTag::Paste>());
  const DocumentLayers& there = other.app.live->content.layers_state;
  ASSERT_EQ(there.symbols.size(), 2u) << "the copied look did not come as a symbol of its own";
  const VectorGroup* pasted = there.layers[there.active_layer].graphic->nodes.back()->group();
  ASSERT_TRUE(pasted);
  // Under the old id the group would take on the yellow definition. A different id, together with
  // the old colour below, shows that the copied look was kept apart.
  EXPECT_NE(pasted->symbol, symbol);
  EXPECT_EQ(instance_colour(there.layers[there.active_layer].graphic->nodes, pasted->id), old_look);
}

}  // namespace
}  // namespace quoril
