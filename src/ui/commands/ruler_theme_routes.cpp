/*
 * Binds the theme and ruler action tags to lambdas that unpack the payload and act on a host. The
 * two helpers turn a missing payload into a default value, so a handler still runs without one.
 * The lambdas hold the host by reference, so it must outlive the routes.
 */
#include "ui/commands/ruler_theme_routes.h"

namespace quoril {

namespace {

// Empty in three cases: no record payload, a record holding something else, or a record whose
// theme is itself empty. The host then installs the preset.
std::optional<CustomTheme> theme_of(const AppAction& a) {
  const RecordPayload* record = a.get<RecordPayload>();
  if (record == nullptr) return std::nullopt;
  const CustomThemePayload* theme = record->get<CustomThemePayload>();
  return theme != nullptr ? *theme : std::nullopt;
}

// When the action holds no T the result is T{}, so value_of<std::uint8_t> gives 0.
template <class T>
T value_of(const AppAction& a) {
  const T* v = a.get<T>();
  return v != nullptr ? *v : T{};
}

}  // namespace

void register_custom_theme_routes(ActionRoutes& routes, CustomThemeHost& host) {
  using T = ActionTag;
  constexpr ActionOwner kOwner = ActionOwner::RulerTheme;
  routes.add(kOwner, T::PreviewCustomTheme, [&host](AppAction&& a) { host.apply_custom_theme(theme_of(a)); });
  routes.add(kOwner, T::SetCustomTheme, [&host](AppAction&& a) {
    host.apply_custom_theme(theme_of(a));
    host.save_settings_or_notify();
  });
  routes.add(kOwner, T::RevertCustomTheme,
             [&host](AppAction&&) { host.apply_custom_theme(host.stored_custom_theme()); });
}

void register_ruler_theme_routes(ActionRoutes& routes, RulerThemeHost& host) {
  using T = ActionTag;
  constexpr ActionOwner kOwner = ActionOwner::RulerTheme;
  register_custom_theme_routes(routes, host);
  routes.add(kOwner, T::SetSymmetryMode, [&host](AppAction&& a) {
    set_symmetry_mode(host.ruler_options(), value_of<std::uint8_t>(a));
  });
  routes.add(kOwner, T::SetPerspectiveKind, [&host](AppAction&& a) {
    set_perspective_kind(host.ruler_options(), value_of<std::uint8_t>(a));
  });
  routes.add(kOwner, T::ArmVanishingPoint, [&host](AppAction&& a) {
    arm_vanishing_point(host.ruler_options(), value_of<std::uint64_t>(a));
  });
  routes.add(kOwner, T::ToggleSnapToPerspective, [&host](AppAction&&) {
    host.ruler_options().snap_to_perspective = !host.ruler_options().snap_to_perspective;
  });
  routes.add(kOwner, T::ClearVanishingPoints, [&host](AppAction&&) {
    // A change still pending is committed first so that it does not fall into this undo entry. The
    // snapshot must precede the clearing, or the commit would find no difference and push nothing.
    host.commit_pending_selection_state();
    host.snapshot_selection_state();
    clear_vanishing_points(host.ruler_options());
    host.commit_selection_state_undo();
  });
}

}  // namespace quoril
