// Shared gradients on a fake App: sharing the selection's fill gradient makes "Gradient 1"
// and links the rows, one undo takes both back; a kind edit of a linked selection changes the
// resource and every row linked to it, selected or not, and so does a whole new ramp; a rename is trimmed; applying to a
// solid fill lays the gradient across the object; deleting keeps every row's look, unlinked,
// and the id counter never goes down; a selected linked clone follows a shared edit too.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_history.h"
#include "ui/appearance/appearance_panel.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

struct SharedGradientHost : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-shared-gradients"};

  void SetUp() override {
    const auto path = folder.path / "shared.quoril";
    test::write_solid_document(path, 200, 100, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    LoadedDocument& doc = app.live->content;
    ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1,
                                      {make_vector_node(test::filled_rectangle(1, 10, 10, 50, 50, {255, 0, 0, 255})),
                                       make_vector_node(test::filled_rectangle(2, 60, 10, 100, 50, {255, 0, 0, 255})),
                                       make_vector_node(test::filled_rectangle(3, 110, 10, 190, 90, {0, 0, 255, 255}))},
                                      app.store, doc.width, doc.height));
  }
  DocumentLayers& layers() { return app.live->content.layers_state; }
  const GradientPaint* fill_gradient(std::uint64_t id) {
    const VectorObject* o = find_object_by_id(layers().layers[1].graphic->nodes, id);
    return std::get_if<GradientPaint>(&o->appearance.rows[0].paint);
  }
  void select(std::vector<std::uint64_t> ids) { select_objects_on_layer(app, layers().layers[1].id, std::move(ids)); }
  void run(AppAction action) { run_app_action(app, std::move(action)); }
};

TEST_F(SharedGradientHost, SharingLinksTheRowsAndAKindEditFollowsEveryLinkedRow) {
  select({1, 2});
  run(make_action<ActionTag::ApplyGradient>());
  ASSERT_TRUE(fill_gradient(1) && fill_gradient(2));
  const std::size_t steps = app.live->content.undo_history->undo.size();
  run(make_action<ActionTag::ShareGradient>());
  ASSERT_EQ(layers().shared_gradients.size(), 1u);
  EXPECT_EQ(layers().shared_gradients[0]->name, "Gradient 1");
  const std::uint64_t id = layers().shared_gradients[0]->id;
  EXPECT_EQ(fill_gradient(1)->link, id);
  EXPECT_EQ(fill_gradient(2)->link, id);
  EXPECT_EQ(app.live->content.undo_history->undo.size(), steps + 1) << "one step for the record and the links";
  run(make_action<ActionTag::ShareGradient>());
  EXPECT_EQ(layers().shared_gradients.size(), 1u) << "sharing linked rows again does nothing";

  // Only object 1 selected: the kind edit changes the resource, so object 2 follows too.
  select({1});
  run(make_action<ActionTag::SetGradientKind>(std::uint8_t{1}));
  EXPECT_EQ(layers().shared_gradients[0]->kind, 1);
  EXPECT_EQ(fill_gradient(1)->kind, GradientPaintKind::Radial);
  EXPECT_EQ(fill_gradient(2)->kind, GradientPaintKind::Radial) << "the unselected linked row follows";
  // The Gradient panel's working ramp, sent whole: the resource and every linked row take it.
  ToolGradient ramp = fill_gradient(1)->ramp;
  ramp.stops.insert(ramp.stops.begin() + 1, ToolGradientStop{0.5f, {0, 200, 0}, 255, false});
  ramp.reverse = true;
  run(make_action<ActionTag::SetGradientRamp>(RecordPayload::of(ramp)));
  EXPECT_EQ(layers().shared_gradients[0]->ramp, ramp);
  EXPECT_EQ(fill_gradient(2)->ramp, ramp) << "the unselected linked row is restyled";
  EXPECT_EQ(fill_gradient(2)->link, id) << "and still follows the shared gradient";
  run(make_action<ActionTag::Undo>());
  EXPECT_EQ(fill_gradient(2)->ramp.stops.size(), 2u);

  run(make_action<ActionTag::Undo>());
  EXPECT_EQ(fill_gradient(2)->kind, GradientPaintKind::Linear);
  run(make_action<ActionTag::Undo>());
  EXPECT_TRUE(layers().shared_gradients.empty()) << "undo takes the record and the links away together";
  EXPECT_FALSE(fill_gradient(1)->link);
}

// A linked clone in a selection that follows one shared gradient: the kind edit changes the
// resource and every linked row, the clone's own row included, and one undo takes it back.
TEST_F(SharedGradientHost, AKindEditOfASharedGradientReachesASelectedClone) {
  select({1, 2});
  run(make_action<ActionTag::ApplyGradient>());
  run(make_action<ActionTag::ShareGradient>());
  ASSERT_EQ(layers().shared_gradients.size(), 1u);
  const std::uint64_t id = layers().shared_gradients[0]->id;
  VectorObject clone = *find_object_by_id(layers().layers[1].graphic->nodes, 2);
  clone.id = 4;
  clone.live = LiveClone{1};
  VectorNodeList nodes = layers().layers[1].graphic->nodes;
  nodes.push_back(make_vector_node(std::move(clone)));
  LoadedDocument& doc = app.live->content;
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, std::move(nodes), app.store, doc.width,
                                    doc.height));
  ASSERT_TRUE(fill_gradient(4) && fill_gradient(4)->link == id);
  select({1, 4});
  const std::size_t steps = doc.undo_history->undo.size();
  run(make_action<ActionTag::SetGradientKind>(std::uint8_t{1}));
  EXPECT_FALSE(app.notice) << app.notice->body;
  EXPECT_EQ(layers().shared_gradients[0]->kind, 1);
  for (const std::uint64_t object : {1, 2, 4}) EXPECT_EQ(fill_gradient(object)->kind, GradientPaintKind::Radial) << object;
  EXPECT_EQ(fill_gradient(4)->link, id) << "the clone's row still follows the resource";
  EXPECT_EQ(doc.undo_history->undo.size(), steps + 1);
  run(make_action<ActionTag::Undo>());
  EXPECT_EQ(layers().shared_gradients[0]->kind, 0);
  EXPECT_EQ(fill_gradient(4)->kind, GradientPaintKind::Linear);
}

TEST_F(SharedGradientHost, RenameApplyAndDeleteKeepWhatTheRowsShow) {
  select({1, 2});
  run(make_action<ActionTag::ApplyGradient>());
  run(make_action<ActionTag::ShareGradient>());
  ASSERT_EQ(layers().shared_gradients.size(), 1u);
  const std::uint64_t id = layers().shared_gradients[0]->id;
  run(make_action<ActionTag::RenameSharedGradient>(RecordPayload::of(SharedGradientRename{id, "  Sunset  "})));
  EXPECT_EQ(layers().shared_gradients[0]->name, "Sunset");
  run(make_action<ActionTag::RenameSharedGradient>(RecordPayload::of(SharedGradientRename{id, "   "})));
  EXPECT_EQ(layers().shared_gradients[0]->name, "Sunset") << "a blank name changes nothing";

  // Applied to the solid blue object: linked, across its bounds at mid height.
  select({3});
  run(make_action<ActionTag::LinkSharedGradient>(id));
  ASSERT_TRUE(fill_gradient(3));
  EXPECT_EQ(fill_gradient(3)->link, id);
  EXPECT_EQ(fill_gradient(3)->xform, (PaintXform{80, 0, 0, 80, 110, 50}));
  EXPECT_EQ(fill_gradient(3)->ramp, layers().shared_gradients[0]->ramp);

  const GradientPaint before = *fill_gradient(1);
  run(make_action<ActionTag::DeleteSharedGradient>(id));
  EXPECT_TRUE(layers().shared_gradients.empty());
  for (std::uint64_t object : {1, 2, 3}) {
    ASSERT_TRUE(fill_gradient(object));
    EXPECT_FALSE(fill_gradient(object)->link) << object;
  }
  EXPECT_EQ(fill_gradient(1)->ramp, before.ramp) << "a detached row looks as it did";
  EXPECT_EQ(fill_gradient(1)->xform, before.xform);
  select({1});
  run(make_action<ActionTag::ShareGradient>());
  ASSERT_EQ(layers().shared_gradients.size(), 1u);
  EXPECT_GT(layers().shared_gradients[0]->id, id) << "a new share takes a fresh id";
}

}  // namespace
}  // namespace quoril
