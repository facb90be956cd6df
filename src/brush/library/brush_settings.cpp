/*
 * Stores brush edits that carry several values, restores the brush in use and runs the pen
 * pressure calibration. The edits clean each number and write straight into the preset they are
 * given; of the functions here, reset_brush_settings alone also marks the views stale. A
 * calibration session begins with start_pressure_calibration, gathers samples and proposed curves
 * in its own record, and reaches AppSettings only through apply_pressure_calibration.
 */
#include "brush/library/brush_settings.h"
#include "common/numeric.h"

#include "brush/builtin_brushes.h"
#include "settings/app_settings.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quoril {

namespace {


// NaN is tested first because std::clamp cannot order it; infinities land on 0 or 1.
float unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

Dynamics& dynamics_of(BrushPreset& brush, BrushDynamicsTarget target) {
  switch (target) {
    case BrushDynamicsTarget::Flow: return brush.flow_dynamics;
    case BrushDynamicsTarget::Roundness: return brush.roundness_dynamics;
    case BrushDynamicsTarget::Size: break;
  }
  return brush.size_dynamics;
}

}  // namespace

Dynamics clamp_brush_dynamics(Dynamics d) {
  if (auto* points = std::get_if<PressurePoints>(&d.curve)) {
    auto& p = points->points;
    // The list is cut before it is sorted, so the points dropped are the last ones given, not
    // those with the highest pressure.
    if (p.size() > kPressurePointsMax) p.resize(kPressurePointsMax);
    for (CurvePoint& c : p) c = {unit(c.x), unit(c.y)};
    // The coordinates are cleaned first, since a NaN would break the ordering the sort relies on.
    // Points of equal pressure keep the order they were given in.
    std::stable_sort(p.begin(), p.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });
  } else if (auto* gamma = std::get_if<PressureGamma>(&d.curve)) {
    gamma->exponent = std::isnan(gamma->exponent) ? 1.0f : std::clamp(gamma->exponent, kPressureGammaMin, kPressureGammaMax);
  }
  d.minimum = unit(d.minimum);
  d.speed = unit(d.speed);
  d.tilt = unit(d.tilt);
  d.jitter = unit(d.jitter);
  return d;
}

void set_brush_dynamics(BrushPreset& brush, const BrushDynamicsEdit& edit) {
  dynamics_of(brush, edit.target) = clamp_brush_dynamics(edit.dynamics);
}

float wrap_tip_angle(float radians) {
  if (!std::isfinite(radians)) return 0.0f;
  float r = std::fmod(radians, kTwoPi);
  // fmod keeps the sign of its input. -pi is lifted to pi, the closed end of the range, while 3 pi
  // / 2 is brought down to -pi / 2 by the next test.
  if (r < 0) r += kTwoPi;
  if (r > std::numbers::pi_v<float>) r -= kTwoPi;
  return r;
}

float wrap_texture_rotation(float radians) {
  if (!std::isfinite(radians)) return 0.0f;
  float r = std::fmod(radians, kTwoPi);
  if (r < 0) r += kTwoPi;
  // Adding 2 pi to a tiny negative remainder can round to 2 pi itself, which lies outside the
  // range, so it becomes 0.
  return r >= kTwoPi ? 0.0f : r;
}

void set_brush_tip_angle(BrushPreset& brush, const BrushTipAngle& a) {
  brush.angle = wrap_tip_angle(a.angle);
  brush.angle_jitter = unit(a.jitter);
  brush.angle_mode = static_cast<AngleMode>(std::min<std::uint8_t>(a.direction, 2));
}

void set_brush_color_jitter(BrushPreset& b, const BrushColorJitter& j) {
  b.dab_hue_jitter = unit(j.values[0]);
  b.dab_saturation_jitter = unit(j.values[1]);
  b.dab_value_jitter = unit(j.values[2]);
  b.stroke_hue_jitter = unit(j.values[3]);
  b.stroke_saturation_jitter = unit(j.values[4]);
  b.stroke_value_jitter = unit(j.values[5]);
}

BrushColorJitter brush_color_jitter(const BrushPreset& b) {
  return {{b.dab_hue_jitter, b.dab_saturation_jitter, b.dab_value_jitter, b.stroke_hue_jitter,
           b.stroke_saturation_jitter, b.stroke_value_jitter}};
}

void set_brush_color_mixing(BrushPreset& b, const BrushColorMixing& m) {
  b.paint_amount = unit(m.amount);
  b.paint_density = unit(m.density);
  b.color_stretch = unit(m.stretch);
  b.perceptual = m.mode != 0;
  // Signed, unlike the other factors, so unit() would lose the negative half.
  b.perceptual_strength = std::isnan(m.brightness) ? 0.0f : std::clamp(m.brightness, -1.0f, 1.0f);
}

BrushColorMixing brush_color_mixing(const BrushPreset& b) {
  return {b.paint_amount, b.paint_density, b.color_stretch, static_cast<std::uint8_t>(b.perceptual ? 1 : 0),
          b.perceptual_strength};
}

std::optional<BrushGrainSettings> brush_grain_settings(const BrushPreset& brush, std::uint8_t slot) {
  const SharedGrain& g = slot == 0 ? brush.grain : brush.dual_tip;
  if (slot > 1 || !g) return std::nullopt;
  return BrushGrainSettings{static_cast<std::uint8_t>(g->mode), slot, g->invert, g->scale, g->strength,
                            g->brightness, g->contrast};
}

void reset_brush_settings(BrushLibraryState& state, const std::vector<BrushPreset>& stored_user_brushes) {
  // The eraser is tested first, so it resets even while a draft exists.
  if (state.active_tool == kBrushToolEraser) {
    state.eraser_brush = default_eraser_brush();
    mark_brush_views_stale(state);
    return;
  }
  auto& presets = state.library.presets;
  if (state.brush_draft || presets.empty()) return;
  const std::size_t i = current_library_index(state);
  const std::string name = presets[i].name;
  const std::string folder = presets[i].category;
  std::optional<BrushPreset> chosen;
  if (i < state.library.builtin_count) {
    // The library becomes unsaved only if this built-in was marked as edited. The fresh brush is
    // then taken by index, so build_builtin_brushes must keep the order the presets have.
    if (state.library.edited_builtins.erase(name) > 0) state.library.unsaved = true;
    std::vector<BrushPreset> fresh = build_builtin_brushes();
    if (i < fresh.size()) chosen = std::move(fresh[i]);
  } else {
    const std::size_t j = i - state.library.builtin_count;
    // Tried by position, then by name. With 40 built-ins, preset 42 is user brush 2; if another
    // name stands there, the first stored brush with the right name is taken.
    if (j < stored_user_brushes.size() && stored_user_brushes[j].name == name) {
      chosen = clone_brush_preset(stored_user_brushes[j]);
    } else {
      const auto it = std::find_if(stored_user_brushes.begin(), stored_user_brushes.end(),
                                   [&](const BrushPreset& p) { return p.name == name; });
      if (it != stored_user_brushes.end()) chosen = clone_brush_preset(*it);
    }
  }
  if (!chosen) return;
  chosen->category = folder;
  presets[i] = std::move(*chosen);
  touch_brush_revision(state, presets[i]);
  mark_brush_views_stale(state);
}

// --- Pen pressure calibration -----------------------------------------------------------

PressureCurve pen_curve_for_device(const AppSettings& settings, const std::string& device) {
  std::optional<PressureCurve> stored;
  if (!device.empty()) {
    for (const DevicePressureProfile& p : settings.pen_pressure_profiles) {
      if (p.device == device) {
        stored = p.curve;
        break;
      }
    }
  }
  if (!stored) {
    if (settings.pen_pressure_curve) stored = *settings.pen_pressure_curve;
    else if (settings.pen_pressure_gamma) stored = PressureGamma{*settings.pen_pressure_gamma};
  }
  if (stored) {
    // Just the one source picked above is checked. If it is refused the answer is linear, without
    // trying the next source.
    if (auto usable = sanitize_pressure_curve(std::move(*stored))) return std::move(*usable);
  }
  return PressureGamma{1.0f};
}

PressureCalibration start_pressure_calibration(const AppSettings& settings, std::string device) {
  PressureCalibration session;
  session.samples.reserve(kCalibrationSampleCap);
  // Must come before the next line, which moves device away.
  session.curve = pen_curve_for_device(settings, device);
  session.device = std::move(device);
  return session;
}

bool add_calibration_sample(PressureCalibration& session, float pressure, const std::string& device,
                            const AppSettings& settings) {
  // Written as !(pressure > 0) so that NaN fails too. Testing before the device check keeps a zero
  // sample from another pen from emptying the list.
  if (!(pressure > 0.0f) || !std::isfinite(pressure)) return false;
  if (device != session.device) {
    session.samples.clear();
    session.device = device;
    session.curve = pen_curve_for_device(settings, device);
  }
  // Checked after the device change, so a list filled by one pen does not block the first sample
  // of another.
  if (session.samples.size() >= kCalibrationSampleCap) return false;
  session.samples.push_back(std::min(pressure, 1.0f));
  return true;
}

bool propose_calibration_curve(PressureCalibration& session, PressureCurve curve) {
  auto usable = sanitize_pressure_curve(std::move(curve));
  if (!usable) return false;
  session.curve = std::move(*usable);
  return true;
}

void apply_pressure_calibration(const PressureCalibration& session, AppSettings& settings) {
  // Without a device name the shared curve is set; pen_curve_for_device prefers it to the stored
  // gamma, which stays as it is.
  if (session.device.empty()) {
    settings.pen_pressure_curve = session.curve;
    return;
  }
  for (DevicePressureProfile& p : settings.pen_pressure_profiles) {
    if (p.device == session.device) {
      p.curve = session.curve;
      return;
    }
  }
  settings.pen_pressure_profiles.push_back({session.device, session.curve});
}

}  // namespace quoril
