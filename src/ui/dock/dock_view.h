// The dock's view: draws one dock state with the toolkit (tab bars, splitters that write
// their fractions, leaf bodies, floating windows kept on screen), and carries out what
// happens inside that dock: choosing a tab, dragging the splitters, and dropping a dragged
// tab onto one of its leaves (into the leaf, or beside it as a new split). A drag that ends
// anywhere else is left to the frame's drag rules, which know both docks.
#pragma once

#include <functional>
#include <vector>

#include "ui/dock/dock_layouts.h"
#include "ui/dock/tab_titles.h"
#include "ui/gui/palette.h"

namespace quoril {

class UiContext;

struct DockViewHost {
  // Draws the active tab's content inside the leaf's body (a child region of the toolkit).
  std::function<void(PanelTab, DockSide)> draw_body;
  // The program's entries at the top of a tab's context menu.
  std::function<void(PanelTab, DockSide)> tab_menu;
  // The dock's own entries: float the tab in a window, close it.
  std::function<void(PanelTab, DockSide, UiPoint)> eject_tab;
  std::function<void(PanelTab, DockSide)> close_tab;
};

struct DockViewInput {
  DockSide side = DockSide::Main;
  UiRect area;    // the dock panel's rectangle (points)
  UiRect screen;  // floating windows are kept inside it
  const std::vector<DockTabTitle>* titles = nullptr;
  UiPalette palette;
};

// Draws the dock and handles its own interactions; true when the dock's layout changed.
bool show_dock_area(UiContext& context, Docks& docks, const DockViewInput& in, const DockViewHost& host);

// The height of a leaf's tab bar.
inline constexpr float kDockTabBarHeight = 26.0f;
// How far beyond a leaf's edge a dragged tab still targets it.
inline constexpr float kDockDropReach = 36.0f;

// Where a tab dropped at a point goes relative to a leaf: into it, or a new split beside it.
enum class DropPlace : std::uint8_t { Into, Left, Right, Above, Below };
std::optional<DropPlace> drop_place(const UiRect& leaf, UiPoint p);

}  // namespace quoril
