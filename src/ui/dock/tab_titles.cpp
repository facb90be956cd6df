/*
 * Decides for each leaf which tabs have room for icon and title and which show the icon alone,
 * using the leaf widths stored when the dock was drawn. title_for then looks up the chosen text
 * for a tab, and draw_leaf uses it when given a list.
 */
#include "ui/dock/tab_titles.h"

#include <cmath>

#include "common/utf8_encode.h"

namespace quoril {

std::vector<DockTabTitle> fit_dock_tab_titles(const DockState& dock, const DockTabStyle& style,
                                              const std::function<float(std::string_view)>& measure) {
  std::vector<DockTabTitle> out;
  for (const DockSurface& surface : dock.surfaces) {
    if (surface.kind == DockSurface::Kind::Empty) continue;
    for (const DockNode& node : surface.tree.nodes) {
      if (node.kind != DockNode::Kind::Leaf || node.leaf.tabs.empty()) continue;
      const DockLeaf& leaf = node.leaf;
      const float width = leaf.rect.width();
      // The negated comparison also rejects NaN. Tabs of a skipped leaf get no entry, so title_for
      // gives them the full label.
      if (!std::isfinite(width) || !(width > 0)) continue;
      const std::size_t n = leaf.tabs.size();
      // With width 300, margins 4 and 4, spacing 2 and three tabs, 300 - 8 - 24 - 4 - 1 leaves
      // 263.
      const float available = width - (style.inner_margin_left + style.inner_margin_right) - 24.0f -
                              static_cast<float>(n - 1) * style.tab_spacing - 1.0f;
      std::vector<std::string> full_text(n), icon_text(n);
      std::vector<float> full(n), compact(n);
      float all_full = 0;
      for (std::size_t k = 0; k < n; ++k) {
        full_text[k] = panel_full_label(leaf.tabs[k]);
        append_utf8(icon_text[k], panel_icon(leaf.tabs[k]));
        full[k] = measure(full_text[k]) + 16.0f;
        compact[k] = measure(icon_text[k]) + 16.0f;
        all_full += full[k];
      }
      const std::size_t active = std::min<std::size_t>(leaf.active, n - 1);
      float active_only = 0;
      for (std::size_t k = 0; k < n; ++k) active_only += k == active ? full[k] : compact[k];
      for (std::size_t k = 0; k < n; ++k) {
        // Three tabs of 100 in full and 32 as icons need 300, too much for 263. The active one in
        // full plus two icons needs 164 and fits, so only it keeps its title. With 150 available
        // all three become icons.
        const bool show_full = all_full <= available || (k == active && active_only <= available);
        out.push_back({leaf.tabs[k], show_full ? full_text[k] : icon_text[k], show_full});
      }
    }
  }
  return out;
}

std::string title_for(const std::vector<DockTabTitle>& titles, PanelTab tab) {
  for (const DockTabTitle& t : titles)
    if (t.tab == tab) return t.title;
  return panel_full_label(tab);
}

}  // namespace quoril
