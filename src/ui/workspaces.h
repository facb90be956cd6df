// Saved workspaces: named snapshots of both docks and the tool strip of the working mode,
// kept in the preferences. Each operation answers whether the preferences must be saved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/app_settings.h"
#include "ui/dock/dock_layouts.h"
#include "ui/tools/tool_strip_layout.h"

namespace quoril {

// Leading and trailing Unicode white space removed.
std::string trim_name(std::string_view name);

bool save_workspace(std::vector<WorkspaceSnapshot>& workspaces, const Docks& docks, const ToolStrips& strips,
                    std::string_view name);
bool apply_workspace(const std::vector<WorkspaceSnapshot>& workspaces, Docks& docks, ToolStrips& strips,
                     std::string_view name);
bool rename_workspace(std::vector<WorkspaceSnapshot>& workspaces, std::string_view old_name, std::string_view new_name);
bool delete_workspace(std::vector<WorkspaceSnapshot>& workspaces, std::string_view name);

}  // namespace quoril
