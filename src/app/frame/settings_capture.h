// Bringing the preferences up to date with the live App and saving them: at quit, at the
// first resume and after the commands that change what the preferences hold. A session in
// settings recovery writes only its private recovery copy (the settings area decides).
#pragma once

#include "app/app_parts.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quoril {

struct App;

// Captures the live values into App::settings and saves them; the failure text, if any. A
// save that left a warning (a previous version left behind) shows it as a notice.
// Before the App is ready (settings_ready clear) nothing changes and nothing is saved.
std::optional<std::string> capture_settings_from_app(App& app);
// The same, with the "Settings recovery could not be saved" notice on a failure in a
// recovery session.
void capture_settings_or_notify(App& app);
// The "Settings recovery" notice of a session whose stored preferences were unusable.
void show_settings_recovery_notice(AppCore& app);
// A window size in physical pixels as logical points: pixels / scale rounded half away from
// zero, clamped to 0..4294967295.
std::uint32_t logical_window_extent(std::uint32_t pixels, double scale);

}  // namespace quoril
