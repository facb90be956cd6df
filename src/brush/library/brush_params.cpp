/*
 * Reads and writes one brush value at a time by its id, carrying flags, choices and counts as
 * floats. A write passes two switches in set_brush_param: the first settles non-finite numbers and
 * wraps the two angles, then the value is clamped to brush_param_range, and the second hands it to
 * its field. Values are compared before they are written, so the returned bool tells whether the
 * preset really changed. A new parameter needs a case for reading and one for writing, and a range
 * of its own unless 0 to 1 fits.
 */
#include "brush/library/brush_params.h"

#include "brush/library/brush_settings.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quoril {

namespace {

// A curve of another kind, such as a list of points, has no exponent and reads as 1. The result
// therefore does not tell which kind is stored; store_gamma checks that itself.
float gamma_of(const Dynamics& d) {
  if (const auto* g = std::get_if<PressureGamma>(&d.curve)) return g->exponent;
  return 1.0f;
}

}  // namespace

// set_brush_param clamps to these limits, except for Angle and TextureRotation, which it wraps and
// stores before it asks for a range.
BrushParamRange brush_param_range(BrushParam param) {
  switch (param) {
    case BrushParam::Size: return {1, 2000};
    case BrushParam::Spacing: return {0.001f, 4};
    case BrushParam::Angle: return {-std::numbers::pi_v<float>, std::numbers::pi_v<float>};
    case BrushParam::SizePressureGamma:
    case BrushParam::FlowPressureGamma: return {kPressureGammaMin, kPressureGammaMax};
    case BrushParam::Roundness: return {0.05f, 1};
    case BrushParam::ScatterCount: return {1, 16};
    case BrushParam::ScatterSize: return {0.05f, 1};
    case BrushParam::GrainScale:
    case BrushParam::DualScale: return {0.05f, 16};
    case BrushParam::TaperIn:
    case BrushParam::TaperOut: return {0, 200};
    case BrushParam::StabilizerDelay: return {0, 64};
    case BrushParam::EdgeSoftness: return {0, 1.5f};
    case BrushParam::Stabilization: return {0, 0.95f};
    case BrushParam::AutoSpacingCoefficient: return {0.25f, 2};
    case BrushParam::TextureRotation: return {0, 2 * std::numbers::pi_v<float>};
    case BrushParam::TipSetOrder: return {0, 1};
    case BrushParam::BlendMode: return {0, 30};
    case BrushParam::SmoothingSpeedMode: return {0, 2};
    case BrushParam::AngleDirection: return {0, 2};
    default: return {0, 1};
  }
}

// The floats match what set_brush_param takes: 1 or 0 for a flag, the enum's number for a choice.
// Writing a value back can still have an effect: a point curve reads as gamma 1, and storing that
// 1 replaces the points.
std::optional<float> brush_param(const BrushPreset& p, BrushParam param) {
  switch (param) {
    case BrushParam::Size: return p.size;
    case BrushParam::Opacity: return p.opacity;
    case BrushParam::Flow: return p.flow;
    case BrushParam::Hardness: return p.hardness;
    case BrushParam::Spacing: return p.spacing;
    case BrushParam::Roundness: return p.roundness;
    case BrushParam::Angle: return p.angle;
    case BrushParam::AngleJitter: return p.angle_jitter;
    case BrushParam::SizePressureMin: return p.size_dynamics.minimum;
    case BrushParam::SizePressureGamma: return gamma_of(p.size_dynamics);
    case BrushParam::FlowPressureMin: return p.flow_dynamics.minimum;
    case BrushParam::FlowPressureGamma: return gamma_of(p.flow_dynamics);
    case BrushParam::HueJitter: return p.dab_hue_jitter;
    case BrushParam::SaturationJitter: return p.dab_saturation_jitter;
    case BrushParam::ValueJitter: return p.dab_value_jitter;
    case BrushParam::StrokeHueJitter: return p.stroke_hue_jitter;
    case BrushParam::Scatter: return p.scatter;
    case BrushParam::ScatterCount: return static_cast<float>(p.scatter_count);
    case BrushParam::ScatterSize: return p.scatter_size;
    // An empty slot gives nothing rather than a default, so a missing grain can be told from one
    // at scale 1.
    case BrushParam::GrainScale: return p.grain ? std::optional(p.grain->scale) : std::nullopt;
    case BrushParam::GrainStrength: return p.grain ? std::optional(p.grain->strength) : std::nullopt;
    case BrushParam::DualScale: return p.dual_tip ? std::optional(p.dual_tip->scale) : std::nullopt;
    case BrushParam::DualStrength: return p.dual_tip ? std::optional(p.dual_tip->strength) : std::nullopt;
    case BrushParam::TaperIn: return p.taper_in;
    case BrushParam::TaperOut: return p.taper_out;
    case BrushParam::EdgeSoftness: return p.edge_softness;
    case BrushParam::Stabilization: return p.stabilization;
    case BrushParam::EndSmoothing: return p.end_smoothing;
    case BrushParam::StabilizerDelay: return p.stabilizer_delay;
    case BrushParam::SizeOnScreen: return p.size_on_screen ? 1.0f : 0.0f;
    case BrushParam::TailAggressiveness: return p.tail_aggressiveness;
    case BrushParam::AutoSpacing: return p.auto_spacing ? 1.0f : 0.0f;
    case BrushParam::AutoSpacingCoefficient: return p.auto_spacing_coefficient;
    case BrushParam::ScatterClustering: return p.scatter_shape;
    case BrushParam::TextureRotation: return p.grain_rotation;
    case BrushParam::DarkenOverlap: return p.darken_overlap ? 1.0f : 0.0f;
    case BrushParam::TipSetOrder: return p.cycle_tips ? 1.0f : 0.0f;
    case BrushParam::Ribbon: return p.ribbon ? 1.0f : 0.0f;
    case BrushParam::Tooth: return p.tooth_amount;
    case BrushParam::SmudgeMode: return p.smudge ? 1.0f : 0.0f;
    case BrushParam::BlendMode: return static_cast<float>(p.blend_mode);
    case BrushParam::SmoothingSpeedMode: return static_cast<float>(p.stabilizer_speed_mode);
    case BrushParam::PostCorrectionFit: return p.smooth_outline ? 1.0f : 0.0f;
    case BrushParam::PostCorrectBySpeed: return p.speed_adaptive_smoothing ? 1.0f : 0.0f;
    case BrushParam::AngleDirection: return static_cast<float>(p.angle_mode);
    case BrushParam::Count: break;
  }
  return std::nullopt;
}

namespace {

// The comparison is exact: setting the same value again reports no change, while the smallest
// difference counts as one.
bool store(float& slot, float v) {
  if (slot == v) return false;
  slot = v;
  return true;
}

// Grains are shared read-only: a change makes a new one.
bool store_grain(SharedGrain& grain, float v, bool scale) {
  if (!grain) return false;
  // Compared before copying, so setting the same value again keeps the shared grain and allocates
  // nothing.
  if ((scale ? grain->scale : grain->strength) == v) return false;
  // Other presets may hold the same grain, and writing through the pointer would change them too.
  // The changed copy goes into this slot alone; other holders keep the old grain.
  auto copy = std::make_shared<GrainTexture>(*grain);
  (scale ? copy->scale : copy->strength) = v;
  grain = std::move(copy);
  return true;
}

// The split is at 0.5, inclusive: 0.5 turns the flag on, 0.49 turns it off.
bool store_flag(bool& slot, float v) {
  const bool on = v >= 0.5f;
  if (slot == on) return false;
  slot = on;
  return true;
}

// Rounds to the nearest number, halves away from zero: 1.5 becomes choice 2. The cast checks no
// range, so v must already be clamped to the choices that exist.
template <class T>
bool store_choice(T& slot, float v) {
  const auto c = static_cast<T>(std::lround(v));
  if (slot == c) return false;
  slot = c;
  return true;
}

// The kind of curve is checked as well as the exponent. A point curve reads as gamma 1, so without
// that check setting 1 would pass for no change and the points would stay in effect. Storing a
// gamma discards the points.
bool store_gamma(Dynamics& d, float v) {
  if (gamma_of(d) == v && std::holds_alternative<PressureGamma>(d.curve)) return false;
  d.curve = PressureGamma{v};
  return true;
}

}  // namespace

bool set_brush_param(BrushPreset& p, BrushParam param, float value) {
  if (param >= BrushParam::Count) return false;
  // These take a fallback for a value that is not a finite number; the rest keep theirs.
  const bool finite = std::isfinite(value);
  // Runs before the clamp because std::clamp needs a value that is not NaN. An infinity passes the
  // default case and lands on an end of the range, so +infinity gives Size 2000; for
  // StabilizerDelay it becomes 0, not 64.
  switch (param) {
    case BrushParam::StabilizerDelay:
    case BrushParam::TailAggressiveness:
      if (!finite) value = 0.0f;
      break;
    case BrushParam::AutoSpacingCoefficient:
      if (!finite) value = 1.0f;
      break;
    // Wrapped, not clamped: 3 pi / 2 is stored as -pi / 2, where a clamp would give pi. A
    // non-finite angle becomes 0.
    case BrushParam::Angle: return store(p.angle, wrap_tip_angle(value));
    case BrushParam::TextureRotation: return store(p.grain_rotation, wrap_texture_rotation(value));
    default:
      if (std::isnan(value)) return false;
      break;
  }
  const BrushParamRange r = brush_param_range(param);
  const float v = std::clamp(value, r.min, r.max);
  switch (param) {
    case BrushParam::Size: return store(p.size, v);
    case BrushParam::Opacity: return store(p.opacity, v);
    case BrushParam::Flow: return store(p.flow, v);
    case BrushParam::Hardness: return store(p.hardness, v);
    case BrushParam::Spacing: return store(p.spacing, v);
    case BrushParam::Roundness: return store(p.roundness, v);
    case BrushParam::AngleJitter: return store(p.angle_jitter, v);
    case BrushParam::SizePressureMin: return store(p.size_dynamics.minimum, v);
    case BrushParam::SizePressureGamma: return store_gamma(p.size_dynamics, v);
    case BrushParam::FlowPressureMin: return store(p.flow_dynamics.minimum, v);
    case BrushParam::FlowPressureGamma: return store_gamma(p.flow_dynamics, v);
    case BrushParam::HueJitter: return store(p.dab_hue_jitter, v);
    case BrushParam::SaturationJitter: return store(p.dab_saturation_jitter, v);
    case BrushParam::ValueJitter: return store(p.dab_value_jitter, v);
    case BrushParam::StrokeHueJitter: return store(p.stroke_hue_jitter, v);
    case BrushParam::Scatter: return store(p.scatter, v);
    case BrushParam::ScatterCount: {
      // The clamp to 1..16 came first, so the cast meets no zero or negative number; 2.5 is stored
      // as 3.
      const auto n = static_cast<std::uint32_t>(std::lround(v));
      if (p.scatter_count == n) return false;
      p.scatter_count = n;
      return true;
    }
    case BrushParam::ScatterSize: return store(p.scatter_size, v);
    case BrushParam::GrainScale: return store_grain(p.grain, v, true);
    case BrushParam::GrainStrength: return store_grain(p.grain, v, false);
    case BrushParam::DualScale: return store_grain(p.dual_tip, v, true);
    case BrushParam::DualStrength: return store_grain(p.dual_tip, v, false);
    case BrushParam::TaperIn: return store(p.taper_in, v);
    case BrushParam::TaperOut: return store(p.taper_out, v);
    case BrushParam::EdgeSoftness: return store(p.edge_softness, v);
    case BrushParam::Stabilization: return store(p.stabilization, v);
    case BrushParam::EndSmoothing: return store(p.end_smoothing, v);
    case BrushParam::StabilizerDelay: return store(p.stabilizer_delay, v);
    case BrushParam::SizeOnScreen: return store_flag(p.size_on_screen, v);
    case BrushParam::TailAggressiveness: return store(p.tail_aggressiveness, v);
    case BrushParam::AutoSpacing: return store_flag(p.auto_spacing, v);
    case BrushParam::AutoSpacingCoefficient: return store(p.auto_spacing_coefficient, v);
    case BrushParam::ScatterClustering: return store(p.scatter_shape, v);
    case BrushParam::DarkenOverlap: return store_flag(p.darken_overlap, v);
    case BrushParam::TipSetOrder: return store_flag(p.cycle_tips, v);
    case BrushParam::Ribbon: return store_flag(p.ribbon, v);
    case BrushParam::Tooth: return store(p.tooth_amount, v);
    case BrushParam::SmudgeMode: {
      // The blur flag goes with any change of the brush type.
      const bool had_blur = p.blur;
      // Cleared whatever the value is, even when smudge keeps its state, so the two flags are
      // never both set afterwards.
      p.blur = false;
      // store_flag must stand first: with had_blur on the left, || would skip the store for a blur
      // brush. If smudge is already off, a value of 0 leaves it alone yet returns true, since blur
      // was cleared.
      return store_flag(p.smudge, v) || had_blur;
    }
    // The range 0..30 contains 26, so the clamp does not keep it out. The test rounds as
    // store_choice does: 25.6 counts as 26 and is refused.
    case BrushParam::BlendMode: {
      // Pass Through (26) is a folder mode, never a brush's.
      if (std::lround(v) == 26) return false;
      return store_choice(p.blend_mode, v);
    }
    case BrushParam::SmoothingSpeedMode: return store_choice(p.stabilizer_speed_mode, v);
    case BrushParam::PostCorrectionFit: return store_flag(p.smooth_outline, v);
    case BrushParam::PostCorrectBySpeed: return store_flag(p.speed_adaptive_smoothing, v);
    case BrushParam::AngleDirection: return store_choice(p.angle_mode, v);
    case BrushParam::Angle:
    case BrushParam::TextureRotation:
    case BrushParam::Count: break;
  }
  return false;
}

}  // namespace quoril
