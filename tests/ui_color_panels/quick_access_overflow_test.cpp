// The Quick Access overflow column through the real toolkit, headless: the starred commands
// of one span in the bar's order, and a click that runs the command.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "support/panel_frame.h"
#include "ui/color_panels/workspace_switcher.h"

namespace quoril {
namespace {

// Rebuilds the ID the toolkit gives a button: the window name seeds the hash of the index, and
// that seeds the hash of the label. The index must be hashed as an int, as a pushed int ID is, or
// the button is not found.
ImGuiID starred_button(int index, const char* label) {
  return ImHashStr(label, 0, ImHashData(&index, sizeof(index), ImHashStr("host", 0, 0)));
}

TEST(QuickAccessOverflow, TheColumnHoldsItsSpanInOrder) {
  const std::vector<StarredCommand> starred{{"Alpha", make_action<ActionTag::Undo>()},
                                            {"Beta", make_action<ActionTag::Redo>()},
                                            {"Gamma", make_action<ActionTag::Save>()},
                                            {"Delta", make_action<ActionTag::Undo>()}};
  struct Case {
    std::size_t start, end;
    std::vector<std::pair<int, const char*>> shown;
  };
  // The start is included and the end is not, so 1..3 shows 1 and 2. An empty or reversed span
  // shows nothing, and 3..9 is cut at the end of the list.
  for (const Case& c : {Case{1, 3, {{1, "Beta"}, {2, "Gamma"}}}, Case{2, 2, {}}, Case{3, 1, {}}, Case{3, 9, {{3, "Delta"}}}}) {
    SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end);
    test::PanelFrame panel{[&](std::vector<AppAction>& out) { quick_access_overflow_column(starred, c.start, c.end, out); }};
    const auto found = panel.items(150);
    ASSERT_EQ(found.size(), c.shown.size());
    // Starting below zero lets a first button at y 0 pass.
    float last_y = -1;
    // The index is the command's place in the whole starred list, not in the column, so the first
    // button of 1..3 has index 1.
    for (const auto& [index, label] : c.shown) {
      const auto button = found.find(starred_button(index, label));
      ASSERT_NE(button, found.end()) << label;
      EXPECT_GT(button->second.first.y, last_y) << "top to bottom in the bar's order";
      last_y = button->second.first.y;
    }
    if (c.shown.empty()) continue;
    panel.click(found.at(starred_button(c.shown[0].first, c.shown[0].second)).first);
    ASSERT_EQ(panel.actions.size(), 1u);
    EXPECT_EQ(panel.actions[0].tag, starred[std::size_t(c.shown[0].first)].action.tag);
  }
}

}  // namespace
}  // namespace quoril
