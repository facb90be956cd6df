// The view controls at the right of the status bar: zoom out, a zoom slider in percent, zoom
// in, "Fit" and "100%", then a rotation slider in degrees with the turn-by-15 and straighten
// buttons. Every control queues an action; the caller chooses which optional controls fit.
#pragma once

#include <string>
#include <vector>

#include "ui/commands/app_action.h"

namespace quoril {

class UiContext;

struct ZoomControlsOptions {
  float slider_width = 56;  // the track of each slider
  bool rotation = true;     // the separator, the rotation slider and its buttons
  bool fit = true;
  bool actual = true;
  bool rotate_step = true;   // only inside the rotation group
  bool rotate_reset = true;  // only inside the rotation group
};

struct ZoomControlsInput {
  float zoom = 1;      // 1 is one canvas pixel per screen pixel
  float rotation = 0;  // radians
  std::string fit_chord, actual_chord;  // shortcut labels for the hover texts
};

// The zoom slider's whole percent: zoom × 100 rounded half away from zero.
float zoom_shown_percent(float zoom);
// The rotation slider's whole degrees, brought into −180..180 first.
float rotation_shown_degrees(float radians);

// `actions` null draws for measuring only (nothing is queued).
void zoom_controls(UiContext& context, const ZoomControlsInput& in, const ZoomControlsOptions& options,
                   std::vector<AppAction>* actions);

}  // namespace quoril
