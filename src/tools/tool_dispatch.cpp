/*
 * Routes a tool id to the applier that handles its events and reshapes pen pressure through the
 * user's curve. Both functions depend on their arguments alone and keep no state.
 */
#include "tools/tool_dispatch.h"

#include "brush/brush_preset.h"

#include <algorithm>
#include <cmath>

namespace quoril {

ToolApplier tool_applier(ToolId tool, const BrushPreset& preset, const ToolDispatchContext& ctx) {
  using namespace tool;
  if (tool <= kAirbrush) {
    // Tested before the preset flags, so this option overrides smudge and blur; a preset with both
    // flags set smudges.
    if (ctx.paint_transparently) return ToolApplier::Brush;
    if (preset.smudge) return ToolApplier::Smudge;
    if (preset.blur) return ToolApplier::Blur;
    return ToolApplier::Brush;
  }
  switch (tool) {
    // While the mask is the paint target, even a vector layer gets the plain eraser.
    case kEraser: return ctx.vector_layer && !ctx.mask_target ? ToolApplier::VectorEraser : ToolApplier::Eraser;
    case kSmudge: return ToolApplier::Smudge;
    case kBlur: return ToolApplier::Blur;
    case kClone:
    case kHeal: return ToolApplier::CloneHeal;
    case kSelectRect:
    case kSelectEllipse: return ToolApplier::RectEllipseSelect;
    case kLasso: return ToolApplier::Lasso;
    case kSelectPolygon: return ToolApplier::PolygonSelect;
    case kTransform: return ToolApplier::Transform;
    case kCrop: return ToolApplier::Crop;
    case kMagicWand: return ToolApplier::MagicWand;
    case kFill: return ToolApplier::Fill;
    case kColorize: return ToolApplier::Colorize;
    case kEyedropper: return ToolApplier::Eyedropper;
    case kRectangle:
    case kEllipse:
    case kLine:
    case kCurve:
    case kGradient: return ToolApplier::Shape;
    case kMesh: return ToolApplier::Mesh;
    case kLiquefy: return ToolApplier::Liquefy;
    case kText: return ToolApplier::Text;
    case kOperate: return ToolApplier::Object;
    case kLineEdit: return ToolApplier::LineEdit;
    case kPanel: return ToolApplier::Panel;
    default: break;
  }
  // Relies on the ids 36 to 62 staying contiguous. kVectorEraser (57) falls in this range, so it
  // goes to the workspace and not to ToolApplier::VectorEraser.
  if (tool >= kPen && tool <= kGraphicReflect) return ToolApplier::VectorWorkspace;
  return ToolApplier::None;  // Layer Move, the guide tools, Pan, Zoom
}

float map_pen_pressure(const PressureCurve& curve, float pressure) {
  if (const auto* gamma = std::get_if<PressureGamma>(&curve)) {
    // The negated test also passes NaN and negative pressure through before pow sees them.
    // Otherwise exponent 2 maps 0.5 to 0.25, and exponent 10 is held to 4, giving 0.0625.
    if (!std::isfinite(gamma->exponent) || !(pressure > 0.0f)) return pressure;
    const float e = std::clamp(gamma->exponent, kPressureGammaMin, kPressureGammaMax);
    return e == 1.0f ? pressure : std::pow(pressure, e);
  }
  return eval_pressure_curve(curve, pressure);
}

}  // namespace quoril
