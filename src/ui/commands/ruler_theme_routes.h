// The routes of the custom theme and ruler option actions: preview, keep, cancel or drop a
// custom theme, and the symmetry and perspective ruler options. Clearing the vanishing
// points is one undoable selection-state change; nothing else here saves or pushes undo
// except keeping a theme, which saves the settings.
#pragma once

#include <optional>

#include "settings/app_settings.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/handler_rules.h"

namespace quoril {

// The custom theme's side: its three actions need only these.
class CustomThemeHost {
 public:
  virtual ~CustomThemeHost() = default;
  // Installs the theme derived from a custom theme, or the preset of the current side.
  virtual void apply_custom_theme(const std::optional<CustomTheme>& theme) = 0;
  // The settings copy (`custom_theme`).
  virtual std::optional<CustomTheme> stored_custom_theme() const = 0;
  virtual void save_settings_or_notify() = 0;
};

class RulerThemeHost : public CustomThemeHost {
 public:
  virtual RulerOptions& ruler_options() = 0;
  virtual void commit_pending_selection_state() = 0;
  // A selection-state snapshot before a change, and its commit after: one undo entry when
  // the state differs, none when it is the same.
  virtual void snapshot_selection_state() = 0;
  virtual void commit_selection_state_undo() = 0;
};

// The payload of PreviewCustomTheme and SetCustomTheme.
using CustomThemePayload = std::optional<CustomTheme>;

// The custom theme's routes (PreviewCustomTheme, SetCustomTheme, RevertCustomTheme).
void register_custom_theme_routes(ActionRoutes& routes, CustomThemeHost& host);
// Those and the ruler options' routes.
void register_ruler_theme_routes(ActionRoutes& routes, RulerThemeHost& host);

}  // namespace quoril
