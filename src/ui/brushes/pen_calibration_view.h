// The pen pressure calibration window: the live pressure and the samples gathered while the
// user scribbles, the fit of those samples, the draft response curve in the wide curve
// editor, and Apply, Cancel and Reset to Linear. Every change is an action; the session
// itself belongs to the brush settings handler.
#pragma once

#include "brush/pen_measures.h"
#include "common/pressure_curve.h"
#include "ui/commands/app_action.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quoril {

class UiContext;

// What the window shows, built afresh every frame from the session and the settings.
struct PenCalibrationView {
  PressureCurve draft = PressureGamma{1.0f};
  PressureCurve applied = PressureGamma{1.0f};  // the response now in effect for the device
  std::string device_name;                      // empty: the shared response
  std::optional<PressureFit> fit;               // none below 50 samples
  std::size_t sample_count = 0;
  float live_pressure = 0.0f;  // the last sample, 0 when there is none
};

// "Activation {}%   Typical {}%   Full output {}%" of a fit.
std::string calibration_fit_text(const PressureFit& fit);
// The draft's activation and full-output thresholds in percent: a point curve's first and
// last x, a gamma curve 0 and 100.
std::string calibration_threshold_text(const PressureCurve& draft);
// "linear", "gamma 1.50" or "3 point curve".
std::string calibration_curve_text(const PressureCurve& curve);

void pen_calibration_window(UiContext* context, const PenCalibrationView& view, std::vector<AppAction>& actions);

}  // namespace quoril
