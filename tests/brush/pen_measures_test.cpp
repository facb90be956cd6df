/*
 * Pins the numeric limits of the pen helpers: which samples a pressure fit accepts, how texts map
 * to ids, how shape errors are scored and where a drag snaps. Each test calls the functions
 * directly and compares plain values. The scratch vector is handed to one fit after another
 * without being cleared in between.
 */
#include "brush/pen_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace quoril;

TEST(PenMeasures, PressureFit) {
  std::vector<float> scratch;
  // Zero, negative, NaN and infinite samples do not count, so 49 usable values are refused and the
  // push to 50 is accepted.
  std::vector<float> values(49, 0.5f);
  values.insert(values.end(), {0.0f, -1.0f, std::nanf(""), std::numeric_limits<float>::infinity()});
  EXPECT_FALSE(fit_pressure_curve(values, scratch));
  values.push_back(0.5f);
  const auto flat = fit_pressure_curve(values, scratch);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->samples, 50u);
  EXPECT_EQ(flat->curve, PressureCurve(PressureGamma{1.0f}));  // no spread: linear

  std::vector<float> spread;
  // The 9.0 samples are usable as well, so a count of 4000 out of 10000 shows a cap.
  for (int i = 0; i < 10000; ++i) spread.push_back(i < 4000 ? 0.1f + (i % 100) / 125.0f : 9.0f);
  const auto fit = fit_pressure_curve(spread, scratch);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->samples, 4000u);
  EXPECT_LT(fit->low, fit->median);
  const auto* pts = std::get_if<PressurePoints>(&fit->curve);
  ASSERT_NE(pts, nullptr);
  EXPECT_EQ(pts->points[1], (CurvePoint{fit->median, 0.5f}));
  std::vector<float> above(60, 3.0f);
  EXPECT_EQ(fit_pressure_curve(above, scratch)->high, 1.0f);  // values above 1 count as 1
  EXPECT_FALSE(interned_text(0));
  EXPECT_FALSE(interned_text(60000));
}

TEST(PenMeasures, InternedTextsKeepOneIdPerText) {
  EXPECT_EQ(intern_text(""), 0u);
  const uint16_t pen = intern_text("Tablet Pen stylus");
  const uint16_t eraser = intern_text("Tablet Pen eraser");
  ASSERT_NE(pen, 0u);
  ASSERT_NE(eraser, 0u);
  EXPECT_NE(pen, eraser);
  EXPECT_EQ(intern_text("Tablet Pen stylus"), pen);  // the same text keeps its id
  EXPECT_EQ(interned_text(pen), "Tablet Pen stylus");
  EXPECT_EQ(interned_text(eraser), "Tablet Pen eraser");
}

TEST(PenMeasures, FitErrors) {
  const EllipseShape e{0, 0, 2, 1};
  const std::vector<Vec2> on{{2, 0}, {0, 1}, {-2, 0}};
  EXPECT_FLOAT_EQ(ellipse_fit_error(on, e), 0.0f);
  EXPECT_FLOAT_EQ(ellipse_fit_error(std::vector<Vec2>{{0, 0}}, e), 1.0f);
  EXPECT_EQ(ellipse_fit_error({}, e), 0.0f);
  const RectangleShape r{0, 0, 10, 4};
  // (5, 1) lies 5, 5, 1 and 3 from the sides; the smallest counts.
  EXPECT_FLOAT_EQ(rectangle_fit_error(std::vector<Vec2>{{5, 1}}, r), 1.0f);  // inside: nearest edge
  EXPECT_FLOAT_EQ(rectangle_fit_error(std::vector<Vec2>{{3, 4}}, RectangleShape{0, 0, 0, 0}), 5.0f);
  const float nan = std::nanf("");
  // A tie goes to the lower index, -0 ranks below +0 and NaN loses to a number.
  EXPECT_EQ(best_shape_fit(std::vector<float>{3, 1, 1, 2}), 1u);
  EXPECT_EQ(best_shape_fit(std::vector<float>{0.0f, -0.0f}), 1u);
  EXPECT_EQ(best_shape_fit(std::vector<float>{nan, 5.0f}), 1u);
  EXPECT_FALSE(best_shape_fit({}));
}

TEST(PenMeasures, AngleSnap) {
  const auto at = [](float deg) {
    const float a = deg * std::numbers::pi_v<float> / 180.0f;
    const Vec2 s = snap_to_angle_step({1, 1}, {1 + 10 * std::cos(a), 1 + 10 * std::sin(a)});
    return std::atan2(s.y - 1, s.x - 1) * 180.0f / std::numbers::pi_v<float>;
  };
  EXPECT_NEAR(at(44), 45, 1e-3);
  // Steps are 15 degrees, so the switch from 45 to 60 lies at 52.5.
  EXPECT_NEAR(at(52), 45, 1e-3);
  EXPECT_NEAR(at(53), 60, 1e-3);
  EXPECT_EQ(snap_to_angle_step({1, 1}, {1.0005f, 1}), (Vec2{1.0005f, 1}));
}
