// The working modes' state, kept between frames: the tool last active in each mode, the paint
// new vector objects take, the next comic panel's style, the Pencil's options and the mode of
// an App without a window; read by every room, changed by the workspace host.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/workspace_state.h"
#include "app/app_parts.h"
#include "document/document_mode_id.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/dock/dock_layouts.h"
#include "ui/gui/panel_rows.h"
#include "ui/tools/panel_tool_options.h"
#include "ui/tools/vector_tool_options.h"

namespace quoril {

struct PaintTargetState;
struct VectorPanelState;
struct VectorToolBarState;
struct PanelToolSettings;

struct WorkspaceState {
  std::array<std::uint8_t, 3> remembered_tools{0, 38, 0};  // Illustration, Vector, Animation
  VectorPaintDefaults paint;
  PanelToolDefaults panel;  // what the next comic panel takes
  float path_close_distance = kPathCloseDistanceDefault;  // the vector drawing tools' (pixels)
  bool fill_new_pencil_strokes = false, reshape_selected_paths = false;  // the Pencil's
  DockMode windowless_mode = DockMode::Illustration;  // the mode while there is no window
};

// The App's working-mode state, made on first use with the vector tool the preferences keep.
WorkspaceState& app_workspace(AppCore& app);
// The mode the window's docks show; without a window, the one set by set_windowless_mode.
DockMode current_mode(AppCore& app);
VectorPaintDefaults& app_paint_defaults(AppCore& app);

// The working mode the window shows; without a window, the one set below (Illustration
// unless set).
DocumentMode app_document_mode(AppCore& app);

// The working mode as the Home screen's recent works name it: "illustration", "vector" or
// "animation".
std::string document_mode_name(AppCore& app);

// The working mode of an App that has no window (the interface sets its own): lets the mode
// rules of the commands be checked without a display.
void set_windowless_mode(AppCore& app, DocumentMode mode);

// The fill and stroke chips' state from the frame's record: the selection's first fill and
// stroke (the drawing defaults' without a selected object), the target and the bound chords.
PaintTargetState app_paint_target_state(ToolsPart& app, const VectorPanelState& vector);

// What the vector tools' rows read before the frame's record fills in the selection: the
// stroke width new objects take and the Pencil's options (the chips come from the record).
VectorToolBarState app_vector_tool_bar_state(DocumentsPart& app);

// The Pencil's options as the frame's vector panel record carries them.
void fill_pencil_tool_settings(AppCore& app, PanelToolSettings& settings);

PanelToolDefaults& app_panel_defaults(AppCore& app);

std::uint8_t app_workspace_code(AppCore& app);

bool app_animation_mode(AppCore& app);

}  // namespace quoril
