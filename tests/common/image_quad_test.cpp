// The placed-image quad check and its affine resample, and the nearest-neighbour kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/image_quad.h"
#include "common/pixel_resize.h"

namespace quoril {
namespace {

ImageQuad rect(double x, double y, double w, double h) { return {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}}; }

TEST(ImageQuad, Validity) {
  EXPECT_TRUE(image_quad_is_valid(rect(0, 0, 10, 1)));
  EXPECT_TRUE(image_quad_is_valid(rect(-1e7, 0, 10, 10)));
  EXPECT_FALSE(image_quad_is_valid(rect(10000001, 0, 1, 1)));
  EXPECT_FALSE(image_quad_is_valid(rect(NAN, 0, 1, 1)));
  EXPECT_FALSE(image_quad_is_valid({{{0, 0}, {1, 1}, {3, 3}, {2, 2}}}));  // collinear
  EXPECT_FALSE(image_quad_is_valid({{{5, 5}, {5, 5}, {5, 5}, {5, 5}}}));
  // A needle a million pixels long with an area below one: under 1e-12 of its length squared.
  EXPECT_FALSE(image_quad_is_valid({{{0, 0}, {1e6, 0}, {1e6, 0.5e-6}, {0, 0.5e-6}}}));
}

TEST(ImageQuad, ResampleOntoItsOwnRectangleIsExact) {
  std::vector<std::uint8_t> src(3 * 2 * 4);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 9);
  std::vector<std::uint8_t> dst(5 * 4 * 4, 77);
  resample_image_into_quad(src, 3, 2, rect(0, 0, 3, 2), dst, 5, 4);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 5; ++x)
      for (int c = 0; c < 4; ++c) {
        const std::uint8_t want = (x < 3 && y < 2) ? src[(y * 3 + x) * 4 + c] : 0;
        EXPECT_EQ(dst[(y * 5 + x) * 4 + c], want) << x << ',' << y;
      }
  // A wrong source size clears the destination and draws nothing.
  resample_image_into_quad(std::vector<std::uint8_t>(5), 3, 2, rect(0, 0, 3, 2), dst, 5, 4);
  EXPECT_TRUE(std::ranges::all_of(dst, [](std::uint8_t b) { return b == 0; }));
}

TEST(ImageQuad, TransparentColourNeverBleeds) {
  // Red opaque beside green fully transparent, stretched over four pixels.
  const std::vector<std::uint8_t> src = {255, 0, 0, 255, 0, 255, 0, 0};
  std::vector<std::uint8_t> dst(4 * 4);
  resample_image_into_quad(src, 2, 1, rect(0, 0, 4, 1), dst, 4, 1);
  for (int x = 0; x < 4; ++x) {
    if (dst[x * 4 + 3] == 0) continue;
    EXPECT_EQ(dst[x * 4 + 1], 0) << x;
    EXPECT_EQ(dst[x * 4], 255) << x;
  }
}

TEST(ResizeKernels, NearestPicksCentredSourcePixels) {
  const std::vector<std::uint8_t> src = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
  const auto out = resample_rgba_nearest(src, 3, 1, 2, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), (std::vector<std::uint8_t>{1, 1, 1, 1, 3, 3, 3, 3}));
}

}  // namespace
}  // namespace quoril
