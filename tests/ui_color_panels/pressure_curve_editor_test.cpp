/*
 * Checks the model of the pressure curve editor without drawing it: working points made from a
 * curve, their mapping to the screen, and finding, adding, dragging and removing points. The
 * compact form keeps both ends fixed, while the wide form lets them slide sideways with their
 * outputs held at 0 and 1. A dragged point stops 0.01 short of its neighbour's x, which keeps the
 * points in order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/color_panels/pressure_curve_editor.h"

namespace quoril {
namespace {

const CurvePlot kPlot = curve_plot(UiRect::from_min_size(0, 0, 206, 96));  // plot 200 x 90

TEST(PressureCurveEditorModel, WorkingPointsOfGammaCurves) {
  EXPECT_EQ(pressure_curve_points(PressureGamma{1}), (std::vector<CurvePoint>{{0, 0}, {1, 1}}));
  // Gamma 2 becomes five points; the second, at x 0.25, has the output 0.25 * 0.25 = 0.0625.
  const auto five = pressure_curve_points(PressureGamma{2});
  ASSERT_EQ(five.size(), 5u);
  EXPECT_FLOAT_EQ(five[1].y, 0.0625f);
  // The margin is 3 on each side, so the middle is 3 + 100 = 103 and 3 + 45 = 48. Screen y grows
  // downwards, so a position far left and far below clamps to 0, 0.
  const UiPoint s = kPlot.to_screen({0.5f, 0.5f});
  EXPECT_EQ(s, (UiPoint{103, 48}));
  EXPECT_EQ(kPlot.from_screen({-50, 500}), (CurvePoint{0, 0}));
}

TEST(PressureCurveEditorModel, CompactFormAddsAndMovesOnlyInnerPoints) {
  std::vector<CurvePoint> pts = {{0, 0}, {1, 1}};
  // The ends cannot be grabbed in the compact form; a press there adds a point instead.
  EXPECT_FALSE(curve_point_at(pts, kPlot, kPlot.to_screen({0, 0}), CurveEditorForm::Compact));
  EXPECT_EQ(curve_point_at(pts, kPlot, kPlot.to_screen({0, 0}), CurveEditorForm::Wide), std::optional<std::size_t>(0));
  ASSERT_EQ(add_curve_point(pts, {0.5f, 0.8f}, CurveEditorForm::Compact), std::optional<std::size_t>(1));
  EXPECT_EQ(pts.size(), 3u);
  drag_curve_point(pts, 1, {1.0f, 0.9f}, CurveEditorForm::Compact);
  EXPECT_FLOAT_EQ(pts[1].x, 0.99f);
  EXPECT_FLOAT_EQ(pts[1].y, 0.9f);
  drag_curve_point(pts, 2, {0.2f, 0.2f}, CurveEditorForm::Compact);  // ends never move
  EXPECT_EQ(pts[2], (CurvePoint{1, 1}));
  std::vector<CurvePoint> eight(8);
  for (int i = 0; i < 8; ++i) eight[i] = {i / 7.0f, i / 7.0f};
  // Eight points are the limit, so a ninth is refused.
  EXPECT_FALSE(add_curve_point(eight, {0.5f, 0.5f}, CurveEditorForm::Compact));
  // A double click on the only middle point straightens the curve.
  PressureCurve curve = PressurePoints{{{0, 0}, {0.5f, 0.8f}, {1, 1}}};
  // Only the ends 0, 0 and 1, 1 would remain, which is the straight line, so the curve turns from
  // a point list into gamma 1.
  EXPECT_TRUE(remove_curve_point(curve, kPlot, kPlot.to_screen({0.5f, 0.8f}), CurveEditorForm::Compact));
  EXPECT_EQ(curve, PressureCurve(PressureGamma{1}));
}

TEST(PressureCurveEditorModel, WideFormSlidesTheEndsAndNeverFalls) {
  std::vector<CurvePoint> pts = {{0, 0}, {0.4f, 0.5f}, {1, 1}};
  // The first point stops at 0.4 - 0.01 = 0.39 and ignores the dragged y.
  drag_curve_point(pts, 0, {0.9f, 0.7f}, CurveEditorForm::Wide);
  EXPECT_FLOAT_EQ(pts[0].x, 0.39f);
  EXPECT_EQ(pts[0].y, 0.0f);
  drag_curve_point(pts, 2, {0.0f, 0.0f}, CurveEditorForm::Wide);
  EXPECT_FLOAT_EQ(pts[2].x, 0.41f);
  EXPECT_EQ(pts[2].y, 1.0f);
  pts = {{0, 0}, {0.4f, 0.5f}, {1, 1}};
  drag_curve_point(pts, 1, {0.5f, 0.0f}, CurveEditorForm::Wide);
  EXPECT_EQ(pts[1].y, 0.0f);
  drag_curve_point(pts, 1, {0.5f, 1.0f}, CurveEditorForm::Wide);
  EXPECT_EQ(pts[1].y, 1.0f);
  // A new point's output lies between its neighbours'; none left of a moved first point.
  std::vector<CurvePoint> w = {{0.2f, 0}, {0.6f, 0.3f}, {1, 1}};
  ASSERT_EQ(add_curve_point(w, {0.4f, 0.9f}, CurveEditorForm::Wide), std::optional<std::size_t>(1));
  // The wanted 0.9 is above the right neighbour's 0.3 and is cut down to it.
  EXPECT_FLOAT_EQ(w[1].y, 0.3f);
  EXPECT_FALSE(add_curve_point(w, {0.1f, 0.0f}, CurveEditorForm::Wide));
}

}  // namespace
}  // namespace quoril
