/*
 * Builds the default dock layouts and applies changes to the right (main) and left dock held in
 * Docks. Layouts are turned into text records for the memory kept per mode and for the
 * preferences, and read back when a mode returns or the program starts. Most operations edit the
 * dock trees first and normalise afterwards, which leaves a raster panel in one dock and moves
 * usable floating windows to the main dock. Tab locations are plain indices into these trees, so
 * they are looked up afresh and used before the tree changes.
 */
#include "ui/dock/dock_layouts.h"

#include <algorithm>

#include "ui/dock/dock_record.h"

namespace quoril {

namespace {

// The upper tabs form the tree that the split then adds the lower leaf to. Focus is cleared last,
// so the layout starts with no focused node.
DockState two_leaves(std::vector<PanelTab> upper, std::vector<PanelTab> lower, float fraction) {
  DockState d = dock_with_tabs(std::move(upper));
  split_root(d.surfaces[0].tree, SplitDirection::Below, fraction, std::move(lower));
  d.surfaces[0].tree.focused_node.reset();
  return d;
}

// The location must come from a search of this same dock with no change since, as its indices are
// used unchecked.
void make_active(DockState& dock, TabLocation at) {
  DockNode& n = dock.surfaces[at.surface].tree.nodes[at.node];
  n.leaf.active = at.tab;
}

}  // namespace

std::string_view dock_mode_name(DockMode mode) {
  switch (mode) {
    case DockMode::Illustration: return "illustration";
    case DockMode::Vector: return "vector";
    case DockMode::Animation: return "animation";
  }
  return "illustration";
}

// An empty optional equals no string, so a missing name falls through to Illustration like an
// unknown one.
DockMode dock_mode_from_name(const std::optional<std::string>& name) {
  if (name == "vector") return DockMode::Vector;
  if (name == "animation") return DockMode::Animation;
  return DockMode::Illustration;
}

DockState vector_workspace_dock_layout(int preset) {
  using P = PanelTab;
  switch (preset) {
    case 1:
      return two_leaves({P::GProperties, P::Layers, P::GAlign, P::GPathfinder}, {P::Color, P::GSwatches, P::GGradient},
                        0.58f);
    case 2:
      return two_leaves({P::GProperties, P::Layers, P::GTypography}, {P::Color, P::GSwatches, P::GSymbols}, 0.58f);
    // Preset 0 and any number other than 1 or 2 land here.
    default: return two_leaves({P::GProperties, P::Layers}, {P::Color, P::GSwatches, P::GGradient}, 0.58f);
  }
}

DockState default_dock_layout(DockMode mode) {
  using P = PanelTab;
  switch (mode) {
    case DockMode::Vector: return vector_workspace_dock_layout(0);
    case DockMode::Animation: return two_leaves({P::Layers}, {P::Color}, 0.6f);
    case DockMode::Illustration: break;
  }
  return two_leaves({P::Layers, P::Navigator}, {P::Color, P::Timelapse, P::Reference}, 0.55f);
}

DockState default_left_dock_layout(DockMode mode) {
  if (mode == DockMode::Vector) return dock_with_tabs({});
  return dock_with_tabs({PanelTab::BrushSettings, PanelTab::Brush});
}

Docks default_docks() {
  Docks d;
  d.main = default_dock_layout(DockMode::Illustration);
  d.left = default_left_dock_layout(DockMode::Illustration);
  return d;
}

// The left dock wins: a panel found in both is taken out of the main one. Only tab values 0 to 8
// are compared; higher ones are left alone.
void drop_duplicate_panel_tabs(DockState& main, DockState& left) {
  for (int i = 0; i <= 8; ++i) {
    const PanelTab tab = static_cast<PanelTab>(i);
    if (!dock_holds_tab(left, tab)) continue;
    if (auto at = find_tab(main, tab)) remove_tab_at(main, *at);
  }
}

// Moves the left dock's floating windows to the main dock, then removes empty windows from both.
// The indices are collected first because moving a window changes the list being walked.
void gather_floating_windows(DockState& main, DockState& left) {
  std::vector<std::uint32_t> placed;
  for (std::uint32_t s = 1; s < left.surfaces.size(); ++s) {
    const DockSurface& surface = left.surfaces[s];
    if (surface.kind != DockSurface::Kind::Window || tree_tab_count(surface.tree) == 0) continue;
    const auto& r = surface.window.screen_rect;
    // Writing the tests as !(x > 0) rejects NaN as well as zero and negative sizes. A window
    // without a usable rectangle stays in the left dock.
    if (!r || !r->is_finite() || !(r->width() > 0) || !(r->height() > 0)) continue;
    placed.push_back(s);
  }
  // Going from the last index to the first keeps the remaining ones valid even if a removal shifts
  // what follows: with 1 and 3 collected, 3 goes first.
  for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
    // A copy, because its tabs and rectangle are needed after the surface is removed.
    DockSurface surface = left.surfaces[*it];
    remove_surface(left, *it);
    std::vector<PanelTab> tabs = tree_tabs(surface.tree);
    if (tabs.empty()) continue;
    const UiRect r = *surface.window.screen_rect;
    // Only the tab list, position and size are handed over, so splits inside the window are not
    // carried along.
    add_window(main, std::move(tabs), r.min, {r.width(), r.height()});
  }
  for (DockState* dock : {&main, &left}) {
    // The loop ends at index 1; surface 0 is the dock's own tree and stays even when empty.
    for (std::size_t s = dock->surfaces.size(); s-- > 1;) {
      const DockSurface& surface = dock->surfaces[s];
      if (surface.kind == DockSurface::Kind::Window && tree_tab_count(surface.tree) == 0)
        remove_surface(*dock, static_cast<std::uint32_t>(s));
    }
    // Trailing empty slots carry nothing.
    while (dock->surfaces.size() > 1 && dock->surfaces.back().kind == DockSurface::Kind::Empty) dock->surfaces.pop_back();
  }
}

// Duplicates must go first. Once gathered, a panel floating over the left dock would be in the
// main dock, and the comparison between the two docks would no longer find its double.
void normalise_docks(Docks& docks) {
  drop_duplicate_panel_tabs(docks.main, docks.left);
  gather_floating_windows(docks.main, docks.left);
}

// The first record of the pair is the main dock's, the second the left dock's. A mode with no
// entry in memory gets both defaults, and a missing left record gives the default left dock.
void load_dock_layout_for_mode(Docks& docks, DockMode mode) {
  docks.mode = mode;
  auto it = docks.memory.find(mode);
  if (it != docks.memory.end()) {
    const auto& [right, left] = it->second;
    if (right) {
      if (auto read = read_dock_layout(*right)) docks.main = std::move(*read);
    } else {
      docks.main = default_dock_layout(mode);
    }
    if (!left) {
      docks.left = default_left_dock_layout(mode);
    } else if (auto read = read_dock_layout(*left)) {
      docks.left = std::move(*read);
    } else {
      docks.left = default_left_dock_layout(mode);
    }
  } else {
    docks.main = default_dock_layout(mode);
    docks.left = default_left_dock_layout(mode);
  }
  normalise_docks(docks);
}

std::optional<std::string> left_dock_record(const DockState& left) {
  if (!dock_has_any_tab(left)) return std::nullopt;
  return write_dock_layout(left);
}

void change_dock_mode(Docks& docks, DockMode mode) {
  // Must run before the load, which overwrites the mode and both docks.
  docks.memory[docks.mode] = {write_dock_layout(docks.main), left_dock_record(docks.left)};
  load_dock_layout_for_mode(docks, mode);
}

// The tracking describes tabs and surfaces of the layout on screen, so it is dropped when a whole
// layout is replaced.
void clear_panel_drag_tracking(Docks& docks) {
  docks.dragged_tab.reset();
  docks.dragged_from.reset();
  docks.moved_window_tab.reset();
  docks.moved_window_distance = 0;
  docks.surfaces_previous.clear();
}

// The layout memory is not touched; the current mode's entry is rewritten at the next mode change.
void reset_workspace_layout(Docks& docks) {
  docks.main = default_dock_layout(docks.mode);
  docks.left = default_left_dock_layout(docks.mode);
  clear_panel_drag_tracking(docks);
}

void apply_vector_workspace_preset(Docks& docks, int preset) {
  if (docks.mode != DockMode::Vector) return;
  docks.main = vector_workspace_dock_layout(preset);
  docks.left = dock_with_tabs({});
  clear_panel_drag_tracking(docks);
}

bool panel_tab_open(const Docks& docks, PanelTab tab) {
  return dock_holds_tab(docks.main, tab) || dock_holds_tab(docks.left, tab);
}

// Opening a panel that is already in a dock brings its tab to the front there, with the main dock
// searched first. Only a panel found in neither is added, to the main dock.
void apply_panel_visibility(DockState& main, DockState& left, PanelTab tab, bool open) {
  if (!open) {
    remove_tab_everywhere(main, tab);
    remove_tab_everywhere(left, tab);
    return;
  }
  if (auto at = find_tab(main, tab)) {
    make_active(main, *at);
  } else if (auto l = find_tab(left, tab)) {
    make_active(left, *l);
  } else {
    add_tab_to_main(main, tab);
  }
}

void set_panel_open(Docks& docks, PanelTab tab, bool open) {
  apply_panel_visibility(docks.main, docks.left, tab, open);
  // Closing a floating window's last tab leaves an empty window, which this removes.
  gather_floating_windows(docks.main, docks.left);
}

void move_panel_tabs_to_dock(Docks& docks, const std::vector<PanelTab>& tabs, DockSide to) {
  for (PanelTab tab : tabs) {
    // Taking the tab out of both docks before adding it leaves it in one place, even when it was
    // already on the target side.
    remove_tab_everywhere(docks.main, tab);
    remove_tab_everywhere(docks.left, tab);
    add_tab_to_main(docks.side(to), tab);
  }
  normalise_docks(docks);
}

void float_panel_tab(Docks& docks, PanelTab tab, UiPoint at) {
  DockState* dock = &docks.main;
  auto where = find_tab(docks.main, tab);
  if (!where) {
    dock = &docks.left;
    where = find_tab(docks.left, tab);
  }
  if (where) {
    const DockLeaf& leaf = dock->surfaces[where->surface].tree.nodes[where->node].leaf;
    // This size is used when the leaf has no valid rectangle. Otherwise the leaf's own size is
    // kept within limits: 600 × 150 becomes 460 × 200. It is read before the tab is removed, as
    // the removal may discard the leaf.
    UiPoint size{300, 380};
    if (leaf.rect.is_finite() && leaf.rect.is_valid())
      size = {std::clamp(leaf.rect.width(), 240.0f, 460.0f), std::clamp(leaf.rect.height(), 200.0f, 540.0f)};
    remove_tab_at(*dock, *where);
    // The offset puts the given point 48 to the right of and 14 below the window's top left
    // corner. A window made in the left dock is moved to the main dock by the normalising below.
    add_window(*dock, {tab}, {at.x - 48.0f, at.y - 14.0f}, size);
  }
  normalise_docks(docks);
}

void split_panel_tab_off(Docks& docks, PanelTab tab, DockSide side, std::uint8_t direction) {
  DockState& dock = docks.side(side);
  auto where = find_tab(dock, tab);
  if (!where) return;
  const std::size_t main_tabs = tree_tab_count(dock.surfaces[0].tree);
  // The only tab of the main tree has nothing to be split from, and a floating tab needs a main
  // tree that already holds one.
  if (where->surface == 0 && main_tabs < 2) return;
  if (where->surface != 0 && main_tabs == 0) return;
  const SplitDirection d = direction <= 3 ? static_cast<SplitDirection>(direction) : SplitDirection::Left;
  // Checked before removing, so a refused split changes nothing.
  DockTree probe = dock.surfaces[0].tree;
  if (!split_root(probe, d, 0.5f, {tab})) return;
  // The trial split worked on a copy, so the location found above still holds here.
  remove_tab_at(dock, *where);
  split_root(dock.surfaces[0].tree, d, 0.5f, {tab});
  normalise_docks(docks);
}

// The stored layout counts only when its version matches. It is remembered under the mode it was
// saved in, so a start in another mode can still return to it later.
void restore_docks_at_startup(Docks& docks, const DockSettings& stored, DockMode working) {
  const bool usable = stored.dock_layout_version == kDockLayoutVersion && stored.dock_layout.has_value();
  const DockMode stored_mode = dock_mode_from_name(stored.last_active_mode);
  if (usable && read_dock_layout(*stored.dock_layout))
    docks.memory[stored_mode] = {stored.dock_layout, stored.dock_layout_left};
  // When the modes match, the records are read straight into the docks; a side whose record is
  // missing or unreadable keeps what the caller passed in.
  if (usable && working == stored_mode) {
    if (auto right = read_dock_layout(*stored.dock_layout)) docks.main = std::move(*right);
    if (stored.dock_layout_left) {
      if (auto left = read_dock_layout(*stored.dock_layout_left)) docks.left = std::move(*left);
    }
    normalise_docks(docks);
    docks.mode = working;
    return;
  }
  load_dock_layout_for_mode(docks, working);
}

// Only the layout now shown is captured; layouts remembered for other modes are not part of the
// record. The version written here is the one the start-up check compares.
DockSettings capture_dock_settings(const Docks& docks) {
  DockSettings s;
  s.dock_layout = write_dock_layout(docks.main);
  s.dock_layout_left = left_dock_record(docks.left);
  s.dock_layout_version = kDockLayoutVersion;
  s.last_active_mode = std::string(dock_mode_name(docks.mode));
  return s;
}

// Vector mode lists the Panels menu's entries followed by the two brush panels; the other modes
// list tab values 0 to 8 in order.
std::vector<std::pair<PanelTab, bool>> panels_open_list(const Docks& docks) {
  std::vector<std::pair<PanelTab, bool>> out;
  if (docks.mode == DockMode::Vector) {
    for (PanelTab t : kPanelsMenuList) out.emplace_back(t, panel_tab_open(docks, t));
    out.emplace_back(PanelTab::Brush, panel_tab_open(docks, PanelTab::Brush));
    out.emplace_back(PanelTab::BrushCreate, panel_tab_open(docks, PanelTab::BrushCreate));
  } else {
    for (int i = 0; i <= 8; ++i) out.emplace_back(static_cast<PanelTab>(i), panel_tab_open(docks, static_cast<PanelTab>(i)));
  }
  return out;
}

}  // namespace quoril
