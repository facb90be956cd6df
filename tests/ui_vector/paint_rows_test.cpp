// The Fill and Stroke rows through the real toolkit, headless: what stands after the row's
// name (a swatch, a word, or the Mixed menu, which wins), and the checkbox's action.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "support/panel_frame.h"
#include "ui/vector/object_properties_summary.h"
#include "ui/vector/paint_rows.h"
#include "ui/vector/vector_panels.h"

namespace quoril {
namespace {

ImGuiID in_host(std::initializer_list<const char*> path) {
  ImGuiID id = ImHashStr("host", 0, 0);
  for (const char* part : path) id = ImHashStr(part, 0, id);
  return id;
}

TEST(PaintRows, MixedWinsOverGradientAndPatternAndOnlyASolidHasASwatch) {
  struct Case {
    const char* name;
    bool gradient, pattern, mixed;
    std::size_t items;  // the checkbox, and the swatch or the Mixed button
    bool swatch;
  };
  const Case cases[] = {
      {"solid", false, false, false, 2, true},   {"gradient", true, false, false, 1, false},
      {"pattern", false, true, false, 1, false}, {"mixed solid", false, false, true, 2, false},
      {"mixed gradient", true, false, true, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PaintRowState state{{200, 10, 10, 255}, 1.0f, true, c.gradient, c.pattern, c.mixed};
    EXPECT_EQ(paint_row_shows(state) == PaintRowShows::Mixed, c.mixed);
    test::PanelFrame panel{[&](std::vector<AppAction>& out) { fill_row_contents(state, out); }};
    const auto found = panel.items(60);
    EXPECT_EQ(found.size(), c.items);
    EXPECT_TRUE(found.contains(in_host({"Fill", "##visible"})));
    EXPECT_EQ(found.contains(in_host({"Fill", "##color", "##button"})), c.swatch);
    EXPECT_TRUE(panel.actions.empty()) << "pointing alone posts nothing";
  }
}

// The checkbox posts the opposite of what the row shows, a mixed row included, for its own
// row's tag.
TEST(PaintRows, TheCheckboxPostsTheNewStateForItsRow) {
  for (bool mixed : {false, true})
    for (bool visible : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "mixed " << mixed << " visible " << visible);
      const PaintRowState state{{0, 0, 0, 255}, 1.0f, visible, false, false, mixed};
      test::PanelFrame panel{[&](std::vector<AppAction>& out) { stroke_row_contents(state, out); }};
      const auto found = panel.items(60);
      const auto box = found.find(in_host({"Stroke", "##visible"}));
      ASSERT_NE(box, found.end());
      panel.click(box->second.first);
      ASSERT_EQ(panel.actions.size(), 1u);
      EXPECT_EQ(panel.actions[0].tag, ActionTag::SetStrokeVisible);
      ASSERT_NE(panel.actions[0].get<std::uint8_t>(), nullptr);
      EXPECT_EQ(*panel.actions[0].get<std::uint8_t>(), visible ? 0 : 1);
    }
}

// The Stroke panel shows the same row: a gradient stroke has no swatch there either.
TEST(PaintRows, TheStrokePanelShowsAGradientStrokeAsAWord) {
  ObjectPropertiesSummary summary;
  summary.document_open = true;
  summary.has_object_selection = true;
  summary.selected_objects = 1;
  summary.stroke.present = true;
  test::PanelFrame panel{[&](std::vector<AppAction>& out) { stroke_panel(summary, out); }};
  EXPECT_TRUE(panel.items(120).contains(in_host({"Stroke", "##color", "##button"})));
  summary.stroke.gradient = true;
  const auto found = panel.items(120);
  EXPECT_FALSE(found.contains(in_host({"Stroke", "##color", "##button"})));
  EXPECT_TRUE(found.contains(in_host({"Stroke", "##visible"})));
}

}  // namespace
}  // namespace quoril
