// The pen pressure calibration window: the proposed response curve in the wide curve editor,
// the number of pressure samples gathered so far, and Reset, Apply and Cancel. Every change
// is an action; the session itself belongs to the brush settings handler.
#pragma once

#include "brush/library/brush_settings.h"
#include "ui/commands/app_action.h"

#include <string>
#include <vector>

namespace quoril {

class UiContext;

// "{} pressure samples" line shown under the curve.
std::string calibration_samples_text(const PressureCalibration& session);

void pen_calibration_window(UiContext* context, const PressureCalibration& session, std::vector<AppAction>& actions);

}  // namespace quoril
