// The Gradient tool's press and pointer moves on a fake App: a press picks the object itself
// (inside the isolated group while one is isolated) and keeps a selection that holds it; near
// the press the dragged end stays where the pointer last left it, also when a drag comes back.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/canvas/canvas_pointer.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/vector_tools_state.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_history.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

struct GradientToolDrag : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-gradient-tool"};

  // Group 10 holds rectangles 1 and 2; rectangle 3 lies over the right half of 2.
  void SetUp() override {
    const auto path = folder.path / "axis.quoril";
    test::write_solid_document(path, 200, 100, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    VectorGroup group;
    group.id = 10;
    group.children = {make_vector_node(test::filled_rectangle(1, 10, 10, 60, 60, {0, 0, 255, 255})),
                      make_vector_node(test::filled_rectangle(2, 70, 10, 120, 60, {255, 0, 0, 255}))};
    LoadedDocument& doc = app.live->content;
    ASSERT_TRUE(commit_vector_artwork(
        doc.layers_state, *doc.undo_history, 1,
        {make_vector_node(std::move(group)), make_vector_node(test::filled_rectangle(3, 100, 10, 150, 60, {0, 160, 0, 255}))},
        app.store, doc.width, doc.height));
  }
  std::uint64_t layer_id() { return app.live->content.layers_state.layers[1].id; }
  void pointer(std::uint8_t phase, VectorPoint p) {
    CanvasPointerEvent e;
    e.phase = phase;
    gradient_tool_event(app, e, p);
  }
};

TEST_F(GradientToolDrag, APressPicksTheObjectItselfInsideTheIsolatedGroupAndKeepsASelectionHoldingIt) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> selected, isolated;
    VectorPoint press;
    std::vector<std::uint64_t> after;
  };
  const Case cases[] = {
      {"a grouped object alone, not its group", {}, {}, {30, 30}, {1}},
      {"the topmost object outside isolation", {}, {}, {110, 30}, {3}},
      {"inside the isolated group, under an object outside it", {}, {10}, {110, 30}, {2}},
      {"a selected group keeps the selection", {10}, {}, {30, 30}, {10}},
      {"another object replaces the selection", {3}, {}, {30, 30}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.live->content.undo_history->isolation_path = c.isolated;
    select_objects_on_layer(app, c.selected.empty() ? std::nullopt : std::optional(layer_id()), c.selected);
    pointer(kPointerDown, c.press);
    EXPECT_EQ(object_selection(app).ids, c.after);
    EXPECT_TRUE(vector_tools_state(app).gradient) << "the press arms the drag";
    EXPECT_TRUE(cancel_gradient_drag(app));
  }
}

TEST_F(GradientToolDrag, MovesWithinTheClickTravelOfThePressLeaveTheDraggedEndAlone) {
  pointer(kPointerDown, {30, 30});
  const auto& drag = vector_tools_state(app).gradient;
  ASSERT_TRUE(drag) << "a press on an object arms the drag";
  struct Step {
    VectorPoint pointer, current;
    const char* what;
  };
  const Step steps[] = {
      {{31.5f, 30}, {30, 30}, "jitter at the press"},
      {{50, 30}, {50, 30}, "a drag away follows the pointer"},
      {{70, 45}, {70, 45}, "and on"},
      {{31, 31}, {70, 45}, "back within the click travel of the press"},
      {{32.5f, 30}, {32.5f, 30}, "just past it again"},
  };
  for (const Step& s : steps) {
    pointer(kPointerMoved, s.pointer);
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->current, s.current) << s.what;
  }
  EXPECT_TRUE(drag->moved);
  EXPECT_TRUE(cancel_gradient_drag(app));
}

}  // namespace
}  // namespace quoril
