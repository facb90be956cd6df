// Mask feather and density: the box sizes, symmetry and flat areas of the blur, and the
// density lift.
#include <gtest/gtest.h>

#include "io/psd/psd_mask_feather.h"

namespace quoril {
namespace {

TEST(PsdMaskFeather, BlursEdgesSymmetricallyAndKeepsFlatAreas) {
  const std::uint32_t w = 21, h = 5;
  std::vector<std::uint8_t> step(std::size_t{w} * h, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 11; x < w; ++x) step[y * w + x] = 255;
  auto small = step;
  feather_mask_buffer(small, w, h, 0.5);  // box size 1: nothing changes
  EXPECT_EQ(small, step);

  auto blurred = step;
  feather_mask_buffer(blurred, w, h, 2.0);
  for (std::uint32_t y = 0; y < h; ++y) {
    EXPECT_EQ(blurred[y * w + 0], 0) << "far from the edge";
    EXPECT_EQ(blurred[y * w + w - 1], 255);
    for (std::uint32_t x = 1; x < w; ++x) EXPECT_LE(blurred[y * w + x - 1], blurred[y * w + x]) << x;
    // Around the edge between columns 10 and 11 the values mirror each other.
    for (std::uint32_t k = 0; k < 4; ++k)
      EXPECT_NEAR(int(blurred[y * w + 10 - k]) + int(blurred[y * w + 11 + k]), 255, 2) << k;
  }
  EXPECT_GT(blurred[10], 0);
  EXPECT_LT(blurred[11], 255);

  std::vector<std::uint8_t> flat(std::size_t{w} * h, 77);
  feather_mask_buffer(flat, w, h, 7.0);
  EXPECT_EQ(flat, std::vector<std::uint8_t>(std::size_t{w} * h, 77));

  std::vector<std::uint8_t> dense{0, 255, 100};
  apply_mask_density_feather(dense, 3, 1, 128, std::nullopt);
  EXPECT_EQ(dense, (std::vector<std::uint8_t>{127, 255, 177}));
}

}  // namespace
}  // namespace quoril
