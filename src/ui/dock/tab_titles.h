// Fitting the tab titles of each leaf to its width: every tab with icon and title when all
// fit, else only the active tab with its title and the others as icons, else icons only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dock/dock_state.h"

namespace quoril {

struct DockTabStyle {
  std::int8_t inner_margin_left = 4;
  std::int8_t inner_margin_right = 4;
  float tab_spacing = 0;
};

struct DockTabTitle {
  PanelTab tab = PanelTab::Layers;
  std::string title;
  bool full = false;
  bool operator==(const DockTabTitle&) const = default;
};

// One list per dock, in surface, node and tab order; leaves that were never laid out give
// no titles. `measure` is the width of a text in the tab title font.
std::vector<DockTabTitle> fit_dock_tab_titles(const DockState& dock, const DockTabStyle& style,
                                              const std::function<float(std::string_view)>& measure);

// The title the list gives a tab (the default full label when the list has none).
std::string title_for(const std::vector<DockTabTitle>& titles, PanelTab tab);

}  // namespace quoril
