// The two docks of the main window and the rules over them: the default layout of each
// working mode, the layout memory across mode switches, start-up restore and capture into
// the preferences, the normalisation after every change (duplicate raster panels dropped,
// floating windows gathered into the right dock), and the operations on panels: open,
// close, float, split off into a new column or stack, move to the other dock, reset.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/dock/dock_state.h"

namespace quoril {

// The working mode whose layout the docks show (the document mode byte).
enum class DockMode : std::uint8_t { Illustration = 0, Vector = 1, Animation = 2 };

std::string_view dock_mode_name(DockMode mode);  // "illustration", "vector", "animation"
DockMode dock_mode_from_name(const std::optional<std::string>& name);  // anything else: Illustration

enum class DockSide : std::uint8_t { Main = 0, Left = 1 };

// One surface of the previous frame, for the drag rules: its tabs and its window rectangle.
struct SurfaceSnapshot {
  std::vector<PanelTab> tabs;
  UiRect rect;
  bool operator==(const SurfaceSnapshot&) const = default;
};

struct Docks {
  DockState main;  // the right dock; every floating window belongs here
  DockState left;
  DockMode mode = DockMode::Illustration;
  std::map<DockMode, std::pair<std::optional<std::string>, std::optional<std::string>>> memory;

  // The frame's drag tracking.
  std::optional<PanelTab> dragged_tab;
  std::optional<DockSide> dragged_from;
  std::optional<PanelTab> moved_window_tab;
  float moved_window_distance = 0;
  UiPoint moved_window_point;
  std::vector<SurfaceSnapshot> surfaces_previous;

  DockState& side(DockSide s) { return s == DockSide::Left ? left : main; }
  const DockState& side(DockSide s) const { return s == DockSide::Left ? left : main; }
};

DockState default_dock_layout(DockMode mode);
DockState vector_workspace_dock_layout(int preset);  // 0..2
DockState default_left_dock_layout(DockMode mode);
Docks default_docks();

// Normalisation.
void drop_duplicate_panel_tabs(DockState& main, DockState& left);
void gather_floating_windows(DockState& main, DockState& left);
void normalise_docks(Docks& docks);

void load_dock_layout_for_mode(Docks& docks, DockMode mode);
// Stores the current layouts under the current mode, then loads the new mode's.
void change_dock_mode(Docks& docks, DockMode mode);
void reset_workspace_layout(Docks& docks);
void apply_vector_workspace_preset(Docks& docks, int preset);
void clear_panel_drag_tracking(Docks& docks);

bool panel_tab_open(const Docks& docks, PanelTab tab);
void apply_panel_visibility(DockState& main, DockState& left, PanelTab tab, bool open);
void set_panel_open(Docks& docks, PanelTab tab, bool open);
void move_panel_tabs_to_dock(Docks& docks, const std::vector<PanelTab>& tabs, DockSide to);
void float_panel_tab(Docks& docks, PanelTab tab, UiPoint at);
void split_panel_tab_off(Docks& docks, PanelTab tab, DockSide dock, std::uint8_t direction);

// The preferences' view of the docks.
struct DockSettings {
  std::optional<std::string> dock_layout;
  std::optional<std::string> dock_layout_left;
  std::optional<std::uint32_t> dock_layout_version;
  std::optional<std::string> last_active_mode;
};
// Start-up: the stored layout of the last active mode, for the working mode.
void restore_docks_at_startup(Docks& docks, const DockSettings& stored, DockMode working_mode);
DockSettings capture_dock_settings(const Docks& docks);
// The left dock's record only when it holds a tab.
std::optional<std::string> left_dock_record(const DockState& left);

// The (panel, open) pairs of the Panels lists: 22 in Vector mode, 9 otherwise.
std::vector<std::pair<PanelTab, bool>> panels_open_list(const Docks& docks);

}  // namespace quoril
