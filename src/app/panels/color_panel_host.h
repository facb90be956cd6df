// The App's side of the colour panel: the main and secondary colours and the preferences'
// palettes and colour history handed to the Color panel each frame, the routes of the colour
// and palette actions, the palette import, and the colours' start-up and history hooks.
#pragma once

#include <filesystem>
#include <vector>

#include "app/app_parts.h"
#include "app/canvas/canvas_touch_host.h"
#include "common/tool_gradient.h"
#include "ui/commands/app_action.h"

namespace quoril {

struct App;
class ActionRoutes;
struct VectorPanelState;

// The Color panel's body for this frame; in Vector mode it edits the targeted paint the frame's
// vector record shows (the selection's, else the drawing defaults').
void color_panel_body(ToolsPart& app, const VectorPanelState& vector, std::vector<AppAction>& actions);
// Vector mode's Swatches panel: the active palette's colours as chips that give the paint
// target that colour; a right-click offers Remove Swatch.
void swatches_panel_body(AppCore& app, std::vector<AppAction>& actions);
// SetForegroundColor, SetBackgroundColor, SwapColors, ResetColors, the palette actions and
// the gradient actions (tool gradient, presets, stop pick).
void register_color_routes(CanvasPart& app, ActionRoutes& routes);
// Start-up: the starter palette on a first start, the main colour from the preferences.
void restore_paint_colors(ToolsPart& app);
// The Gradient tool's section of the tool options: presets, bar, stop and shape controls.
void gradient_options_body(ToolsPart& app, std::vector<AppAction>& actions);
// The Gradient tool's gradient: the stored one with its stops sanitised, else the default pair.
ToolGradient app_tool_gradient(const AppCore& app);
// Whether the next canvas or reference pick goes into a gradient stop.
bool gradient_stop_pick_armed(const ToolsPart& app);
// A picked colour for the armed gradient stop: the stop takes it, the gradient is stored and
// the pick is used up. False (nothing changed) when no stop is armed.
bool take_gradient_stop_pick(ToolsPart& app, Rgb8 color);
// The file the palette import's open panel chose: read and added, or a notice that says why not.
void import_palette_file(AppCore& app, const std::filesystem::path& path);

}  // namespace quoril
