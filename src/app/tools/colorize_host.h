// The App's side of the Colorize tool: hint strokes drawn over a line-art layer, the colour
// layer made under it by the first hint, Alt-click deletion, the Delete last and Clear hints
// commands, the options written into the colour layer's record, and the hints shown over the
// canvas while the tool is active. Every record change is one undo step; the colour layer's
// pixels follow its record through the linked-layer refresh.
#pragma once

#include "app/app_parts.h"

namespace quoril {

struct App;
struct AppAction;
struct CanvasPointerEvent;

void colorize_tool_event(ToolsPart& app, const CanvasPointerEvent& event);
// Finishes a hint stroke still being drawn (before a tool change or a command).
void settle_colorize(ToolsPart& app);
// Lines stop color and Drop leaks (with its amount) into the target colour layer's record.
void apply_colorize_option(DocumentsPart& app, const AppAction& action);
// The hints of the colour layer in use and the one being drawn, while the tool is active.
void draw_colorize_overlay(ToolsPart& app);
// Delete last and Clear hints.
void register_colorize_routes(App& app);

}  // namespace quoril
