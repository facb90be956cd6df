// The App's side of the brush library: it owns the library state (loaded on first use),
// carries out the brush actions, keeps the library's previews as interface textures (each
// rendered once per change of its brush), runs brush imports on a worker thread with
// progress, and draws the Brush, Brush Settings and Create Brush panel tabs.
//
// Other parts of the App reach the brush in use through app_brush_library and the accessors
// of brush/library/brush_library_state.h (current_brush_preset_mut for a change).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/dock/panel_tab.h"

namespace quoril {

struct App;
struct BrushLibraryState;
struct BrushPreset;

struct BrushPanelHost;
struct BrushPanelHostDeleter {
  void operator()(BrushPanelHost* host) const;
};
using BrushPanelHostPtr = std::unique_ptr<BrushPanelHost, BrushPanelHostDeleter>;

// The library, loaded (with its routes registered) on first use.
BrushLibraryState& app_brush_library(App& app);

// Per frame, before the panels: a finished import lands, the active tool's brush memory
// follows the canvas tool.
void update_brush_panels(App& app);

// The body of the Brush, Brush Settings or Create Brush tab.
void brush_panel_body(App& app, PanelTab tab, std::vector<AppAction>& actions);

// A copy of the brush in use for a stroke that begins now.
BrushPreset app_stroke_brush(App& app, float screen_scale);

// At quit: an unsaved library is written unless it is protected.
void save_brush_library_at_shutdown(App& app);

}  // namespace quoril
