/*
 * Checks the tool strip's rules: how many columns fit, what a click on a group does, how a held
 * press becomes a long press or a drag, and how tools move between slots. A press runs through
 * begin_strip_press(), settle_strip_press() once per frame, then end_strip_press(), with its state
 * kept in ToolStripPress between calls. Slot moves change the layout in place, and
 * flyout_entries() reads the result.
 */
#include <gtest/gtest.h>

#include "ui/tools/strip_rules.h"
#include "ui/tools/tool_catalog.h"

namespace quoril {
namespace {

using namespace tool;

TEST(StripRulesTest, ColumnCount) {
  struct Case {
    float width;
    std::size_t slots, columns;
  };
  // The second column comes at 84 and the third at 128, 44 points later. There are never more
  // columns than slots, as 1000 wide with 2 slots shows, and at least one even for no slots or a
  // negative width.
  const Case cases[] = {{52, 20, 1}, {83.9f, 20, 1}, {84, 20, 2}, {127, 20, 2}, {128, 20, 3},
                        {171, 20, 3}, {1000, 2, 2}, {1000, 0, 1}, {-5, 20, 1}};
  for (const Case& c : cases) EXPECT_EQ(strip_column_count(c.width, c.slots), c.columns) << c.width;
}

TEST(StripRulesTest, GroupClickTable) {
  struct Case {
    GroupClickInput in;
    GroupClick out;
  };
  const Case cases[] = {
      {{false, false, false, false, false}, GroupClick::SelectFace},     // Rect Select while Brush is active
      {{false, false, false, true, false}, GroupClick::SelectFace},      // the tool already in use: no flyout
      {{false, true, false, true, false}, GroupClick::SelectFace},       // nor on a double click
      {{false, false, false, false, true}, GroupClick::ToggleFlyout},    // the ruler group
      {{false, true, false, false, true}, GroupClick::OpenFlyout},       // its double click
      {{false, false, true, true, false}, GroupClick::OpenFlyout},       // the corner arrow of the tool in use
      {{false, false, true, false, false}, GroupClick::OpenFlyout},      // the corner arrow
      {{true, true, true, true, true}, GroupClick::Nothing},             // release after a long press
  };
  for (const Case& c : cases) EXPECT_EQ(group_click(c.in), c.out);
  const ToolStripLayout strip = default_tool_strip_groups();
  EXPECT_TRUE(is_guide_group(strip[17]));
  EXPECT_TRUE(is_guide_group(strip[15]));  // Mesh and Liquefy
  EXPECT_FALSE(is_guide_group(strip[7]));
  EXPECT_EQ(slot_face(strip[7], kLasso), kLasso);
  // The face is the active tool if the slot holds it; Brush is not in this slot, so it falls back
  // to Rect Select.
  EXPECT_EQ(slot_face(strip[7], kBrush), kSelectRect);
}

TEST(StripRulesTest, PressTurnsIntoALongPressOrADrag) {
  ToolStripPress press;
  EXPECT_TRUE(settle_strip_press(press, false, std::nullopt, 0).drag_may_scroll);
  // The press is due 0.35 seconds after it begins: at 10.2 there is 0.15 left to wait, and by 10.4
  // it has fired. Moving by 3 and 2 points does not yet make it a drag.
  begin_strip_press(press, 7, 10.0, 100, 100);
  PressFrame f = settle_strip_press(press, true, std::array<float, 2>{103, 102}, 10.2);
  EXPECT_FALSE(f.drag_may_scroll);
  ASSERT_TRUE(f.repaint_after);
  EXPECT_NEAR(*f.repaint_after, 0.15, 1e-9);
  f = settle_strip_press(press, true, std::array<float, 2>{103, 102}, 10.4);
  EXPECT_TRUE(press.fired);
  // The release has to be settled before end_strip_press() clears the press, or the long press
  // would go unreported.
  f = settle_strip_press(press, false, std::nullopt, 10.5);
  EXPECT_TRUE(f.long_press_release);
  end_strip_press(press, false, kBrush);
  EXPECT_FALSE(press.pressed);
  EXPECT_EQ(press.last_active, kBrush);

  begin_strip_press(press, 7, 20.0, 100, 100);
  f = settle_strip_press(press, true, std::array<float, 2>{100, 113}, 20.1);
  EXPECT_TRUE(press.moved);
  EXPECT_TRUE(f.drag_may_scroll);
  // Back at its starting point after a full second, the press still counts as moved.
  f = settle_strip_press(press, true, std::array<float, 2>{100, 100}, 21.0);  // a drag never fires
  EXPECT_FALSE(press.fired);
}

TEST(StripRulesTest, FlyoutListsOwnKeyToolsOfTheDefaultGroup) {
  ToolStripLayout strip = default_tool_strip_groups();
  ASSERT_TRUE(move_tool_to_own_slot(strip, kLasso, 8));
  EXPECT_EQ(strip[7], (ToolSlot{kSelectRect, kSelectEllipse, kSelectPolygon}));
  EXPECT_EQ(strip[8], (ToolSlot{kLasso}));
  // Lasso now has a slot of its own, but the flyout of its default group still lists it, last and
  // marked own_key.
  const std::vector<FlyoutEntry> raster = flyout_entries(strip, 7, true);
  ASSERT_EQ(raster.size(), 4u);
  EXPECT_EQ(raster.back().tool, kLasso);
  EXPECT_TRUE(raster.back().own_key);
  EXPECT_FALSE(raster.front().own_key);
  ASSERT_TRUE(merge_tool_into_group(strip, kLasso));
  EXPECT_EQ(strip, default_tool_strip_groups());
  EXPECT_EQ(flyout_entries(strip, 7, false).size(), 4u);
  EXPECT_TRUE(flyout_entries(strip, 99, true).empty());
  // A tool already alone, given its own key at its place or the next, stays.
  EXPECT_FALSE(move_tool_to_own_slot(strip, kBrush, 0));
  EXPECT_FALSE(move_tool_to_own_slot(strip, kBrush, 1));
}

TEST(ToolCatalogTest, OrderGlyphsAndGuides) {
  const std::vector<ToolId> order = default_tool_order();
  ASSERT_EQ(order.size(), 35u);
  EXPECT_EQ(order.front(), kBrush);
  EXPECT_EQ(order.back(), kPan);
  EXPECT_EQ(tool_icon_code(kBrush), 0xE6F0u);
  EXPECT_EQ(tool_icon_code(kZoom), 0xE310u);
  EXPECT_EQ(tool_icon_code(kSymmetry), tool_icon_code(kGraphicReflect));
  // Code points from U+0800 to U+FFFF, such as 0xE6F0, take three bytes in UTF-8.
  EXPECT_EQ(tool_icon_glyph(kEraser).size(), 3u);
  EXPECT_TRUE(is_guide_tool(kMesh));
  EXPECT_TRUE(is_guide_tool(kPerspective));
  // Liquefy is no guide tool itself, though the slot it shares with Mesh counts as a guide group.
  EXPECT_FALSE(is_guide_tool(kLiquefy));
  EXPECT_FALSE(is_guide_tool(kPen));
}

}  // namespace
}  // namespace quoril
