// The App's side of the working modes: the top bar's cluster (Home, Book, the three modes,
// Quick Access) and the mode switch, which changes the workspace the window shows (the dock
// layout kept per mode, the tool strip, the active tool remembered per mode) and saves it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_parts.h"
#include "document/document_mode_id.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

struct App;
struct AppAction;
class ActionRoutes;
struct PaintTargetState;
struct VectorToolBarState;
struct PanelToolSettings;
struct VectorPanelState;
struct PanelToolState;

struct VectorPaintDefaults;

// What the working modes keep between frames (app/panels/workspace_host.cpp): the tool last active
// in each mode, the paint new vector objects take and the paint target the Color panel edits.
struct WorkspaceState;
// A document that came in (opened, or its tab activated) sets the working mode it holds: an
// animation of two frames or more is shown in Animation, without asking; any other document
// keeps the mode the window is in.
void follow_document_mode(ToolsPart& app);
// Animation mode left for Illustration without asking (an opened document Animation cannot
// keep); false when the window was not in Animation mode.
bool leave_animation_mode(ToolsPart& app);

// A Book page coming in brings the working mode it was left in, Illustration or Vector,
// without asking (a page never stays in Animation).
void follow_page_mode(ToolsPart& app, DocumentMode mode);

// Mode rules of the document layer, kept in a file of their own (app/panels/workspace_mode_rules.cpp,
// which includes no interface header): why the live document cannot enter Animation (title,
// body); the tool a mode starts with.
std::optional<std::pair<std::string, std::string>> live_animation_refusal(const DocumentsPart& app);
std::uint8_t mode_entry_tool(std::uint8_t mode, const std::array<std::uint8_t, 3>& remembered);
// The vector tool last used in Vector mode into the preferences (last_graphic_tool).
void capture_workspace_settings(ToolsPart& app);

// The top bar's right end; returns the width it took.
float top_bar_cluster(DocumentsPart& app, const UiRect& bar, std::vector<AppAction>& actions);

struct PanelToolDefaults;

// SwitchMode and the vector paint actions.
void register_workspace_routes(ToolsPart& app, ActionRoutes& routes);

}  // namespace quoril
