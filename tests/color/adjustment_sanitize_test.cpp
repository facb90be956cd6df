#include "color/adjustment_sanitize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quoril {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(AdjustmentSanitize, NonFiniteParametersTakeTheirDefaults) {
  AdjustmentKind levels{LevelsData{kNan, 0.8f, kInf, 0.1f, -kInf}};
  sanitize_adjustment(levels);
  EXPECT_EQ(std::get<LevelsData>(levels), (LevelsData{0, 0.8f, 1, 0.1f, 1}));

  AdjustmentKind exposure{ExposureData{kNan, 0.25f, kNan}};
  sanitize_adjustment(exposure);
  EXPECT_EQ(std::get<ExposureData>(exposure), (ExposureData{0, 0.25f, 1}));

  AdjustmentKind sharpen{SharpenData{kInf, kNan, true, 3}};
  sanitize_adjustment(sharpen);
  EXPECT_EQ(std::get<SharpenData>(sharpen), (SharpenData{0, 1, true, 3}));

  AdjustmentKind finite{HslData{10, -5, 2}};
  sanitize_adjustment(finite);
  EXPECT_EQ(std::get<HslData>(finite), (HslData{10, -5, 2}));
}

}  // namespace
}  // namespace quoril
