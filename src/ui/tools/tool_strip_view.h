// The tool strip: one button per slot of the current mode's layout, laid out in as many
// columns as fit, with the group flyouts. Appends SelectTool and the own-key actions; it
// changes nothing itself.
#pragma once

#include <string>
#include <vector>

#include "tools/tool_id.h"
#include "ui/tools/tool_strip_layout.h"

namespace quoril {

class UiContext;
struct AppAction;
struct Painter;
struct PaintTargetState;

struct ToolStripInput {
  const ToolStripLayout* layout = nullptr;  // of the current mode
  bool vector_mode = false;
  bool captions = false;  // the tool_strip_captions preference
  ToolId active = tool::kBrush;
  // Vector mode: the fill and stroke paint group under the tools.
  const PaintTargetState* paint = nullptr;
};

// Draws the strip inside the current window region (the cursor at its top left).
void tool_strip_panel(UiContext& ui, const ToolStripInput& in, std::vector<AppAction>& actions);

// The airbrush, painted in a 20-unit box centred on the square (x, y, side).
void paint_airbrush_icon(float x, float y, float side, bool active, const UiContext& ui);
// A flyout row's caption in the current font: the glyph and the label, or for a painted tool
// at least one blank, as wide as a glyph (or the icon) and two spaces, then the label.
std::string flyout_row_caption(ToolId tool);
// A painted tool's icon (the airbrush or another painter) in the square at (x, y); nothing for
// a tool drawn from its glyph.
void paint_tool_square_icon(ToolId tool, float x, float y, float side, bool active, const UiContext& ui);

}  // namespace quoril
