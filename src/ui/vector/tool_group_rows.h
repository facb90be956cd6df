// The Tools tab's rows for one Vector tool strip group: its header with Up and Down, and one
// row per tool that picks it or moves it within or between groups. Each change posts the
// whole new arrangement, built from the frame's summary, so two clicks never combine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/vector/object_properties_summary.h"

namespace quoril {

using ToolGroups = std::vector<std::vector<std::uint8_t>>;

// The rearrangements the rows offer, on a copy of the layout; none when the move does not
// apply (a group or tool index out of range, or a move the row would not offer).
std::optional<ToolGroups> swap_tool_groups(ToolGroups groups, std::size_t group, bool with_next);
// Swaps the tool with its group's first tool (a swap, not a move to the front).
std::optional<ToolGroups> make_tool_primary(ToolGroups groups, std::size_t group, std::size_t tool);
// Takes the tool out into a group of its own right after its group.
std::optional<ToolGroups> separate_tool(ToolGroups groups, std::size_t group, std::size_t tool);
// Appends the tool to the previous group; a group left empty goes.
std::optional<ToolGroups> move_tool_to_group_above(ToolGroups groups, std::size_t group, std::size_t tool);

// "Group {}" with Up and Down.
void tool_group_header_row(std::size_t group, const ObjectPropertiesSummary& s, std::vector<AppAction>& actions);
// The tool's name (choosing it), its key, then Make Primary, Separate and Group Above where
// they apply.
void tool_group_tool_row(std::uint8_t tool, std::size_t position, std::size_t group, const ObjectPropertiesSummary& s,
                         std::vector<AppAction>& actions);

}  // namespace quoril
