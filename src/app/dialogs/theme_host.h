// The App's custom theme: the three theme actions (preview, keep, go back to the kept one)
// and the Customize Theme window's draft. A preview changes the theme in use; Cancel returns
// to the one last kept, which only a save of the settings changes.
#pragma once

#include <optional>

#include "settings/app_settings.h"
#include "ui/commands/ruler_theme_routes.h"

namespace quoril {

struct App;

struct AppThemeEditor final : CustomThemeHost {
  App* app = nullptr;
  std::optional<CustomTheme> saved;
  std::optional<CustomTheme> draft;  // while the window is open

  void apply_custom_theme(const std::optional<CustomTheme>& theme) override;
  std::optional<CustomTheme> stored_custom_theme() const override { return saved; }
  void save_settings_or_notify() override;
};

// Opens the window (again: the draft starts over) on the theme in use.
void open_theme_editor(AppThemeEditor& editor);

}  // namespace quoril
