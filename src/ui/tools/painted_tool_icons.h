// The tool icons that the icon font lacks, painted with lines, curves and fills: each painter
// draws into the 20 by 20 grid square centred in the rectangle it is given, so one icon
// serves the strip's buttons, the flyout rows and the options bar's header alike.
#pragma once

#include <array>
#include <cstdint>

#include "tools/tool_id.h"

struct ImDrawList;

namespace quoril {

// Paints `tool`'s icon into the rectangle (points) in `color` (the toolkit's straight RGBA,
// packed as it packs colours). False, drawing nothing, for a tool drawn from its glyph.
bool paint_tool_icon(ToolId tool, ImDrawList& list, float x, float y, float width, float height, std::uint32_t color);

// The tools that have a painter.
bool tool_has_painter(ToolId tool);

// The pen of one painted icon: where the design grid's (0, 0) lands and how many points one
// of its 20 units spans, with the stroke's width (points) and colour (packed straight RGBA).
struct IconPen {
  float origin_x = 0, origin_y = 0;
  float unit = 1;
  float width = 1;
  std::uint32_t color = 0;
};

// Where the icon's shapes go: the draw list (clipped as it stands) and the opacity the
// surrounding panel fades them by (0 draws nothing).
struct IconPainter {
  ImDrawList* list = nullptr;
  float opacity = 1;
};

// One open cubic stroke through four control points given in design units; no fill.
void paint_icon_curve(const IconPen& pen, const IconPainter& painter,
                      const std::array<std::array<float, 2>, 4>& points);

}  // namespace quoril
