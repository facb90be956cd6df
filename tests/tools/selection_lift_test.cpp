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

// The selection follows a Free Transform: a square moved by (20, 10) lands there whole and
// leaves its old place empty; scaled up twice about its corner it covers the doubled square
// (bilinear: a soft fringe one pixel wide);
// a map that throws it off the canvas leaves nothing selected.
TEST(SelectionLift, TheSelectionMovesWithTheTransform) {
  constexpr std::uint32_t w = 64, h = 64;
  std::vector<std::uint8_t> plane(w * h, 0);
  for (std::uint32_t y = 4; y < 12; ++y)
    for (std::uint32_t x = 4; x < 12; ++x) plane[y * w + x] = 255;
  const PixelRect box{4, 4, 11, 11};
  const auto covered = [&](const std::vector<std::uint8_t>& p, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                           std::uint32_t y1) {
    int full = 0, outside = 0;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const bool in = x >= x0 && x <= x1 && y >= y0 && y <= y1;
        if (in && p[y * w + x] == 255) ++full;
        if (!in && p[y * w + x] != 0) ++outside;
      }
    return std::pair{full, outside};
  };
  const auto moved = transform_selection_plane(plane, w, h, box, Projective{1, 0, 20, 0, 1, 10, 0, 0, 1});
  ASSERT_EQ(moved.size(), plane.size());
  EXPECT_EQ(covered(moved, 24, 14, 31, 21), std::pair(64, 0)) << "moved whole, nothing left behind";
  const auto doubled = transform_selection_plane(plane, w, h, box, Projective{2, 0, -4, 0, 2, -4, 0, 0, 1});
  EXPECT_GE(covered(doubled, 4, 4, 19, 19).first, 14 * 14) << "the doubled square is selected";
  EXPECT_EQ(covered(doubled, 3, 3, 20, 20).second, 0) << "no more than a soft pixel's fringe beyond it";
  const auto gone = transform_selection_plane(plane, w, h, box, Projective{1, 0, 500, 0, 1, 0, 0, 0, 1});
  EXPECT_EQ(covered(gone, 0, 0, 0, 0), std::pair(0, 0));
}

}  // namespace
}  // namespace quoril
