// The brush outline at the pointer: the App's pointer hover state (what needs a redraw as the
// pointer moves), the outline drawn over the canvas in place of the system pointer for the
// brush-sized tools, and the two View options that switch it and its centre cross.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "app/app_parts.h"
#include "tools/paint/pointer_hover.h"

namespace quoril {

struct App;
class ActionRoutes;
struct AppAction;
struct MenuInputs;
struct UiRect;

// A pointer position over the bare canvas (`pressed`: the button is down), with the pen's
// pressure where it has one; requests a frame only when something drawn moves.
void note_canvas_pointer(CanvasPart& app, bool pressed, double x, double y, float pressure);
// The pointer left the bare canvas: the outline goes at once.
void leave_canvas_pointer(CanvasPart& app);
// The window point the pointer was last seen at over the canvas, if any.
std::optional<std::array<double, 2>> last_canvas_pointer(const CanvasPart& app);
// The stabiliser's string of the stroke being drawn, in window pixels, when it shows.
std::optional<StabilizerString> app_stabilizer_string(App& app);
// Over the canvas: the stabiliser's string, then the outline (and its centre cross) when the
// tool shows one and no colour loupe stands in for it.
void draw_brush_cursor_overlay(App& app, const UiRect& canvas, std::vector<AppAction>& actions);
void register_brush_cursor_routes(AppCore& app, ActionRoutes& routes);
void fill_brush_cursor_menu_inputs(const AppCore& app, MenuInputs& in);

}  // namespace quoril
