// The brush in use as the canvas asks for it while it paints: whether a pressure calibration
// holds the pen, the pen's pressure routed through the calibration and the device's curve, the
// current preset and a stroke's snapshot of it. The brush panels' host answers; the panels
// call down into the canvas (a brush change settles the paint under way), so the canvas
// reaches them only through this table, which the App holds.
#pragma once

#include <cstdint>
#include <optional>

namespace quoril {

struct App;
struct BrushPreset;

struct CanvasBrush {
  bool (*pressure_calibration_open)(const App& app) = nullptr;
  // The pressure to paint with, or none while a calibration takes the sample.
  std::optional<float> (*route_pen_pressure)(App& app, float pressure, std::uint16_t device) = nullptr;
  const BrushPreset& (*current_preset)(App& app) = nullptr;
  // The brush a stroke paints with at window scale `screen_scale`.
  BrushPreset (*stroke_brush)(App& app, float screen_scale) = nullptr;
};

}  // namespace quoril
