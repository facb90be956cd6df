// The tool strips' arrangement: slots of tools (one tool, or a group sharing a button), the
// raster strip of Illustration and Animation and the Vector strip, their defaults, the
// restore rules for stored layouts and the two rearranging operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/app_settings.h"  // kToolLayoutVersion
#include "tools/tool_id.h"

namespace quoril {

using ToolSlot = std::vector<ToolId>;
using ToolStripLayout = std::vector<ToolSlot>;
using StoredToolLayout = std::vector<std::vector<std::string>>;

ToolStripLayout default_tool_strip_groups();         // 20 slots
ToolStripLayout default_vector_tool_strip_groups();  // 15 slots

StoredToolLayout tool_strip_groups_to_names(const ToolStripLayout& layout);

// Rebuilds a strip from stored names: unknown, foreign and repeated tools dropped, missing
// tools appended in their default groups, and (raster strip) the drawing-guide tools kept in
// one slot.
ToolStripLayout restore_tool_layout(const StoredToolLayout& stored);
ToolStripLayout restore_vector_tool_layout(const StoredToolLayout& stored);

// Rearranging the raster strip; true when it changed.
bool move_tool_to_own_slot(ToolStripLayout& strip, ToolId tool, std::size_t target);
bool merge_tool_into_group(ToolStripLayout& strip, ToolId tool);

struct ToolStrips {
  ToolStripLayout raster = default_tool_strip_groups();
  ToolStripLayout vector = default_vector_tool_strip_groups();
};

// Start-up: each strip from its stored layout when the version is 4.
void restore_tool_strips(ToolStrips& strips, const std::optional<StoredToolLayout>& raster,
                         std::optional<std::uint32_t> raster_version, const std::optional<StoredToolLayout>& vector,
                         std::optional<std::uint32_t> vector_version);

}  // namespace quoril
