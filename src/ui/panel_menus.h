// The panel menus: the header row of a panel with its Panels menu, the tab context menu's
// Move Panel entries, and the workspace name dialog. Each draws into the current toolkit menu
// or row and appends actions. (The Window menu of the menu bar lists the panels and the
// saved workspaces.)
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "settings/app_settings.h"
#include "ui/dock/dock_layouts.h"
#include "ui/commands/app_action.h"

namespace quoril {

class UiContext;
struct WorkspaceNameDialog;

void panel_header_row(const UiContext& context, PanelTab panel, std::vector<AppAction>& actions);
void panels_menu_entries(PanelTab owner, std::vector<AppAction>& actions);
void move_panel_menu(const UiContext& context, PanelTab tab, DockSide dock, std::vector<AppAction>& actions);

// The modal host of the workspace name dialog; removes the state when it is done.
void workspace_name_dialog_host(UiContext& context, std::optional<WorkspaceNameDialog>& dialog, UiPoint screen,
                                std::vector<AppAction>& actions);

}  // namespace quoril
