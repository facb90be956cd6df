#include "common/assert.h"
#include "common/numeric.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace quoril;

TEST(Numeric, SaturatingCastTable) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double in;
    int32_t i32;
    uint8_t u8;
    uint64_t u64;
  };
  const Case cases[] = {
      {0.0, 0, 0, 0},
      {1.9, 1, 1, 1},
      {-1.9, -1, 0, 0},
      {255.5, 255, 255, 255},
      {256.0, 256, 255, 256},
      {nan, 0, 0, 0},
      {inf, std::numeric_limits<int32_t>::max(), 255, std::numeric_limits<uint64_t>::max()},
      {-inf, std::numeric_limits<int32_t>::min(), 0, 0},
      {2147483648.0, std::numeric_limits<int32_t>::max(), 255, 2147483648ull},
      {-2147483649.0, std::numeric_limits<int32_t>::min(), 0, 0},
      {18446744073709551616.0, std::numeric_limits<int32_t>::max(), 255,
       std::numeric_limits<uint64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(saturating_cast<int32_t>(c.in), c.i32);
    EXPECT_EQ(saturating_cast<uint8_t>(c.in), c.u8);
    EXPECT_EQ(saturating_cast<uint64_t>(c.in), c.u64);
  }
  EXPECT_EQ(saturating_cast<int64_t>(9.3e18), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(saturating_cast<int64_t>(-9.3e18), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(saturating_cast<int32_t>(3.0e9f), std::numeric_limits<int32_t>::max());
}

TEST(Numeric, MinMaxKeepTheOldValueOnNaN) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(max_keep_nan(2.0f, nan), 2.0f);
  EXPECT_EQ(max_keep_nan(nan, 3.0f), 3.0f);
  EXPECT_EQ(max_keep_nan(2.0f, 3.0f), 3.0f);
  EXPECT_EQ(min_keep_nan(2.0f, nan), 2.0f);
  EXPECT_EQ(min_keep_nan(2.0f, 1.0f), 1.0f);
  EXPECT_EQ(clamp_nan_to_lo(nan, 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(clamp_nan_to_lo(1.5f, 0.0f, 1.0f), 1.0f);
}

TEST(NumericDeathTest, AssertEndsTheProcessWithItsText) {
  EXPECT_DEATH(QUORIL_ASSERT(1 + 1 == 3, "arithmetic is broken"), "arithmetic is broken");
}
