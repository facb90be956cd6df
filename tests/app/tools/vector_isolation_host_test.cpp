// Group isolation on a fake App: Edit Group in Isolation enters the selected group, Exit
// Isolation goes one level up, and a path that breaks (a group on it locked or hidden, the
// active layer no graphic layer) ends isolation entirely; every change clears the selection.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/vector_tools_state.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_history.h"
#include "ui/commands/catalogue.h"
#include "ui/commands/vector_commands.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

// Group 10 holds object 1 and group 20, which holds object 2; object 3 stands beside them.
VectorNodeList nested_groups() {
  // Built from the inside out, because each finished group is moved into its parent's node. The
  // ids are fixed by hand since the tests select and edit nodes by them.
  VectorGroup inner;
  inner.id = 20;
  inner.children = {make_vector_node(test::filled_rectangle(2, 100, 10, 140, 50, {0, 255, 0, 255}))};
  VectorGroup outer;
  outer.id = 10;
  outer.children = {make_vector_node(test::filled_rectangle(1, 10, 10, 60, 60, {255, 0, 0, 255})),
                    make_vector_node(std::move(inner))};
  return {make_vector_node(std::move(outer)),
          make_vector_node(test::filled_rectangle(3, 160, 10, 200, 60, {0, 0, 255, 255}))};
}

struct VectorIsolationHost : ::testing::Test {
  test::FakeApp fake;
  // A reference into fake, so fake has to be declared first: members are initialized in
  // declaration order.
  App& app = fake.app;
  test::TempFolder folder{"quoril-vector-isolation"};

  void SetUp() override {
    const auto path = folder.path / "groups.quoril";
    test::write_solid_document(path, 256, 256, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    // Fatal, because app.live is dereferenced right after, and a fatal failure in SetUp keeps the
    // test body from running.
    ASSERT_TRUE(app.live);
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    LoadedDocument& doc = app.live->content;
    ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, nested_groups(), app.store, doc.width,
                                      doc.height));
  }
  // Outermost group first: {10, 20} means working inside group 20 within group 10, and empty means
  // no isolation. Returned by reference so a test can also set it directly.
  std::vector<std::uint64_t>& path() { return app.live->content.undo_history->isolation_path; }
  void select(std::vector<std::uint64_t> ids) { select_objects_on_layer(app, layer().id, std::move(ids), {}); }
  // Looked up afresh on each call, since a reference kept across an action that adds or removes
  // layers could dangle. Index 0 is the raster layer the document was written with.
  Layer& layer() { return app.live->content.layers_state.layers[1]; }
  // Gives the reason Exit Isolation is unavailable, or nullopt when it can run. The context is
  // refilled on each call, so the answer follows the current path.
  std::optional<std::string_view> exit_reason() {
    CommandContext context;
    fill_object_command_context(app, context);
    return vector_requirement_reason(find_vector_command("vector.exit_isolation")->requirement, context.vector);
  }
};

// The path goes from empty to {10}, then {10, 20}, then back to {10}.
TEST_F(VectorIsolationHost, EnterTwiceThenExitLeavesOneLevelWithNothingSelected) {
  EXPECT_TRUE(exit_reason().has_value()) << "nothing to exit yet";
  select({3});
  run_app_action(app, make_action<ActionTag::VectorEnterIsolation>());
  EXPECT_TRUE(path().empty()) << "an object is no group to enter";
  select({10});
  run_app_action(app, make_action<ActionTag::VectorEnterIsolation>());
  EXPECT_EQ(path(), (std::vector<std::uint64_t>{10}));
  EXPECT_TRUE(object_selection(app).ids.empty());
  select({20});
  run_app_action(app, make_action<ActionTag::VectorEnterIsolation>());
  EXPECT_EQ(path(), (std::vector<std::uint64_t>{10, 20}));
  EXPECT_EQ(exit_reason(), std::nullopt);
  // Entering group 20 must leave nothing selected, so something is selected again here; otherwise
  // the last check would pass even if exiting cleared nothing.
  select({2});
  run_app_action(app, make_action<ActionTag::VectorExitIsolation>());
  EXPECT_EQ(path(), (std::vector<std::uint64_t>{10}));
  EXPECT_TRUE(object_selection(app).ids.empty());
}

// Commits the layer's artwork with one group's flag changed, as an undo step.
void set_group_flag(VectorIsolationHost& t, std::uint64_t group_id, bool VectorGroup::*flag) {
  // Edits a copy, so the layer's own artwork changes only through the commit, which records the
  // step that Undo takes back.
  VectorNodeList nodes = t.layer().graphic->nodes;
  // The id must name a group, as group() is dereferenced. A failed ASSERT leaves only this helper,
  // and the calling test goes on.
  ASSERT_TRUE(edit_node_by_id(nodes, group_id, [flag](VectorNode& n) { n.group()->*flag = true; }));
  LoadedDocument& doc = t.app.live->content;
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, std::move(nodes), t.app.store, doc.width,
                                    doc.height));
}

TEST_F(VectorIsolationHost, ABrokenPathEndsIsolationEntirely) {
  struct Case {
    const char* what;
    void (*breaks)(VectorIsolationHost&);
    bool undo;  // the break is an undo step to take back before the next case
  };
  // The raster case stays last: it sets active_layer directly, nothing sets it back, and an Undo
  // there would take back the artwork committed in SetUp instead.
  const Case cases[] = {
      {"the inner group locked", [](VectorIsolationHost& t) { set_group_flag(t, 20, &VectorGroup::locked); }, true},
      {"the outer group hidden", [](VectorIsolationHost& t) { set_group_flag(t, 10, &VectorGroup::hidden); }, true},
      {"a raster layer made active", [](VectorIsolationHost& t) { t.app.live->content.layers_state.active_layer = 0; },
       false},
  };
  for (const Case& c : cases) {
    // Set anew for each case, because the previous break emptied both the path and the selection.
    path() = {10, 20};
    select({2});
    EXPECT_TRUE(validate_vector_isolation(app)) << c.what << ": the path holds first";
    c.breaks(*this);
    // The call does more than report: when the path is broken it also empties the path and the
    // selection, which the next two checks rely on.
    EXPECT_FALSE(validate_vector_isolation(app)) << c.what;
    EXPECT_TRUE(path().empty()) << c.what;
    EXPECT_TRUE(object_selection(app).ids.empty()) << c.what;
    // Without this, group 20 would still be locked in the second case and its "holds first" check
    // would fail.
    if (c.undo) run_app_action(app, make_action<ActionTag::Undo>());
  }
}

}  // namespace
}  // namespace quoril
