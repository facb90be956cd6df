// The panel vocabulary: every panel of the docks is one PanelTab value with a stored name
// (layout records), an English title, a panel id (saved workspaces) and an icon glyph.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quoril {

enum class PanelTab : std::uint8_t {
  Layers = 0,
  Brush,
  BrushSettings,
  BrushCreate,
  Color,
  Timelapse,
  Reference,
  Navigator,
  Stats,
  GProperties,
  GStroke,
  GAppearance,
  GAlign,
  GTypography,
  GSymbols,
  GPathfinder,
  GTools,
  GArtboards,
  GAdvanced,
  GSwatches,
  GGradient,
  GLayers,
};

inline constexpr int kPanelTabCount = 22;

std::string_view panel_stored_name(PanelTab tab);
std::optional<PanelTab> panel_from_stored_name(std::string_view name);
// The title panels show, fixed English.
std::string_view panel_title(PanelTab tab);
std::string_view panel_id(PanelTab tab);
char32_t panel_icon(PanelTab tab);
// "{icon}  {title}".
std::string panel_full_label(PanelTab tab);

// The title the tab viewer's list holds for the tab, else the default "{icon}  {title}".
std::string dock_tab_title(const std::vector<std::pair<PanelTab, std::string>>& titles, PanelTab tab);

// The fixed list of the Panels menu (twenty panels).
extern const std::array<PanelTab, 20> kPanelsMenuList;

}  // namespace quoril
