// The brush settings edits that carry more than one value (pen response records, tip angle,
// colour jitter and mixing, random flips, tip orientation, grain settings), resetting a brush
// to its stored or built-in state, and the pen pressure calibration session. Each edit clamps
// what it stores, so a handler can take any values an action carries. Single values go
// through set_brush_param (brush_params.h).
#pragma once

#include "brush/library/brush_library_state.h"
#include "common/pressure_curve.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quoril {

struct AppSettings;

// Which pen response a dynamics edit replaces.
enum class BrushDynamicsTarget : std::uint8_t { Size = 0, Flow = 1, Roundness = 2 };

struct BrushDynamicsEdit {
  BrushDynamicsTarget target = BrushDynamicsTarget::Size;
  Dynamics dynamics;
};

struct BrushColorJitter {
  // Per-stamp hue, saturation, brightness, then per-stroke hue, saturation, brightness.
  std::array<float, 6> values{};
};

struct BrushColorMixing {
  float amount = 0, density = 0, stretch = 0;
  std::uint8_t mode = 0;  // 0 Standard, 1 Perceptual
  float brightness = 0;
};

struct BrushTipAngle {
  float angle = 0;  // radians
  float jitter = 0;
  std::uint8_t direction = 0;  // 0 Stroke, 1 Pen tilt, 2 Fixed
};

struct BrushGrainSettings {
  std::uint8_t mode = 0;  // 0 Multiply, 1 Subtract, 2 Height
  std::uint8_t slot = 0;  // 0 paper texture, 1 dual tip
  bool invert = false;
  float scale = 1, depth = 1, brightness = 0, contrast = 0;
};

// A pen response as stored: at most the first 8 points, each coordinate in 0..1, sorted by
// pressure; a gamma in 0.25..4; the four factors in 0..1.
Dynamics clamp_brush_dynamics(Dynamics dynamics);
void set_brush_dynamics(BrushPreset& brush, const BrushDynamicsEdit& edit);

// Into (-pi, pi]; a non-finite angle is 0.
float wrap_tip_angle(float radians);
// Into [0, 2 pi).
float wrap_texture_rotation(float radians);

void set_brush_tip_angle(BrushPreset& brush, const BrushTipAngle& angle);
void set_brush_color_jitter(BrushPreset& brush, const BrushColorJitter& jitter);
void set_brush_color_mixing(BrushPreset& brush, const BrushColorMixing& mixing);
BrushColorJitter brush_color_jitter(const BrushPreset& brush);
BrushColorMixing brush_color_mixing(const BrushPreset& brush);

// The grain slot's settings as the editor shows them; none for an empty slot.
std::optional<BrushGrainSettings> brush_grain_settings(const BrushPreset& brush, std::uint8_t slot);

// Restores the brush in use: the eraser to its default, a built-in to its shipped values,
// a user brush to its copy in `stored_user_brushes` (the library file's user brushes, read
// again by the caller). Each keeps its folder. Nothing changes while a draft exists, for a
// user brush with no stored copy, or an empty library. Never writes the library file.
void reset_brush_settings(BrushLibraryState& state, const std::vector<BrushPreset>& stored_user_brushes);

// --- Pen pressure calibration -----------------------------------------------------------

inline constexpr std::size_t kCalibrationSampleCap = 4000;

struct PressureCalibration {
  std::vector<float> samples;
  PressureCurve curve = PressureGamma{1.0f};
  std::string device;  // empty: no named device
};

// The pressure response in effect for a pen: the profile stored under its name, else the
// shared curve (the stored curve, else the stored gamma); linear when none is usable.
PressureCurve pen_curve_for_device(const AppSettings& settings, const std::string& device);

// A session starting from the device's response (pen_curve_for_device).
PressureCalibration start_pressure_calibration(const AppSettings& settings, std::string device);
// A pointer sample's pressure: kept when positive and finite (capped at 1) until the cap. A
// sample from another device first empties the list and reloads the proposed curve from
// that device's response. True when the sample was kept.
bool add_calibration_sample(PressureCalibration& session, float pressure, const std::string& device,
                            const AppSettings& settings);
// A usable curve replaces the proposed one; an unusable one is ignored. True when taken.
bool propose_calibration_curve(PressureCalibration& session, PressureCurve curve);
// Stores the proposed curve: under the device's name (appended when new), else globally.
void apply_pressure_calibration(const PressureCalibration& session, AppSettings& settings);

}  // namespace quoril
