// Which applier takes a tool's pointer events, and the pen pressure mapping every event
// passes through before it reaches one.
#pragma once

#include "common/pressure_curve.h"
#include "tools/tool_id.h"

#include <cstdint>

namespace quoril {

struct BrushPreset;

enum class ToolApplier : std::uint8_t {
  None,  // the tool takes no canvas events (Layer Move, the guide tools, Pan and Zoom here)
  Brush,
  Eraser,
  VectorEraser,
  Smudge,
  Blur,
  CloneHeal,
  RectEllipseSelect,
  Lasso,
  PolygonSelect,
  Transform,
  Crop,
  MagicWand,
  Fill,
  Colorize,
  Eyedropper,
  Shape,
  Mesh,
  Liquefy,
  Text,
  Object,
  LineEdit,
  VectorWorkspace,
  Panel,
};

struct ToolDispatchContext {
  bool paint_transparently = false;  // the brush tools' paint-transparently option
  bool vector_layer = false;         // the active layer holds vector artwork
  bool mask_target = false;          // the active layer's mask is the paint target
};

// The applier of the active tool. Brush tools (0 to 3) follow their preset: a blend brush
// smudges and a blur brush blurs, unless paint-transparently is on.
ToolApplier tool_applier(ToolId tool, const BrushPreset& preset, const ToolDispatchContext& ctx = {});

// The user's pressure curve applied to a raw pen pressure. A gamma exponent that is not
// finite, or pressure 0, leaves the pressure unchanged; other exponents are clamped to 0.25..4.
float map_pen_pressure(const PressureCurve& curve, float pressure);

}  // namespace quoril
