/*
 * Checks the panel tool's option rows and the handler that changes its defaults. panel_rows()
 * lists the rows for a state, mode and fold level, and panel_deepest_fold() gives the last level
 * that keeps one. apply_panel_tool_action() writes a cleaned value into the defaults and returns
 * whether anything changed; panel_state_of() turns those defaults back into a state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/commands/app_action.h"
#include "ui/tools/panel_tool_options.h"

namespace quoril {
namespace {

using PR = PanelToolRow;

std::vector<PR> kinds(const std::vector<PlacedPanelRow>& rows) {
  std::vector<PR> out;
  for (const PlacedPanelRow& r : rows) out.push_back(r.row);
  return out;
}

TEST(PanelToolOptions, RowsFoldInTheirOrder) {
  PanelToolState fresh;
  // Editing brings in Delete, and a fill that is set brings in Fill Colour. Delete outlasts the
  // border width, which makes the deepest level 5 here against 4 for the fresh state.
  PanelToolState editing;
  editing.editing = true;
  editing.fill = PanelRgba{1, 2, 3, 255};
  struct Case {
    const PanelToolState* state;
    std::uint8_t fold;
    std::vector<PR> rows;
  };
  const Case cases[] = {
      {&fresh, 0, {PR::Status, PR::BorderWidth, PR::BorderColor, PR::Fill, PR::Snap}},
      {&editing, 0, {PR::Status, PR::BorderWidth, PR::BorderColor, PR::Fill, PR::FillColor, PR::Snap, PR::Delete}},
      {&editing, 2, {PR::BorderWidth, PR::BorderColor, PR::Fill, PR::FillColor, PR::Delete}},
      {&editing, 3, {PR::BorderWidth, PR::Fill, PR::FillColor, PR::Delete}},
      {&fresh, 4, {PR::BorderWidth}},
      {&editing, 4, {PR::BorderWidth, PR::Delete}},
      {&editing, 5, {PR::Delete}},
      {&editing, 6, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(kinds(panel_rows(*c.state, RenderMode::Inline, c.fold)), c.rows) << int(c.fold);
  EXPECT_EQ(panel_deepest_fold(fresh), 4);
  EXPECT_EQ(panel_deepest_fold(editing), 5);
  // The fill colour stands beside its box; other rows after a separator; the first alone.
  const auto placed = panel_rows(editing, RenderMode::Inline, 0);
  EXPECT_EQ(placed[0].lead, RowLead::None);
  EXPECT_EQ(placed[4].lead, RowLead::Gap);
  EXPECT_EQ(placed[5].lead, RowLead::Separator);
  // The More menu lists every row that applies; the measuring pass none.
  EXPECT_EQ(kinds(panel_rows(editing, RenderMode::Overflow, 9)).size(), 7u);
  EXPECT_TRUE(panel_rows(editing, RenderMode::Measure, 0).empty());
}

TEST(PanelToolOptions, HandlersClampAndKeepColoursOpaque) {
  PanelToolDefaults d;
  struct Case {
    AppAction action;
    bool changed;
  };
  // The cases share one set of defaults and run in order: the second snap action reports no change
  // only because the first has already set it. NaN is refused and leaves the width alone, while
  // 250 is clamped to 100. Alpha values of 10 and 0 are both stored as 255.
  const Case cases[] = {
      {make_action<ActionTag::SetPanelBorderWidth>(250.0f), true},  // stored as 100
      {make_action<ActionTag::SetPanelBorderWidth>(std::nanf("")), false},
      {AppAction{ActionTag::SetPanelBorderColor, RecordPayload::of(PanelRgba{9, 8, 7, 10})}, true},
      {AppAction{ActionTag::SetPanelFill, RecordPayload::of(std::optional<PanelRgba>(PanelRgba{1, 1, 1, 0}))}, true},
      {make_action<ActionTag::SetPanelSnap>(std::uint8_t{1}), true},
      {make_action<ActionTag::SetPanelSnap>(std::uint8_t{1}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(apply_panel_tool_action(d, c.action), c.changed) << action_name(c.action.tag);
  EXPECT_EQ(d.border_width, 100.0f);
  EXPECT_EQ(d.border_color, (PanelRgba{9, 8, 7, 255}));
  EXPECT_EQ(d.fill, (PanelRgba{1, 1, 1, 255}));
  EXPECT_TRUE(d.snap);
  EXPECT_TRUE(apply_panel_tool_action(d, make_action<ActionTag::SetPanelBorderWidth>(-5.0f)));
  EXPECT_EQ(d.border_width, 0.0f);
  // Unticking Fill removes it.
  EXPECT_TRUE(apply_panel_tool_action(d, AppAction{ActionTag::SetPanelFill, RecordPayload::of(std::optional<PanelRgba>())}));
  EXPECT_EQ(panel_state_of(d).fill, std::nullopt);
}

}  // namespace
}  // namespace quoril
