// The routes of the preference actions of the file and job handlers: switches stored in the
// settings, the export watermark, the interface scale and the UI language. Each stores the
// value (clamped, a non-finite number replaced) and saves as its action says.
#pragma once

#include "settings/app_settings.h"
#include "ui/commands/dispatcher.h"

namespace quoril {

class PreferenceHost {
 public:
  virtual ~PreferenceHost() = default;
  virtual AppSettings& settings() = 0;
  virtual void save_settings_or_notify() = 0;
  virtual void save_settings_quietly() = 0;
  virtual void request_redraw() = 0;
  // The watermark image chooser opens on the next frame.
  virtual void request_watermark_image_chooser() = 0;
  virtual void apply_interface_scale(float scale) = 0;
  // Fonts and dock tab titles follow the new language.
  virtual void refresh_language_dependent_ui() = 0;
};

void register_preference_routes(ActionRoutes& routes, PreferenceHost& host);

}  // namespace quoril
