#include "app/frame/settings_capture.h"

#include <fmt/format.h>

#include <cmath>

#include "app/app.h"
#include "app/commands/app_commands.h"
#include "app/live_document.h"
#include "app/panels/workspace_host.h"
#include "app/frame/reference_window.h"
#include "app/tools/tool_host.h"
#include "app/tools/text_tool_host.h"
#include "common/pressure_curve.h"
#include "settings/settings.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

std::uint32_t logical_window_extent(std::uint32_t pixels, double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
  const double points = std::round(static_cast<double>(pixels) / scale);
  if (!(points > 0)) return 0;
  if (points >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(points);
}

namespace {

// The shared pressure response goes back sanitised, into the live state too: points as the
// curve, anything else as a gamma; an unusable response is the straight gamma 1.
void capture_pen_pressure(AppSettings& s) {
  PressureCurve live = s.pen_pressure_curve ? *s.pen_pressure_curve : PressureGamma{s.pen_pressure_gamma.value_or(1.0f)};
  PressureCurve usable = sanitize_pressure_curve(std::move(live)).value_or(PressureGamma{1.0f});
  if (std::holds_alternative<PressurePoints>(usable)) {
    s.pen_pressure_curve = std::move(usable);
    s.pen_pressure_gamma.reset();
  } else {
    s.pen_pressure_gamma = std::get<PressureGamma>(usable).exponent;
    s.pen_pressure_curve.reset();
  }
}

}  // namespace

std::optional<std::string> capture_settings_from_app(App& app) {
  if (!app.settings_ready) return std::nullopt;
  capture_ui_host_settings(app);
  capture_tool_host_settings(app);
  capture_text_tool_settings(app);
  capture_shortcut_settings(app);
  capture_workspace_settings(app);
  capture_reference_window_geometry(app);
  AppSettings& s = app.settings;
  if (app.main_window) {
    const PixelSize size = window_inner_size(app.main_window);
    const double scale = window_scale_factor(app.main_window);
    s.window_width = logical_window_extent(size.width, scale);
    s.window_height = logical_window_extent(size.height, scale);
    s.window_size_is_logical = true;
  }
  // The interface's capture above stores the working mode with its dock layout.
  if (!app.ui) s.last_active_mode = "illustration";
  s.last_color = app.main_color;
  capture_pen_pressure(s);
  auto saved = save_settings(s);
  if (!saved) return saved.error();
  if (*saved) show_notice(app, tr_error_text((*saved)->title), tr_error_text((*saved)->body));
  return std::nullopt;
}

void show_settings_recovery_notice(AppCore& app) {
  if (auto recovery = settings_recovery_notice(app.settings.recovery_state))
    show_notice(app, std::string(tr("notice.settings_recovery.title")), tr_error_text(*recovery));
}

void capture_settings_or_notify(App& app) {
  const auto failure = capture_settings_from_app(app);
  if (!failure) return;
  const auto explanation = settings_recovery_notice(app.settings.recovery_state);
  if (!explanation) return;
  show_notice(app, std::string(tr("notice.settings_recovery_not_saved.title")), fmt::format("{}\n\n{}", tr_error_text(*failure), tr_error_text(*explanation)));
}

}  // namespace quoril
