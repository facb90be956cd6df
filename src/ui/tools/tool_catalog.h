// What the strip, its flyouts and the options bar show of a tool: its icon glyph (one
// private-use character of the icon font), its translated label and tooltip, the flat
// default tool order, and which tools are drawing guides.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/tool_id.h"

namespace quoril {

// The icon font's code point of the tool; every tool has one.
char32_t tool_icon_code(ToolId tool);
// The same as UTF-8 text.
std::string tool_icon_glyph(ToolId tool);
// The tool's translated name ("Brush", "Rect Select") and its tooltip sentence.
std::string tool_label(ToolId tool);
std::string tool_tip(ToolId tool);
// Drawn by a painter rather than from the font: the airbrush and the tools the icon font
// lacks a fitting glyph for.
bool tool_has_painted_icon(ToolId tool);

// The raster default strip's tools, slot by slot (35 tools).
std::vector<ToolId> default_tool_order();

// Mesh and the rulers, symmetry and perspective: a group holding one toggles its flyout on
// a click instead of choosing its face.
bool is_guide_tool(ToolId tool);

// The flyout row caption: the glyph, two spaces, the label.
std::string tool_button_caption(ToolId tool);

}  // namespace quoril
