#include "ui/commands/palette_routes.h"

namespace quoril {

void register_palette_routes(ActionRoutes& routes, PaletteRoutesHost& host) {
  using T = ActionTag;
  constexpr ActionOwner kOwner = ActionOwner::Shell;
  routes.add(kOwner, T::OpenCommandPalette, [&host](AppAction&&) {
    if (!host.modal_state_active()) open_palette(host.palette());
  });
  routes.add(kOwner, T::RunCommand, [&host](AppAction&& a) {
    if (const auto* id = a.get<std::string>()) run_command_by_id(host, command_specs(), *id);
  });
  routes.add(kOwner, T::ToggleCommandFavorite, [&host](AppAction&& a) {
    const auto* id = a.get<std::string>();
    if (id == nullptr) return;
    toggle_favorite(host.command_favorites(), *id);
    host.save_settings_or_notify();
  });
  routes.add(kOwner, T::OpenShortcuts, [&host](AppAction&&) { host.set_shortcuts_editor_open(true); });
  routes.add(kOwner, T::CloseShortcuts, [&host](AppAction&&) {
    host.set_shortcuts_editor_open(false);
    host.shortcut_capture().reset();
  });
  routes.add(kOwner, T::StartShortcutCapture, [&host](AppAction&& a) {
    if (const auto* id = a.get<CommandId>()) host.shortcut_capture() = *id;
  });
  routes.add(kOwner, T::ResetShortcuts, [&host](AppAction&&) {
    host.bindings() = default_shortcuts();
    host.shortcut_capture().reset();
    host.save_settings_or_notify();
  });
}

}  // namespace quoril
