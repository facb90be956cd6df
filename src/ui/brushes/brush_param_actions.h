// The brush settings that have an action of their own, each setting one single-value
// parameter of the brush being edited. The editor's rows raise these (SetBrushOption only for
// the parameters without one), and the App routes every one of them through the same setter,
// so a setting changes the same way whichever control or command sent it.
#pragma once

#include "brush/library/brush_params.h"
#include "ui/commands/app_action.h"

#include <array>
#include <optional>

namespace quoril {

struct BrushParamActionEntry {
  ActionTag tag;
  BrushParam param;
};

// When two actions set one parameter, the first listed is the one the editor raises.
inline constexpr std::array<BrushParamActionEntry, 24> kBrushParamActions = {{
    {ActionTag::SetSizeOnScreen, BrushParam::SizeOnScreen},
    {ActionTag::SetScatter, BrushParam::Scatter},
    {ActionTag::SetScatterAmount, BrushParam::Scatter},
    {ActionTag::SetScatterCount, BrushParam::ScatterCount},
    {ActionTag::SetScatterSize, BrushParam::ScatterSize},
    {ActionTag::SetScatterCluster, BrushParam::ScatterClustering},
    {ActionTag::SetStabilizerDelay, BrushParam::StabilizerDelay},
    {ActionTag::SetStabilizerMode, BrushParam::SmoothingSpeedMode},
    {ActionTag::SetTailAggressiveness, BrushParam::TailAggressiveness},
    {ActionTag::SetRoundness, BrushParam::Roundness},
    {ActionTag::SetFlow, BrushParam::Flow},
    {ActionTag::SetTipAngle, BrushParam::Angle},
    {ActionTag::SetTextureRotation, BrushParam::TextureRotation},
    {ActionTag::SetSpacing, BrushParam::Spacing},
    {ActionTag::SetAutoSpacing, BrushParam::AutoSpacing},
    {ActionTag::SetSpacingCoefficient, BrushParam::AutoSpacingCoefficient},
    {ActionTag::SetDarkenOverlap, BrushParam::DarkenOverlap},
    {ActionTag::SetTipSetOrder, BrushParam::TipSetOrder},
    {ActionTag::SetLiftExtension, BrushParam::TaperOut},
    {ActionTag::SetBrushPaintMode, BrushParam::SmudgeMode},
    {ActionTag::SetPostCorrect, BrushParam::EndSmoothing},
    {ActionTag::SetPostCorrectCurve, BrushParam::PostCorrectionFit},
    {ActionTag::SetPostCorrectBySpeed, BrushParam::PostCorrectBySpeed},
    {ActionTag::SetRoundTipSoftness, BrushParam::Hardness},
}};

// The number the action carries, as the parameter setter takes it: a whole number for the
// count, a float for the rest (0 or 1 for a switch, the choice's number for a choice); none
// for a payload of another shape.
inline std::optional<float> brush_param_action_value(const AppAction& action) {
  if (const auto* f = action.get<float>()) return *f;
  if (const auto* n = action.get<std::uint32_t>()) return static_cast<float>(*n);
  return std::nullopt;
}

}  // namespace quoril
