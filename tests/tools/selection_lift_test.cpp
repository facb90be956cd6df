// The pixels a transform lifts: the selection's bounds grown by one pixel, partial selection
// bytes scaling what is lifted and what stays behind.
#include <gtest/gtest.h>

#include "tools/transform/selection_lift.h"

namespace quoril {
namespace {

TEST(SelectionLift, PartialBytesFollowTheRoundingRule) {
  // Pixel 0: alpha 127 under byte 1 is not lifted (127 < 128); pixel 1: alpha 128 under byte 1
  // is lifted with alpha 1; pixel 2 is fully selected; pixel 3 is not selected.
  constexpr std::uint32_t w = 4, h = 1;
  std::vector<std::uint8_t> layer{60, 0, 0, 127, 60, 0, 0, 128, 9, 8, 7, 200, 1, 2, 3, 255};
  const std::vector<std::uint8_t> plane{1, 1, 255, 0};
  const LiftedPixels lift = lift_selected_pixels(layer, w, h, plane, PixelRect{0, 0, 2, 0});
  EXPECT_EQ(lift.area, (PixelBox{0, 0, 3, 0})) << "grown by one, clamped to the canvas";
  ASSERT_EQ(lift.lifted.size(), 16u);
  EXPECT_EQ(lift.lifted[3], 0);
  EXPECT_EQ(lift.lifted[7], 1);
  EXPECT_EQ(std::vector<std::uint8_t>(lift.lifted.begin() + 8, lift.lifted.begin() + 12),
            (std::vector<std::uint8_t>{9, 8, 7, 200}));
  EXPECT_EQ(lift.lifted[15], 0) << "outside the selection";
  EXPECT_EQ(lift.bounds, (PixelBox{1, 0, 2, 0}));
  ASSERT_EQ(lift.background.size(), layer.size());
  EXPECT_EQ(lift.background[3], (127 * 254 + 127) / 255) << "the unselected share stays";
  EXPECT_EQ(lift.background[11], 0);
  EXPECT_EQ(std::vector<std::uint8_t>(lift.background.begin() + 12, lift.background.end()),
            (std::vector<std::uint8_t>{1, 2, 3, 255}));
}

TEST(SelectionLift, WithoutASelectionEveryPixelGoesAndNothingStays) {
  constexpr std::uint32_t w = 5, h = 3;
  std::vector<std::uint8_t> layer(std::size_t{w} * h * 4, 0);
  layer[(1 * w + 2) * 4 + 3] = 255;
  const LiftedPixels lift = lift_selected_pixels(layer, w, h, {}, std::nullopt);
  EXPECT_EQ(lift.bounds, (PixelBox{2, 1, 2, 1}));
  EXPECT_EQ(lift.area, (PixelBox{1, 0, 3, 2}));
  EXPECT_TRUE(lift.background.empty());
  // A selection holding only transparent pixels lifts nothing.
  std::vector<std::uint8_t> plane(std::size_t{w} * h, 0);
  plane[0] = 255;
  EXPECT_FALSE(lift_selected_pixels(layer, w, h, plane, PixelRect{0, 0, 0, 0}).bounds);
}

}  // namespace
}  // namespace quoril
