#include <gtest/gtest.h>

#include "ui/dock/timeline_height.h"

namespace quoril {
namespace {

TEST(TimelineHeight, DoubleClickFitsTheContentWithinSeventyPercent) {
  EXPECT_FLOAT_EQ(timeline_fit_height(1000, 300, 50), 350);
  EXPECT_FLOAT_EQ(timeline_fit_height(1000, 300, 800), 700);
  EXPECT_FLOAT_EQ(timeline_fit_height(1000, 60, 0), 120);   // never below the minimum
  EXPECT_FLOAT_EQ(timeline_fit_height(100, 300, 50), 120);  // a tiny screen still allows 120
}

TEST(TimelineHeight, OnlyReleasesOnTheTopEdgeCount) {
  const UiRect panel = UiRect::from_min_max(0, 700, 1000, 1000);
  EXPECT_EQ(timeline_height_request(panel, {500, 704}, 1000, 50), std::optional<float>(350));
  EXPECT_EQ(timeline_height_request(panel, {500, 696}, 1000, 50), std::optional<float>(350));
  EXPECT_FALSE(timeline_height_request(panel, {500, 705}, 1000, 50));
  EXPECT_FALSE(timeline_height_request(panel, {1001, 700}, 1000, 50));
}

}  // namespace
}  // namespace quoril
