// The Tools tab's rearrangements of the Vector tool strip: each works on a copy of the
// arrangement and refuses the moves its row does not offer.
#include <gtest/gtest.h>

#include "ui/vector/tool_group_rows.h"

namespace quoril {
namespace {

const ToolGroups kToolRowsLayout{{1, 2, 3}, {4, 5}, {6}, {7}};

TEST(ToolGroupRows, RearrangementsFollowTheRowsRules) {
  // Make Primary swaps with the first tool: the third of three gives third, second, first.
  EXPECT_EQ(make_tool_primary(kToolRowsLayout, 0, 2), (ToolGroups{{3, 2, 1}, {4, 5}, {6}, {7}}));
  // Separate on the first of two leaves the second alone, now its group's primary.
  EXPECT_EQ(separate_tool(kToolRowsLayout, 1, 0), (ToolGroups{{1, 2, 3}, {5}, {4}, {6}, {7}}));
  // Group Above on the only tool of a group drops the group: the later groups move up.
  EXPECT_EQ(move_tool_to_group_above(kToolRowsLayout, 2, 0), (ToolGroups{{1, 2, 3}, {4, 5, 6}, {7}}));
  EXPECT_EQ(move_tool_to_group_above(kToolRowsLayout, 1, 1), (ToolGroups{{1, 2, 3, 5}, {4}, {6}, {7}}));
  EXPECT_EQ(swap_tool_groups(kToolRowsLayout, 1, false), (ToolGroups{{4, 5}, {1, 2, 3}, {6}, {7}}));
  EXPECT_EQ(swap_tool_groups(kToolRowsLayout, 2, true), (ToolGroups{{1, 2, 3}, {4, 5}, {7}, {6}}));
}

TEST(ToolGroupRows, MovesTheRowsDoNotOfferAreRefused) {
  EXPECT_FALSE(swap_tool_groups(kToolRowsLayout, 0, false)) << "Up on group 1";
  EXPECT_FALSE(swap_tool_groups(kToolRowsLayout, 3, true)) << "Down on the last group";
  EXPECT_FALSE(make_tool_primary(kToolRowsLayout, 0, 0)) << "the primary tool itself";
  EXPECT_FALSE(separate_tool(kToolRowsLayout, 2, 0)) << "a group of one";
  EXPECT_FALSE(move_tool_to_group_above(kToolRowsLayout, 0, 1)) << "the first group";
  EXPECT_FALSE(make_tool_primary(kToolRowsLayout, 9, 1));
  EXPECT_FALSE(separate_tool(kToolRowsLayout, 1, 5));
}

}  // namespace
}  // namespace quoril
