#include "ui/workspaces.h"

#include <algorithm>

#include "ui/dock/dock_record.h"

namespace quoril {

namespace {

// The length of a white-space character at the start of s (0 when there is none).
std::size_t space_at(std::string_view s) {
  static constexpr std::string_view kSpaces[] = {
      " ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
      "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
      "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (std::string_view sp : kSpaces)
    if (s.starts_with(sp)) return sp.size();
  return 0;
}

std::size_t space_before_end(std::string_view s) {
  for (std::size_t n = 1; n <= std::min<std::size_t>(3, s.size()); ++n) {
    const std::string_view tail = s.substr(s.size() - n);
    if (space_at(tail) == n) return n;
  }
  return 0;
}

}  // namespace

std::string trim_name(std::string_view name) {
  while (std::size_t n = space_at(name)) name.remove_prefix(n);
  while (std::size_t n = space_before_end(name)) name.remove_suffix(n);
  return std::string(name);
}

bool save_workspace(std::vector<WorkspaceSnapshot>& workspaces, const Docks& docks, const ToolStrips& strips,
                    std::string_view raw_name) {
  const std::string name = trim_name(raw_name);
  if (name.empty()) return false;
  WorkspaceSnapshot w;
  w.name = name;
  const bool vector = docks.mode == DockMode::Vector;
  if (vector) {
    for (PanelTab t : kPanelsMenuList)
      if (panel_tab_open(docks, t)) w.panels_open.emplace_back(panel_id(t));
  } else {
    for (int i = 0; i <= 8; ++i)
      if (panel_tab_open(docks, static_cast<PanelTab>(i))) w.panels_open.emplace_back(panel_id(static_cast<PanelTab>(i)));
  }
  w.dock_layout = write_dock_layout(docks.main);
  w.dock_layout_left = left_dock_record(docks.left);
  w.tool_layout = tool_strip_groups_to_names(vector ? strips.vector : strips.raster);
  w.dock_layout_version = kDockLayoutVersion;
  w.tool_layout_version = kToolLayoutVersion;
  auto same = std::find_if(workspaces.begin(), workspaces.end(), [&](const WorkspaceSnapshot& s) { return s.name == name; });
  if (same != workspaces.end()) {
    *same = std::move(w);
  } else {
    workspaces.push_back(std::move(w));
  }
  return true;
}

bool apply_workspace(const std::vector<WorkspaceSnapshot>& workspaces, Docks& docks, ToolStrips& strips,
                     std::string_view name) {
  auto it = std::find_if(workspaces.begin(), workspaces.end(), [&](const WorkspaceSnapshot& s) { return s.name == name; });
  if (it == workspaces.end()) return false;
  if (it->dock_layout_version == kDockLayoutVersion) {
    if (it->dock_layout) {
      if (auto main = read_dock_layout(*it->dock_layout)) docks.main = std::move(*main);
    }
    if (it->dock_layout_left) {
      if (auto left = read_dock_layout(*it->dock_layout_left)) docks.left = std::move(*left);
    } else {
      docks.left = dock_with_tabs({});
    }
    normalise_docks(docks);
  }
  if (it->tool_layout_version == kToolLayoutVersion && it->tool_layout) {
    if (docks.mode == DockMode::Vector) {
      strips.vector = restore_vector_tool_layout(*it->tool_layout);
    } else {
      strips.raster = restore_tool_layout(*it->tool_layout);
    }
  }
  return true;
}

bool rename_workspace(std::vector<WorkspaceSnapshot>& workspaces, std::string_view old_name, std::string_view raw_new) {
  const std::string new_name = trim_name(raw_new);
  if (new_name.empty()) return false;
  for (const WorkspaceSnapshot& w : workspaces)
    if (w.name == new_name && w.name != old_name) return false;
  auto it = std::find_if(workspaces.begin(), workspaces.end(), [&](const WorkspaceSnapshot& s) { return s.name == old_name; });
  if (it == workspaces.end()) return false;
  it->name = new_name;
  return true;
}

bool delete_workspace(std::vector<WorkspaceSnapshot>& workspaces, std::string_view name) {
  return std::erase_if(workspaces, [&](const WorkspaceSnapshot& s) { return s.name == name; }) > 0;
}

}  // namespace quoril
