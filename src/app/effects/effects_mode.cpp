#include "app/effects/effects_mode.h"

#include "app/ui_access.h"
#include "ui/main_ui.h"

namespace quoril {

std::uint8_t app_workspace_code(AppCore& app) {
  const MainUi* ui = ui_host_main_ui(app);
  return ui ? static_cast<std::uint8_t>(ui->docks.mode) : 0;
}

}  // namespace quoril
