// The App's side of the tool strip and the tool options bar: the tool settings the App
// keeps (restored from the preferences, captured before every save), the routes of the
// tool actions, the two frame bodies, and what a new stroke takes from the settings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/app_parts.h"
#include "tools/tool_dispatch.h"
#include "tools/tool_id.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

struct App;
struct ToolHostState;
struct AppAction;
struct ToolSettings;
struct VectorPanelState;
struct ColorizeTarget;

// The App's tool settings; made on first use from the preferences, with the tool routes.
ToolSettings& app_tool_settings(ToolsPart& app);
// The tool settings and their routes, made on first use.
ToolHostState& made_tool_host(App& app);
// The tool in hand; none before the tool settings were made.
std::optional<ToolId> app_active_tool(const ToolsPart& app);

void draw_tool_strip(App& app, const VectorPanelState& vector, const UiRect& area, std::vector<AppAction>& actions);
void draw_tool_options_bar(App& app, const VectorPanelState& vector, const UiRect& area, std::vector<AppAction>& actions);
// The Tool Settings panel's body: the active tool's settings.
void tool_settings_panel_body(App& app, const VectorPanelState& vector, std::vector<AppAction>& actions);

// Whether a stroke of `tool` erases: the Eraser, or Erase on for a painting tool. The stroke's
// size, hardness, opacity and flow are the brush preset's own.
bool tool_stroke_erases(App& app, ToolId tool);

// A brush stroke's point (canvas pixels) through the stroke snapping the tool options set:
// grid railing and the magnetism (phase 0 press, 1 move, 2 release; `zoom` view pixels per
// canvas pixel).
std::array<float, 2> snap_brush_point(App& app, std::uint8_t phase, std::array<float, 2> point, float zoom);

// One step of the [ or ] key on the active tool's brush size. Tools without a brush of their
// own step the current brush, so every tool takes the key: always true.
bool step_tool_brush_size(App& app, bool larger);

// The canvas input's side (app/tools/tool_host_canvas.cpp, apart from the interface's headers):
// the canvas takes the tool when it differs; whether the active layer holds vector strokes.
void sync_canvas_tool(App& app, ToolId tool);
bool active_layer_holds_vector_strokes(const DocumentsPart& app);
// The colour layer the Colorize options act on, when a document is open and has one.
std::optional<ColorizeTarget> active_colorize_target(const DocumentsPart& app);

// The bottom layer is the paper and is never painted: a press of a tool that would paint it
// (`applier`, with Alt held for Clone and Heal's aiming) first adds an empty raster layer right
// above it, makes that the active layer and records the addition as its own undo step. Not
// when the press paints the layer's mask or the Quick Mask, or would be refused anyway.
void paint_above_paper_base(ToolsPart& app, ToolApplier applier);

// The live tool settings into the preferences record.
void capture_tool_host_settings(App& app);

// One key step of a size: a tenth of it, at least one, clamped to [lo, hi]. Nothing when the
// value would not change.
std::optional<float> stepped_tool_size(float value, bool larger, float lo, float hi);

}  // namespace quoril
