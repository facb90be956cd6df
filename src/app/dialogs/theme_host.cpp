/*
 * Applies a custom theme to the interface and the settings together, and copies it to saved only
 * when the settings are saved.
 */
#include "app/dialogs/theme_host.h"

#include "app/app.h"
#include "ui/dialogs/theme_editor.h"
#include "ui/gui/theme.h"
#include "ui/main_ui.h"

namespace quoril {

void AppThemeEditor::apply_custom_theme(const std::optional<CustomTheme>& theme) {
  MainUi* ui = ui_host_main_ui(*app);
  // Without an interface the settings stay untouched too.
  if (!ui) return;
  std::optional<CustomThemeColors> colors;
  if (theme) colors = CustomThemeColors{theme->base, theme->accent, theme->text, theme->icon};
  // Qualified because the member of the same name hides the free function.
  quoril::apply_custom_theme(ui->theme, ui->ui, colors);
  app->settings.custom_theme = theme;
  request_app_redraw(*app);
}

void AppThemeEditor::save_settings_or_notify() {
  quoril::save_settings_or_notify(*app);
  saved = app->settings.custom_theme;
}

void open_theme_editor(AppThemeEditor& editor) {
  MainUi* ui = editor.app ? ui_host_main_ui(*editor.app) : nullptr;
  if (!ui) return;
  editor.draft = theme_editor_draft(ui->theme.palette, ui->theme.custom);
  request_app_redraw(*editor.app);
}

}  // namespace quoril
