// The panel menus: the header row of a panel with its Panels menu, the Panels and
// Workspaces sections of the window menu, the tab context menu's Move Panel entries, and the
// workspace name dialog. Each draws into the current toolkit menu or row and appends actions.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "settings/app_settings.h"
#include "ui/dock/dock_layouts.h"
#include "ui/ui_actions.h"

namespace quoril {

class UiContext;
struct WorkspaceNameDialog;

void panel_header_row(const UiContext& context, PanelTab panel, UiActions& actions);
void panels_menu_entries(PanelTab owner, UiActions& actions);
// The window menu's panel list: a caption, then one check entry per (panel, open) pair.
void window_menu_panels(const UiContext& context, const std::vector<std::pair<PanelTab, bool>>& panels, DockMode mode,
                        UiActions& actions);
// "Reset Workspace Layout", then the Workspaces section with one row per saved workspace.
void workspaces_menu_section(const UiContext& context, const std::vector<WorkspaceSnapshot>& workspaces,
                             UiActions& actions);
void saved_workspace_row(const UiContext& context, const std::string& name, UiActions& actions);
void move_panel_menu(const UiContext& context, PanelTab tab, DockSide dock, UiActions& actions);

// The modal host of the workspace name dialog; removes the state when it is done.
void workspace_name_dialog_host(UiContext& context, std::optional<WorkspaceNameDialog>& dialog, UiPoint screen,
                                UiActions& actions);

}  // namespace quoril
