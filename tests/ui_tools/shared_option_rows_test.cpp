/*
 * Checks the align request built from a row's settings and the clamping of typed lengths.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/tools/shared_option_rows.h"

namespace quoril {
namespace {

TEST(SharedOptionRows, OnlyTheGapKindsSendTheGapSetting) {
  // The 2 and the 12.5 reach the request for kinds 8 and 9 only; kinds 0 and 7 send zeros in their
  // place.
  const AlignRowContext row{2, 12.5f, 1, nullptr};
  EXPECT_EQ(align_request(row, 0), (AlignObjectsRequest{0, 1, 0, 0}));
  EXPECT_EQ(align_request(row, 7), (AlignObjectsRequest{7, 1, 0, 0}));
  EXPECT_EQ(align_request(row, 8), (AlignObjectsRequest{8, 1, 2, 12.5f}));
  EXPECT_EQ(align_request(row, 9), (AlignObjectsRequest{9, 1, 2, 12.5f}));
}

TEST(SharedOptionRows, LengthFieldsHoldTheirRange) {
  struct Case {
    float typed, positive, non_negative;
  };
  // NaN ends up at the lower bound, 0.1 or 0, and 2e6 at the upper one, 100000.
  const Case cases[] = {
      {0.0f, 0.1f, 0.0f}, {-5.0f, 0.1f, 0.0f}, {12.34f, 12.34f, 12.34f}, {2e6f, 100000.0f, 100000.0f},
      {std::nanf(""), 0.1f, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clamp_px_positive(c.typed), c.positive) << c.typed;
    EXPECT_EQ(clamp_px_non_negative(c.typed), c.non_negative) << c.typed;
  }
}

}  // namespace
}  // namespace quoril
