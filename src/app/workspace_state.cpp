/*
 * Answers which working mode is active and keeps the tool options that outlive a frame. The mode
 * comes from the window's docks when there is a window, while the options live in one
 * WorkspaceState held by the App. app_workspace makes that record on first call and the option
 * accessors go through it, so they need no set-up call. The remaining functions copy those values,
 * or the frame's vector panel record, into the small structs that tool bars and panels read.
 */
#include "app/workspace_state.h"

#include "app/app.h"
#include "app/live_document.h"
#include "app/ui_access.h"
#include "settings/settings.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/main_ui.h"
#include "ui/tools/paint_target_chips.h"
#include "ui/tools/vector_panel_state.h"
#include "ui/tools/vector_tool_options.h"
#include "tools/tool_id.h"
#include "vector/selection_edits.h"

namespace quoril {

namespace {

// Vector mode comes back with the vector tool last used there; the Panel tool (a Book page
// tool) and anything else fall back to Select.
std::uint8_t stored_vector_tool(const std::optional<std::string>& name) {
  if (!name) return tool::kGraphicSelect;
  const ToolId t = parse_tool_name(*name);
  // The tool ids from kPen to kZoom form one range with kPanel cut out, so the order of the ids
  // matters here.
  const bool vector_tool = t >= tool::kPen && t <= tool::kZoom && t != tool::kPanel;
  // The name must also survive the round trip: if the parsed tool's own name differs from the
  // stored text, Select is used.
  return vector_tool && tool_name(t) == *name ? t : tool::kGraphicSelect;
}

// What a chip shows of the record's first fill or stroke row: its paint while the row is shown
// and painted, else none, keeping the row's colour for the Solid chip to give back.
PaintSummary chip_paint(const PanelPaintChip& chip, const AppearanceItem* row, Rgb8 main) {
  PaintSummary s = row ? paint_summary(row->paint, main) : PaintSummary{false};
  // The flags are overwritten from the chip after the row's paint is summarised. A hidden red row
  // thus ends with has_paint false but keeps its red.
  s.has_paint = chip.present;
  s.is_gradient = chip.present && chip.gradient;
  s.is_pattern = chip.present && chip.pattern;
  return s;
}

}  // namespace

// The cast carries the bare number over, so DockMode and DocumentMode must give each mode the same
// value; set_windowless_mode relies on the same match in the other direction.
DocumentMode app_document_mode(AppCore& app) { return static_cast<DocumentMode>(current_mode(app)); }

std::string document_mode_name(AppCore& app) {
  switch (app_document_mode(app)) {
    case DocumentMode::Animation: return "animation";
    case DocumentMode::Vector: return "vector";
    default: return "illustration";
  }
}

void set_windowless_mode(AppCore& app, DocumentMode mode) { app_workspace(app).windowless_mode = static_cast<DockMode>(mode); }

VectorPaintDefaults& app_paint_defaults(AppCore& app) { return app_workspace(app).paint; }

PaintTargetState app_paint_target_state(ToolsPart& app, const VectorPanelState& vector) {
  PaintTargetState s;
  s.fill = chip_paint(vector.fill_chip, shown_row(vector.appearance, AppearanceRowKind::Fill), app.main_color);
  s.stroke = chip_paint(vector.stroke_chip, first_row(vector.appearance, AppearanceRowKind::Stroke), app.main_color);
  s.stroke_targeted = vector.stroke_target;
  // The first entry with a matching command id wins, and a command without one gives no chord.
  auto chord = [&vector](std::string_view id) -> std::optional<std::string> {
    for (const auto& [command, label] : vector.command_shortcuts)
      if (command == id) return label;
    return std::nullopt;
  };
  s.swap_target_chord = chord("vector.swap_paint_target");
  s.swap_chord = chord("vector.swap_paint");
  s.default_chord = chord("vector.default_paint");
  s.none_chord = chord("vector.none_paint");
  return s;
}

PanelToolDefaults& app_panel_defaults(AppCore& app) { return app_workspace(app).panel; }

VectorToolBarState app_vector_tool_bar_state(DocumentsPart& app) {
  VectorToolBarState s;
  s.document_open = app.live != nullptr;
  s.stroke_width = app_paint_defaults(app).stroke_width;
  s.path_close_distance = app_workspace(app).path_close_distance;
  s.fill_new_pencil_strokes = app_workspace(app).fill_new_pencil_strokes;
  s.reshape_selected_paths = app_workspace(app).reshape_selected_paths;
  return s;
}

void fill_pencil_tool_settings(AppCore& app, PanelToolSettings& settings) {
  settings.path_close_distance = app_workspace(app).path_close_distance;
  settings.fill_new_pencil_strokes = app_workspace(app).fill_new_pencil_strokes;
  settings.reshape_selected_paths = app_workspace(app).reshape_selected_paths;
}

WorkspaceState& app_workspace(AppCore& app) {
  if (!app.workspace) {
    app.workspace = std::make_shared<WorkspaceState>();
    // The stored tool is read only when the record is made, so a later change to the preference
    // does not reach an existing record.
    app.workspace->remembered_tools[static_cast<std::size_t>(DocumentMode::Vector)] =
        stored_vector_tool(app.settings.last_graphic_tool);
  }
  return *app.workspace;
}

DockMode current_mode(AppCore& app) {
  MainUi* ui = ui_host_main_ui(app);
  if (ui) return ui->docks.mode;
  // Asking for the mode does not create the record; until something else has, the answer is
  // Illustration.
  return app.workspace ? app.workspace->windowless_mode : DockMode::Illustration;
}

std::uint8_t app_workspace_code(AppCore& app) {
  const MainUi* ui = ui_host_main_ui(app);
  return ui ? static_cast<std::uint8_t>(ui->docks.mode) : 0;
}

bool app_animation_mode(AppCore& app) { return app_workspace_code(app) == 2; }

}  // namespace quoril
