#include "app/panels/brush_creator_window.h"

#include "app/app.h"
#include "app/ui_access.h"
#include "ui/commands/app_action.h"
#include "ui/dock/dock_layouts.h"
#include "ui/dock/panel_tab.h"
#include "ui/main_ui.h"

#include <imgui.h>

#include <algorithm>

namespace quoril {

void show_brush_creator_window(AppCore& app) {
  MainUi* ui = ui_host_main_ui(app);
  if (ui == nullptr || ImGui::GetCurrentContext() == nullptr) {
    // No interface to place a window in: the tab opens in the dock.
    run_app_action(app, make_action<ActionTag::ShowPanel>(payload::U8x2{static_cast<std::uint8_t>(PanelTab::BrushCreate), 1}));
    return;
  }
  // Wherever the tab was, it now stands alone in the new window.
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const UiPoint size{std::min(0.9f * screen.x, 380.0f), std::min(0.85f * screen.y, 620.0f)};
  set_panel_open(ui->docks, PanelTab::BrushCreate, false);
  add_window(ui->docks.main, {PanelTab::BrushCreate}, {(screen.x - size.x) / 2.0f, (screen.y - size.y) / 2.0f}, size);
  gather_floating_windows(ui->docks.main, ui->docks.left);
  request_app_redraw(app);
}

}  // namespace quoril
