// Convert Text to Paths on a fake App: the selected text objects, and the visible unlocked
// ones inside a selected group, keep their outlines and lose their text as one undo step; a
// hidden one stays text, and a selected linked clone refuses the whole command.
#include <gtest/gtest.h>

#include <variant>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_history.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

VectorNodeRef text_object(std::uint64_t id, float x, bool hidden = false) {
  VectorObject o = test::filled_rectangle(id, x, 10, x + 20, 40, {0, 0, 0, 255});  // its "letters"
  o.live = LiveText{.text = "A"};
  o.hidden = hidden;
  return make_vector_node(std::move(o));
}

struct ConvertTextToPaths : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-convert-text"};

  void SetUp() override {
    const auto path = folder.path / "text.quoril";
    test::write_solid_document(path, 128, 64, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    VectorGroup group;
    group.id = 10;
    group.children = {text_object(2, 40), text_object(3, 70, true)};
    VectorObject clone = test::filled_rectangle(4, 100, 10, 110, 20, {0, 0, 0, 255});
    clone.live = LiveClone{1};
    VectorNodeList nodes{text_object(1, 10), make_vector_node(std::move(group)), make_vector_node(std::move(clone))};
    LoadedDocument& doc = app.live->content;
    ASSERT_TRUE(commit_vector_artwork(doc.layers_state, history(), 1, std::move(nodes), app.store, doc.width, doc.height));
  }
  UndoHistory& history() { return *app.live->content.undo_history; }
  const VectorNodeList& nodes() { return app.live->content.layers_state.layers[1].graphic->nodes; }
  const VectorObject& object(std::size_t top, std::optional<std::size_t> child = std::nullopt) {
    const VectorNode& n = *nodes()[top];
    return child ? *n.group()->children[*child]->object() : *n.object();
  }
  bool text(const VectorObject& o) { return o.live && std::holds_alternative<LiveText>(*o.live); }
  void convert(std::vector<std::uint64_t> ids) {
    ObjectSelection s;
    s.ids = std::move(ids);
    set_object_selection(app, std::move(s));
    run_app_action(app, make_action<ActionTag::VectorTextOutlines>());
  }
};

TEST_F(ConvertTextToPaths, SelectedTextBecomesPathsAsOneStep) {
  const std::size_t steps = history().undo.size();
  convert({1, 10});
  EXPECT_FALSE(text(object(0)));
  EXPECT_EQ(object(0).subpaths.size(), 1u) << "the outlines stay";
  EXPECT_FALSE(text(object(1, 0))) << "inside the selected group";
  EXPECT_TRUE(text(object(1, 1))) << "a hidden text object stays text";
  EXPECT_EQ(history().undo.size(), steps + 1);
  EXPECT_EQ(object_selection(app).ids, (std::vector<std::uint64_t>{1, 10}));
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_TRUE(text(object(0)));
  EXPECT_TRUE(text(object(1, 0)));
}

TEST_F(ConvertTextToPaths, ASelectedLinkedCloneChangesNothing) {
  const std::size_t steps = history().undo.size();
  convert({1, 4});
  EXPECT_TRUE(text(object(0)));
  EXPECT_EQ(history().undo.size(), steps);
  EXPECT_TRUE(app.notice.has_value());
}

}  // namespace
}  // namespace quoril
