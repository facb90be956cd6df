/*
 * Holds one table with the names and icon of each panel, and answers lookups from it in both
 * directions. The accessors go through info(), which uses the enum value as the row number, while
 * panel_from_stored_name searches the rows by name. panel_full_label joins icon and title into the
 * default tab text that dock_tab_title falls back on.
 */
#include "ui/dock/panel_tab.h"

#include "common/utf8_encode.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace {

struct PanelInfo {
  std::string_view stored;
  std::string_view title_key;
  std::string_view id;
  char32_t icon;
};

// Rows must stand in the order of PanelTab, since its numeric value picks the row: GStroke is 10
// and finds row 10. A new panel needs its row at the matching place and a higher kPanelTabCount;
// too few rows would compile and leave empty names at the end.
constexpr PanelInfo kPanels[kPanelTabCount] = {
    {"Layers", "panel.title.layers", "panel_layers", 0xE464},
    {"Brush", "panel.title.brush", "panel_brush", 0xE6F0},
    {"BrushSettings", "panel.title.brush_settings", "panel_brush_settings", 0xE228},
    {"BrushCreate", "panel.title.brush_create", "panel_brush_create", 0xE6B6},
    {"Color", "panel.title.color", "panel_color", 0xE6C8},
    {"Timelapse", "panel.title.timelapse", "panel_timelapse", 0xE3EE},
    {"Reference", "panel.title.reference", "panel_reference", 0xE2CA},
    {"Navigator", "panel.title.navigator", "panel_navigator", 0xE1C8},
    {"Stats", "panel.title.stats", "panel_stats", 0xE150},
    {"GProperties", "panel.title.gproperties", "panel_gproperties", 0xE434},
    {"GStroke", "panel.title.gstroke", "panel_gstroke", 0xE3AC},
    {"GAppearance", "panel.title.gappearance", "panel_gappearance", 0xE466},
    {"GAlign", "panel.title.galign", "panel_galign", 0xE50E},
    {"GTypography", "panel.title.gtypography", "panel_gtypography", 0xE48A},
    {"GSymbols", "panel.title.gsymbols", "panel_gsymbols", 0xE1EC},
    {"GPathfinder", "panel.title.gpathfinder", "panel_gpathfinder", 0xE87E},
    {"GTools", "panel.title.gtools", "panel_gtools", 0xECA0},
    {"GArtboards", "panel.title.gartboards", "panel_gartboards", 0xE626},
    {"GAdvanced", "panel.title.gadvanced", "panel_gadvanced", 0xE6A2},
    {"GSwatches", "panel.title.gswatches", "panel_gswatches", 0xE5B8},
    {"GGradient", "panel.title.ggradient", "panel_ggradient", 0xEB42},
    {"GLayers", "panel.title.glayers", "panel_glayers", 0xE67C},
};

// The remainder keeps an out-of-range value inside the table: 25 reads row 3, BrushCreate.
const PanelInfo& info(PanelTab t) { return kPanels[static_cast<int>(t) % kPanelTabCount]; }

}  // namespace

// The order is the list's own and independent of the enum. Brush and BrushCreate are the two
// panels left out.
const std::array<PanelTab, 20> kPanelsMenuList = {
    PanelTab::GProperties, PanelTab::GStroke,   PanelTab::GAppearance, PanelTab::GAlign,    PanelTab::GTypography,
    PanelTab::GSymbols,    PanelTab::GPathfinder, PanelTab::GTools,    PanelTab::GArtboards, PanelTab::GAdvanced,
    PanelTab::GLayers,     PanelTab::Layers,    PanelTab::Color,       PanelTab::GSwatches, PanelTab::GGradient,
    PanelTab::Reference,   PanelTab::Navigator, PanelTab::Stats,       PanelTab::Timelapse, PanelTab::BrushSettings,
};

std::string_view panel_stored_name(PanelTab t) { return info(t).stored; }
std::string_view panel_title(PanelTab t) { return tr(info(t).title_key); }
std::string_view panel_id(PanelTab t) { return info(t).id; }
char32_t panel_icon(PanelTab t) { return info(t).icon; }

// The match is exact, including case, so "layers" finds nothing while "Layers" does. An unknown
// name gives nullopt rather than a default panel.
std::optional<PanelTab> panel_from_stored_name(std::string_view name) {
  for (int i = 0; i < kPanelTabCount; ++i)
    if (kPanels[i].stored == name) return static_cast<PanelTab>(i);
  return std::nullopt;
}

std::string panel_full_label(PanelTab t) {
  std::string s;
  append_utf8(s, panel_icon(t));
  s += "  ";
  s += panel_title(t);
  return s;
}

// The first entry for the tab wins, and its title is returned even if it is empty.
std::string dock_tab_title(const std::vector<std::pair<PanelTab, std::string>>& titles, PanelTab tab) {
  for (const auto& [t, title] : titles)
    if (t == tab) return title;
  return panel_full_label(tab);
}

}  // namespace quoril
