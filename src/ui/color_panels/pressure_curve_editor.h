// The pressure curve editor: pen pressure in along x, response out along y. The compact form
// (brush settings) keeps the end points fixed and edits the points between them; the wide
// form (pen pressure calibration) also slides the first point along the bottom edge and the
// last along the top, and keeps the outputs from falling. Presses add and drag points, a
// double click removes the nearest inner one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/pressure_curve.h"
#include "ui/gui/palette.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

class UiContext;

enum class CurveEditorForm : std::uint8_t { Compact, Wide };

// The points the editor works on: the list itself, or a gamma curve's approximation (five
// points, or the two ends for exponent 1).
std::vector<CurvePoint> pressure_curve_points(const PressureCurve& curve);

// The plot area (the editor's rectangle inset by 3) and the mapping both ways.
struct CurvePlot {
  UiRect area;
  UiPoint to_screen(CurvePoint p) const;
  CurvePoint from_screen(UiPoint s) const;  // clamped to 0..1
};
CurvePlot curve_plot(UiRect editor);

// The point a press grabs (within 9 points; the ends only in the wide form), else none.
std::optional<std::size_t> curve_point_at(const std::vector<CurvePoint>& points, const CurvePlot& plot, UiPoint p,
                                          CurveEditorForm form);
// Adds the point under a press when there are at most 7 and it lies between the first and
// the last input; answers its index.
std::optional<std::size_t> add_curve_point(std::vector<CurvePoint>& points, CurvePoint at, CurveEditorForm form);
// Moves a dragged point within its bounds.
void drag_curve_point(std::vector<CurvePoint>& points, std::size_t i, CurvePoint to, CurveEditorForm form);
// A double click: removes the inner point nearest to p (within 9 points); a compact curve
// left with two points becomes the straight gamma line. True when the curve changed.
bool remove_curve_point(PressureCurve& curve, const CurvePlot& plot, UiPoint p, CurveEditorForm form);

// Draws the editor and handles its input; true when it changed the curve this frame.
bool pressure_curve_editor(UiContext& context, std::uint64_t salt, PressureCurve& curve, Rgba8 curve_color,
                           CurveEditorForm form);

}  // namespace quoril
