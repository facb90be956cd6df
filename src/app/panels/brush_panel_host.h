// The App's side of the brush library: it owns the library state (loaded on first use),
// carries out the brush actions, keeps the library's previews as interface textures (each
// rendered once per change of its brush), runs brush imports on a worker thread with
// progress, and draws the Brush, Brush Settings and Create Brush panel tabs.
//
// Other parts of the App reach the brush in use through app_brush_library and the accessors
// of brush/library/brush_library_state.h (current_brush_preset_mut for a change).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_handles.h"
#include "app/app_parts.h"
#include "app/canvas_brush.h"

namespace quoril {

// Declared only: app.h includes this header, and most of the App needs none of these.
struct AppAction;
enum class PanelTab : std::uint8_t;
struct App;
struct BrushLibraryState;
struct BrushPreset;
struct PenReading;

struct BrushPanelHost;
// The library, loaded (with its routes registered) on first use.
BrushLibraryState& app_brush_library(App& app);

// A brush file (.abr, .qbrush) opened from the desktop or dropped on the window: imported
// as the Import command does, on a worker with its progress, ending in its notice.
void import_brush_file_from(App& app, const std::filesystem::path& path);
bool brush_import_running(const PanelsPart& app);

// The table through which the canvas reaches the brush in use (app/canvas_brush.h).
CanvasBrush brush_panel_canvas_brush();

// Per frame, before the panels: a finished import lands, the active tool's brush memory
// follows the canvas tool.
void update_brush_panels(App& app);

// The body of the Brush, Brush Settings or Create Brush tab.
void brush_panel_body(App& app, PanelTab tab, std::vector<AppAction>& actions);

// The pen pressure calibration session: open until applied or cancelled; its window.
bool app_pressure_calibration_open(const App& app);
void pen_calibration_frame(App& app, std::vector<AppAction>& actions);
void end_pressure_calibration(PanelsPart& app);
// The device id a pointer sample carries for this reading: the interned name of its pen (0
// for a pen without a name). Each pen keeps its own pressure response under that name.
std::uint16_t pen_device_of(const PenReading& reading);
// A pointer sample on the canvas (not over the interface) from `device` (0: the mouse or an
// unnamed pen): while a calibration is open it only feeds the samples and none comes back,
// so nothing paints; otherwise its pressure through that pen's stored response. A named pen
// becomes the one the next calibration starts with.
std::optional<float> route_pen_pressure(App& app, float pressure, std::uint16_t device);

// A copy of the brush in use for a stroke that begins now.
BrushPreset app_stroke_brush(App& app, float screen_scale);

// At quit: an unsaved library is written unless it is protected.
void save_brush_library_at_shutdown(PanelsPart& app);

}  // namespace quoril
