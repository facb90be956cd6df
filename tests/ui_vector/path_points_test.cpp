// The Anchor section's path points through the real toolkit, headless: one block per selected
// anchor, each with fields of its own even when two anchors stand on one spot, and a drag
// that moves its anchor once, when it is let go.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <vector>

#include "support/panel_frame.h"
#include "ui/vector/object_properties_summary.h"
#include "ui/vector/vector_panels.h"

namespace quoril {
namespace {

TEST(PathPoints, EachAnchorHasItsOwnFieldsAndADragMovesItOnRelease) {
  ObjectPropertiesSummary s;
  s.document_open = true;
  s.selected_anchors = 2;
  s.anchor_points = {{{7, 0, 0}, {12, 30}}, {{7, 0, 1}, {12, 30}}};
  test::PanelFrame panel{[&](std::vector<AppAction>& out) { path_points_panel(s, out); }};
  const auto found = panel.items(200);
  std::vector<ImVec2> fields;
  for (const auto& [id, item] : found) fields.push_back(item.first);
  ASSERT_EQ(fields.size(), 4u) << "X and Y of two anchors, four fields apart";
  std::sort(fields.begin(), fields.end(), [](ImVec2 a, ImVec2 b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  const ImVec2 second_x = fields[2];
  EXPECT_GT(second_x.y, fields[0].y) << "the second block stands below the first";

  panel.frame(second_x, false);
  panel.frame(second_x, true);
  panel.frame({second_x.x + 10, second_x.y}, true);
  panel.frame({second_x.x + 20, second_x.y}, true);
  EXPECT_TRUE(panel.actions.empty()) << "nothing moves while the field is held";
  panel.frame({second_x.x + 20, second_x.y}, false);
  ASSERT_EQ(panel.actions.size(), 1u);
  EXPECT_EQ(panel.actions[0].tag, ActionTag::PlaceAnchors);
  const auto* placed = panel.actions[0].get<RecordPayload>()->get<std::vector<AnchorPosition>>();
  ASSERT_NE(placed, nullptr);
  ASSERT_EQ(placed->size(), 2u);
  EXPECT_EQ((*placed)[0], s.anchor_points[0]) << "the other anchor keeps its place";
  EXPECT_EQ((*placed)[1].anchor, (SelectedAnchorEntry{7, 0, 1}));
  EXPECT_FLOAT_EQ((*placed)[1].at[0], 22.0f) << "20 points of drag at half a pixel each";
  EXPECT_FLOAT_EQ((*placed)[1].at[1], 30.0f);
  panel.frame(second_x, false);
  EXPECT_EQ(panel.actions.size(), 1u) << "posted once";
}

}  // namespace
}  // namespace quoril
