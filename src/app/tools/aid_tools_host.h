// The App's side of the ruler, symmetry and perspective tools: their canvas presses and drags
// (one undo step each), the ruler a ruler tool makes when chosen, their actions (ruler
// visibility, scope, deletion and move; symmetry mode; vanishing points and eye level), the
// aids drawn over the canvas, and what strokes take from them (symmetric copies, snapping
// toward a vanishing point).
#pragma once

#include <array>
#include <cstdint>

#include "app/app_parts.h"
#include "tools/tool_id.h"

namespace quoril {

struct App;
struct CanvasPointerEvent;
struct SymmetrySettings;
struct ToolOptionsBarInput;
struct UiRect;
class ActionRoutes;

// Takes the canvas events of tools 30 to 35; false for any other tool.
bool aid_tool_event(App& app, ToolId tool, const CanvasPointerEvent& event);
// After the active tool changed: a ruler tool gives the active layer its kind (and a default
// ruler when it has none); the Symmetry tool switches symmetry on when it is off.
void aid_tool_chosen(DocumentsPart& app, ToolId tool);
// Ends an aid drag still open (before an action or an undo step): its undo step is recorded.
void flush_aid_drag(DocumentsPart& app);
// True while an aid drag holds its starting snapshot.
bool aid_drag_pending(DocumentsPart& app);
// Ends an aid drag still open without an undo step: the aids go back to where the drag began.
void cancel_aid_drag(DocumentsPart& app);

void register_aid_tool_routes(ToolsPart& app, ActionRoutes& routes);
void draw_aids_overlay(ToolsPart& app, const UiRect& canvas);
// The symmetry, perspective and snapping rows of the tool options.
void fill_aid_tool_options(DocumentsPart& app, ToolOptionsBarInput& in);

// The symmetry a stroke starting now paints with (mode 0 while symmetry is off).
SymmetrySettings stroke_symmetry(ToolsPart& app);
// A brush point after ruler snapping (`snapped`) pulled toward a vanishing point, when the
// rulers left it where it was.
std::array<float, 2> perspective_brush_point(ToolsPart& app, std::uint8_t phase, std::array<float, 2> raw,
                                             std::array<float, 2> snapped, float zoom);

}  // namespace quoril
