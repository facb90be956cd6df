// The paint new vector objects take, and which of the two (fill or stroke) the Color panel
// and the paint chips edit: the handlers of the paint actions as one pure function, and the
// summary of a paint that the chips show.
#pragma once

#include <cstdint>
#include <optional>

#include "common/rgb8.h"
#include "ui/color_panels/paint_chips.h"
#include "vector/vector_node.h"
#include "vector/vector_paint.h"

namespace quoril {

struct AppAction;

inline constexpr float kStrokeWidthMax = 1000.0f;

struct VectorPaintDefaults {
  VectorPaint fill = SolidPaint{{255, 255, 255, 255}, std::nullopt, 1.0f};
  VectorPaint stroke = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
  std::uint8_t target = 0;  // 0 the fill, 1 the stroke
  float stroke_width = 1.0f;
  // How new strokes end, turn, sit, dash and taper; their paint and width are the two above.
  AppearanceItem stroke_style = default_stroke_style();
  // The whole appearance last adopted, second rows and all; none until the rows are edited.
  std::optional<Appearance> stored;

  static AppearanceItem default_stroke_style() {
    AppearanceItem row;
    row.kind = AppearanceRowKind::Stroke;
    row.paint = NoPaint{};
    return row;
  }
};

// Applies SetPaintTarget, VectorSwapPaintTarget, VectorSwapPaint, VectorDefaultPaint,
// VectorNonePaint, SetFillColor, SetStrokeColor, ApplyGradient (a gradient from the main
// colour to white) and SetStrokeWidth (clamped to 0..1000); true when something changed.
bool apply_paint_default_action(VectorPaintDefaults& d, const AppAction& action, Rgb8 main);

// What a chip shows of a paint: a solid's colour, a gradient's first stop, grey for a
// pattern; no paint for None.
PaintSummary paint_summary(const VectorPaint& paint, Rgb8 main);

}  // namespace quoril
