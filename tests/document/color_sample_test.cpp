#include "document/color_sample.h"

#include <gtest/gtest.h>

#include <vector>

namespace quoril {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ColorSample, AverageColourWeighsAlphaInLinearLight) {
  // 2 x 1: a half-covered pure red (premultiplied: 188 stored) and a clear pixel.
  const Bytes premultiplied{188, 0, 0, 128, 0, 0, 0, 0};
  EXPECT_EQ(sample_average_color(premultiplied, 2, 1, 0, 0, 0, PixelForm::Premultiplied), (Rgb8{255, 0, 0}));
  EXPECT_EQ(sample_average_color(premultiplied, 2, 1, 0, 0, 5, PixelForm::Premultiplied), (Rgb8{255, 0, 0}));
  EXPECT_EQ(sample_average_color(premultiplied, 2, 1, 1, 0, 0, PixelForm::Premultiplied), std::nullopt);

  // Straight black and white, opaque: the average is taken in linear light (mid-grey 188).
  const Bytes straight{0, 0, 0, 255, 255, 255, 255, 255};
  EXPECT_EQ(sample_average_color(straight, 2, 1, 0, 0, 1, PixelForm::Straight), (Rgb8{188, 188, 188}));
  EXPECT_EQ(sample_average_color(straight, 2, 1, 1, 0, 0, PixelForm::Straight), (Rgb8{255, 255, 255}));

  // Bad sizes and points answer none.
  EXPECT_EQ(sample_average_color(straight, 3, 1, 0, 0, 0, PixelForm::Straight), std::nullopt);
  EXPECT_EQ(sample_average_color(straight, 2, 1, 2, 0, 0, PixelForm::Straight), std::nullopt);
  EXPECT_EQ(sample_average_color(straight, 0, 1, 0, 0, 0, PixelForm::Straight), std::nullopt);
  EXPECT_EQ(sample_average_color(straight, 2, 1, 0, 0, 0xFFFFFFFFu, PixelForm::Straight), (Rgb8{188, 188, 188}));
}

TEST(ColorSample, NeighbourhoodClampsToTheEdges) {
  // 10 x 10, pixel (x, y) holds (x, y, 7, 255).
  Bytes px(10 * 10 * 4);
  for (std::uint8_t y = 0; y < 10; ++y)
    for (std::uint8_t x = 0; x < 10; ++x) {
      std::uint8_t* p = &px[(y * 10 + x) * 4];
      p[0] = x, p[1] = y, p[2] = 7, p[3] = 255;
    }
  auto n = sample_pixel_neighbourhood(px, 10, 10, 0, 0);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->color, (Rgb8{0, 0, 7}));
  for (int row = 0; row < 9; ++row)
    for (int col = 0; col < 9; ++col) {
      const std::uint8_t* p = &n->pixels[(row * 9 + col) * 4];
      EXPECT_EQ(p[0], std::max(col - 4, 0));
      EXPECT_EQ(p[1], std::max(row - 4, 0));
    }
  auto far = sample_pixel_neighbourhood(px, 10, 10, 9, 5);
  ASSERT_TRUE(far);
  EXPECT_EQ(far->pixels[(4 * 9 + 8) * 4], 9);      // clamped on the right
  EXPECT_EQ(far->pixels[(8 * 9 + 0) * 4 + 1], 9);  // row y + 4
  EXPECT_FALSE(sample_pixel_neighbourhood(px, 10, 10, 10, 0));
}

}  // namespace
}  // namespace quoril
