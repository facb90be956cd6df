// The single-value brush parameters the editor's rows change, by a one-byte id, with the
// range each is kept in. Setting a parameter clamps it (NaN leaves the value as it was, except
// where a parameter names its own fallback), so a handler can take any number an action
// carries. Angles are wrapped rather than clamped.
#pragma once

#include "brush/brush_preset.h"

#include <cstdint>
#include <optional>

namespace quoril {

enum class BrushParam : std::uint8_t {
  Size, Opacity, Flow, Hardness, Spacing,
  Roundness, Angle, AngleJitter,
  SizePressureMin, SizePressureGamma, FlowPressureMin, FlowPressureGamma,
  HueJitter, SaturationJitter, ValueJitter, StrokeHueJitter,
  Scatter, ScatterCount, ScatterSize,
  GrainScale, GrainStrength, DualScale, DualStrength,
  TaperIn, TaperOut, EdgeSoftness,
  Stabilization, EndSmoothing, StabilizerDelay,
  // Switches and choices: 0 or 1 for a switch, the choice's number for a choice.
  SizeOnScreen, TailAggressiveness, AutoSpacing, AutoSpacingCoefficient, ScatterClustering,
  TextureRotation, DarkenOverlap, TipSetOrder, Ribbon, Tooth, SmudgeMode, BlendMode,
  SmoothingSpeedMode, PostCorrectionFit, PostCorrectBySpeed, AngleDirection,
  Count,
};
inline constexpr std::uint8_t kBrushParamCount = static_cast<std::uint8_t>(BrushParam::Count);

struct BrushParamRange {
  float min = 0, max = 1;
};
BrushParamRange brush_param_range(BrushParam param);

// Nothing for a parameter the brush does not have now (a grain slot that is empty).
std::optional<float> brush_param(const BrushPreset& preset, BrushParam param);
// True when the stored value changed.
bool set_brush_param(BrushPreset& preset, BrushParam param, float value);

}  // namespace quoril
