/*
 * Checks the arithmetic behind the parameter slider without drawing it: value to text, typed text
 * to number, and value to track position and back. A typed number comes back in shown units, so it
 * is divided by display_scale before settle_param brings it into the range and onto a step.
 * Limits, scale and step come from one ParamSliderSpec.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/color_panels/param_slider.h"

namespace quoril {
namespace {

ParamSliderSpec opacity() {
  ParamSliderSpec s;
  s.label = "Opacity";
  s.min = 0;
  s.max = 1;
  s.display_scale = 100;
  s.decimals = 0;
  s.suffix = "%";
  return s;
}

TEST(ParamSliderModel, ShownTextAndTypedNumbers) {
  const ParamSliderSpec s = opacity();
  EXPECT_EQ(param_shown_text(s, 0.5f), "50%");
  struct Case {
    const char* typed;
    std::optional<float> value;
  };
  // A comma counts as a decimal point, and spaces before or text after the number are ignored, but
  // other text in front of it means no number.
  const Case cases[] = {{"75", 75.0f},     {"75%", 75.0f}, {"7,5", 7.5f}, {"  .5 ", 0.5f}, {"+3", 3.0f},
                        {"-2px", -2.0f},   {"abc", std::nullopt}, {"", std::nullopt}, {"%5", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parse_typed_number(c.typed), c.value) << c.typed;
  EXPECT_FLOAT_EQ(settle_param(s, *parse_typed_number("75") / s.display_scale), 0.75f);
  EXPECT_FLOAT_EQ(settle_param(s, *parse_typed_number("7,5") / s.display_scale), 0.075f);
  ParamSliderSpec offset;
  offset.min = -10;
  offset.max = 10;
  offset.step = 1.0f;
  offset.is_signed = true;
  EXPECT_EQ(param_shown_text(offset, 5), "+5");
  EXPECT_EQ(param_shown_text(offset, -5), "-5");
  // Below this limit the text replaces the number, so -9 shows as Off.
  offset.below_limit = -8;
  offset.below_text = "Off";
  EXPECT_EQ(param_shown_text(offset, -9), "Off");
}

TEST(ParamSliderModel, MappingStepsAndRanges) {
  ParamSliderSpec log;
  log.min = 1;
  log.max = 1000;
  log.logarithmic = true;
  // Half way along a logarithmic track lies the geometric mean: sqrt(1 * 1000) = 31.62.
  EXPECT_NEAR(param_value_at(log, 0.5f), 31.62f, 0.01f);
  EXPECT_NEAR(param_position(log, 31.6228f), 0.5f, 1e-4);
  EXPECT_NEAR(param_value_at(log, 1.5f), 1000, 0.01f);  // positions clamp
  ParamSliderSpec flat;
  flat.min = flat.max = 3;
  // A range without width has nothing to divide by, so the position is 0.
  EXPECT_EQ(param_position(flat, 3), 0);
  ParamSliderSpec stepped;
  stepped.min = 0;
  stepped.max = 10;
  stepped.step = 1.0f;
  EXPECT_EQ(settle_param(stepped, 4.5f), 5);  // halves away from zero
  EXPECT_EQ(settle_param(stepped, 40), 10);
  EXPECT_EQ(param_decimals(stepped), 0);
  ParamSliderSpec wide;
  wide.min = 0;
  wide.max = 500;
  // Without a step the decimals follow the range: one for 0..500, two for 0..5.
  EXPECT_EQ(param_decimals(wide), 1);
  wide.max = 5;
  EXPECT_EQ(param_decimals(wide), 2);
}

}  // namespace
}  // namespace quoril
