#include "document/color_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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

TEST(ColorSample, AveragesInLinearLightWeightedByAlpha) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> px;  // 3 x 1, straight unless premultiplied
    std::uint32_t x;
    std::uint16_t radius;
    PixelForm form;
    std::optional<Rgb8> expected;
  };
  const std::vector<std::uint8_t> bw = {0, 0, 0, 255, 255, 255, 255, 255, 10, 20, 30, 0};
  const Case cases[] = {
      {"radius 0 is the pixel", bw, 1, 0, PixelForm::Straight, Rgb8{255, 255, 255}},
      {"black and white average to linear one half", {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0}, 0, 1,
       PixelForm::Straight, Rgb8{188, 188, 188}},
      {"a radius past 300 counts as 300", bw, 1, 1000, PixelForm::Straight, Rgb8{188, 188, 188}},
      {"alpha only weights the colour", {255, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, PixelForm::Straight, Rgb8{255, 0, 0}},
      // Stored bytes are linear light times alpha, sRGB-encoded: 128 at alpha 128 is a darker
      // red, not full red (decoding after un-premultiplying the bytes would give 255).
      {"premultiplied red of half alpha", {128, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 1, PixelForm::Premultiplied,
       Rgb8{175, 0, 0}},
      {"a transparent spot gives nothing", bw, 2, 0, PixelForm::Straight, std::nullopt},
      {"off the buffer gives nothing", bw, 3, 0, PixelForm::Straight, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sample_average_color(c.px, 3, 1, c.x, 0, c.radius, c.form), c.expected) << c.what;

  // 302 x 1, black at the left end and white at the right: a radius of 1000 reaches only 300
  // pixels, so the white one 301 away stays out.
  std::vector<std::uint8_t> row(302 * 4, 0);
  row[3] = 255;
  std::fill_n(row.begin() + 301 * 4, 4, std::uint8_t{255});
  EXPECT_EQ(sample_average_color(row, 302, 1, 0, 0, 1000, PixelForm::Straight), (Rgb8{0, 0, 0}));
  EXPECT_EQ(sample_average_color(row, 302, 1, 1, 0, 1000, PixelForm::Straight), (Rgb8{188, 188, 188}));
}

}  // namespace
}  // namespace quoril
