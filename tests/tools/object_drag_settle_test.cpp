#include "tools/object_drag_settle.h"

#include <gtest/gtest.h>

#include "edit/undo_history.h"
#include "vector/vector_node.h"

namespace quoril {
namespace {

TEST(ObjectDragSettle, OnlyAChangingDragWithASavedListLeavesAStep) {
  struct Case {
    const char* name;
    bool pending, changed, saved, pushed;
  };
  const Case cases[] = {
      {"moved objects", true, true, true, true},
      {"no drag pending", false, true, true, false},
      {"a click without a move", true, false, true, false},
      {"nothing saved at the press", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UndoHistory history;
    auto node = std::make_shared<const VectorNode>();
    auto held = std::make_shared<const GraphicContent>();
    ObjectDragState drag{c.pending, c.changed, held};
    std::optional<VectorNodeList> saved;
    if (c.saved) saved = VectorNodeList{node};
    EXPECT_EQ(settle_object_drag(drag, saved, history, 7), c.pushed);
    EXPECT_FALSE(drag.pending);
    EXPECT_FALSE(saved);  // taken out of its slot whatever happens
    EXPECT_EQ(drag.held == nullptr, c.pending);
    ASSERT_EQ(history.undo.size(), c.pushed ? 1u : 0u);
    // Only the history keeps the list alive once the drag has ended.
    EXPECT_EQ(node.use_count(), c.pushed ? 2 : 1);
    if (!c.pushed) continue;
    const auto* entry = history.undo[0].as<VectorLayerArtworkEntry>();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->layer_id, 7u);
    EXPECT_EQ(entry->objects, VectorNodeList{node});
  }
}

}  // namespace
}  // namespace quoril
