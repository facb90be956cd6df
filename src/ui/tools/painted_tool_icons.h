// The tool icons that the icon font lacks, painted with lines, curves and fills: each painter
// draws into the 20 by 20 grid square centred in the rectangle it is given, so one icon
// serves the strip's buttons, the flyout rows and the options bar's header alike.
#pragma once

#include <cstdint>

#include "tools/tool_id.h"

struct ImDrawList;

namespace quoril {

// Paints `tool`'s icon into the rectangle (points) in `color` (the toolkit's straight RGBA,
// packed as it packs colours). False, drawing nothing, for a tool drawn from its glyph.
bool paint_tool_icon(ToolId tool, ImDrawList& list, float x, float y, float width, float height, std::uint32_t color);

// The tools that have a painter.
bool tool_has_painter(ToolId tool);

}  // namespace quoril
