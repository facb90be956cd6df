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
  // The colour an unpainted stroke keeps: black at full tint for the plain stroke, else the
  // solid the stroke had before its paint was taken away. Showing the stroke again (and the
  // Stroke row's swatch and Add Stroke while it is unpainted) takes it.
  SolidPaint stroke_remembered = remembered_black();

  static SolidPaint remembered_black() { return SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f}; }

  static AppearanceItem default_stroke_style() {
    AppearanceItem row;
    row.kind = AppearanceRowKind::Stroke;
    row.paint = NoPaint{};
    return row;
  }
};

// Applies SetPaintTarget, VectorSwapPaintTarget, VectorSwapPaint, VectorDefaultPaint,
// VectorNonePaint, SetFillColor, SetStrokeColor, ApplyGradient (a gradient from the main
// colour to white), SetStrokeWidth (clamped to 0..1000) and SetStrokeVisible (shown, an
// unpainted stroke takes the remembered colour; hidden, it keeps its paint); true when
// something changed. A solid stroke whose paint is taken away is remembered; a colour or a
// gradient given to a hidden stroke shows it.
bool apply_paint_default_action(VectorPaintDefaults& d, const AppAction& action, Rgb8 main);

// What a chip shows of a paint: a solid's colour, a gradient's first stop, grey for a
// pattern; no paint for None.
PaintSummary paint_summary(const VectorPaint& paint, Rgb8 main);

}  // namespace quoril
