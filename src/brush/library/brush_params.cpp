#include "brush/library/brush_params.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quoril {

namespace {

float gamma_of(const Dynamics& d) {
  if (const auto* g = std::get_if<PressureGamma>(&d.curve)) return g->exponent;
  return 1.0f;
}

}  // namespace

BrushParamRange brush_param_range(BrushParam param) {
  switch (param) {
    case BrushParam::Size: return {1, 2000};
    case BrushParam::Spacing: return {0.02f, 10};
    case BrushParam::Angle: return {-std::numbers::pi_v<float>, std::numbers::pi_v<float>};
    case BrushParam::SizePressureGamma:
    case BrushParam::FlowPressureGamma: return {kPressureGammaMin, kPressureGammaMax};
    case BrushParam::Roundness: return {0.05f, 1};
    case BrushParam::ScatterCount: return {1, 16};
    case BrushParam::ScatterSize: return {0.05f, 2};
    case BrushParam::GrainScale:
    case BrushParam::DualScale: return {0.05f, 16};
    case BrushParam::TaperIn:
    case BrushParam::TaperOut: return {0, 200};
    case BrushParam::StabilizerDelay: return {0, 64};
    case BrushParam::Scatter: return {0, 4};
    default: return {0, 1};
  }
}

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
    case BrushParam::Count: break;
  }
  return std::nullopt;
}

namespace {

bool store(float& slot, float v) {
  if (slot == v) return false;
  slot = v;
  return true;
}

// Grains are shared read-only: a change makes a new one.
bool store_grain(SharedGrain& grain, float v, bool scale) {
  if (!grain) return false;
  if ((scale ? grain->scale : grain->strength) == v) return false;
  auto copy = std::make_shared<GrainTexture>(*grain);
  (scale ? copy->scale : copy->strength) = v;
  grain = std::move(copy);
  return true;
}

bool store_gamma(Dynamics& d, float v) {
  if (gamma_of(d) == v && std::holds_alternative<PressureGamma>(d.curve)) return false;
  d.curve = PressureGamma{v};
  return true;
}

}  // namespace

bool set_brush_param(BrushPreset& p, BrushParam param, float value) {
  if (std::isnan(value) || param >= BrushParam::Count) return false;
  const BrushParamRange r = brush_param_range(param);
  const float v = std::clamp(value, r.min, r.max);
  switch (param) {
    case BrushParam::Size: return store(p.size, v);
    case BrushParam::Opacity: return store(p.opacity, v);
    case BrushParam::Flow: return store(p.flow, v);
    case BrushParam::Hardness: return store(p.hardness, v);
    case BrushParam::Spacing: return store(p.spacing, v);
    case BrushParam::Roundness: return store(p.roundness, v);
    case BrushParam::Angle: return store(p.angle, v);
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
    case BrushParam::Count: break;
  }
  return false;
}

}  // namespace quoril
