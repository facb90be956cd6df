// The App's side of the Panel tool: comic panels drawn, selected, moved, resized and turned on
// the canvas, restyled from the tool options, deleted, and drawn over the canvas with their
// borders, selection outline and handles. Every change of the document's panel list is one
// undo step that holds the list as it was.
#pragma once

#include <optional>

#include "app/app_parts.h"
#include "ui/tools/tool_strip_layout.h"

namespace quoril {

struct App;
struct AppAction;
struct CanvasPointerEvent;
struct PanelToolState;

// A pointer event of the Panel tool; a hover event finds the handle under the pointer.
void panel_tool_event(App& app, const CanvasPointerEvent& event);
// The selected panel's handle under the pointer (window pixels), none while a gesture runs.
void update_panel_hover(ToolsPart& app, double x, double y);
// Ends a gesture still open (its undo step recorded); true when there was one.
bool commit_panel_gesture(ToolsPart& app);
// The tool was left: the gesture ends and nothing stays selected.
void leave_panel_tool(ToolsPart& app);
// A style action of the tool options (border width and colour, fill) applied to the selected
// panel; slider drags with pauses under 0.9 s make one undo step.
void apply_panel_style_action(ToolsPart& app, const AppAction& action);
// The options bar's view: the selected panel's style over the defaults.
PanelToolState with_selected_panel(ToolsPart& app, PanelToolState defaults);
// The panel frames, the selected panel's handles and the panel being drawn.
void draw_panel_overlay(ToolsPart& app);
// Delete Panel.
void register_panel_routes(App& app);

// The strip a mode shows: while a Book is open the Panel tool has a slot of its own at the
// end; comic panels belong to Book pages.
ToolStripLayout strip_with_book_tools(const BookPart& app, const ToolStripLayout& layout);

// The Panel tool's rows: the selected panel's style, else the defaults the next panel takes.
PanelToolState app_panel_tool_state(ToolsPart& app);

}  // namespace quoril
