/*
 * Checks how a pressure curve, either a gamma or a list of points, is evaluated, and how the
 * sanitiser accepts, limits or refuses one. Evaluation copes with unsanitised curves by itself, so
 * the two are tested separately.
 */
#include "common/pressure_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quoril;

namespace {
PressureCurve pts(std::vector<CurvePoint> p) { return PressurePoints{std::move(p)}; }
}  // namespace

TEST(PressureCurve, EvaluationTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    PressureCurve curve;
    float pressure, expected;
  };
  // Gamma is held to 0.25..4: 10 gives 0.5^4 = 0.0625, and 0.1 gives 0.0625^0.25 = 0.5. Pressure
  // is held to 0..1, point curves stay flat beyond their end points, and a list that is empty or
  // holds a NaN returns the pressure unchanged.
  const Case cases[] = {
      {PressureGamma{1}, 0.37f, 0.37f},
      {PressureGamma{2}, 0.5f, 0.25f},
      {PressureGamma{10}, 0.5f, 0.0625f},
      {PressureGamma{0.1f}, 0.0625f, 0.5f},
      {PressureGamma{2}, -0.3f, 0.0f},
      {PressureGamma{2}, 1.7f, 1.0f},
      {pts({{0, 0}, {1, 1}}), 0.3f, 0.3f},
      {pts({{0.2f, 0}, {0.8f, 1}}), 0.1f, 0.0f},
      {pts({{0.2f, 0}, {0.8f, 1}}), 0.5f, 0.5f},
      {pts({{0.2f, 0}, {0.8f, 1}}), 0.9f, 1.0f},
      {pts({{0, 0}, {0.5f, 0.2f}, {1, 1}}), 0.5f, 0.2f},
      {pts({{0, nan}, {1, 1}}), 0.3f, 0.3f},
      {pts({}), 0.3f, 0.3f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(eval_pressure_curve(c.curve, c.pressure), c.expected, 1e-6f) << c.pressure;
  }
}

TEST(PressureCurve, PointCurveNeverFallsBetweenItsPoints) {
  const PressureCurve c = pts({{0, 0}, {0.5f, 0.2f}, {1, 1}});
  float prev = 0.0f;
  for (int i = 0; i <= 100; ++i) {
    const float v = eval_pressure_curve(c, i / 100.0f);
    EXPECT_GE(v, prev);
    prev = v;
  }
}

TEST(PressureCurve, SanitiserKeepsOnlyValidCurves) {
  const float inf = std::numeric_limits<float>::infinity();
  // A finite gamma above the range is pulled in to 4, an infinite one is refused.
  EXPECT_EQ(sanitize_pressure_curve(PressureGamma{10}), PressureCurve(PressureGamma{4}));
  EXPECT_FALSE(sanitize_pressure_curve(PressureGamma{inf}));
  EXPECT_TRUE(sanitize_pressure_curve(pts({{0.1f, 0}, {0.5f, 0.4f}, {0.9f, 1}})));
  // A lone point, nine points and an x above 1 are refused too.
  const std::vector<std::vector<CurvePoint>> refused = {
      {{0, 0}, {0.5f, 0.5f}, {0.5f, 0.6f}, {1, 1}},  // x not rising
      {{0, 0.1f}, {1, 1}},                           // first y not 0
      {{0, 0}, {0.5f, 0.6f}, {0.7f, 0.5f}, {1, 1}},  // y falls
      {{0, 0}},
      std::vector<CurvePoint>(9, CurvePoint{0.5f, 0.5f}),
      {{0, 0}, {1.5f, 1}},
  };
  for (const auto& p : refused) EXPECT_FALSE(sanitize_pressure_curve(pts(p)));
}
