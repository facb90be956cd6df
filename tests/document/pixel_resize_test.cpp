#include "common/pixel_resize.h"

#include <gtest/gtest.h>

#include "document/canvas_raster.h"

namespace quoril {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes grey_row(std::initializer_list<std::uint8_t> values) {
  Bytes out;
  for (auto v : values) out.insert(out.end(), {v, v, v, 255});
  return out;
}

TEST(PixelResize, OrientationsMovePixelsExactly) {
  // 3 x 2: a b c / d e f, one byte each.
  const Bytes plane{'a', 'b', 'c', 'd', 'e', 'f'};
  EXPECT_EQ(orient_byte_plane(plane, 3, 2, 0), (Bytes{'d', 'a', 'e', 'b', 'f', 'c'}));
  EXPECT_EQ(orient_byte_plane(plane, 3, 2, 1), (Bytes{'c', 'f', 'b', 'e', 'a', 'd'}));
  EXPECT_EQ(orient_byte_plane(plane, 3, 2, 2), (Bytes{'f', 'e', 'd', 'c', 'b', 'a'}));
  EXPECT_EQ(orient_byte_plane(plane, 3, 2, 3), (Bytes{'c', 'b', 'a', 'f', 'e', 'd'}));
  EXPECT_EQ(orient_byte_plane(plane, 3, 2, 4), (Bytes{'d', 'e', 'f', 'a', 'b', 'c'}));
  Bytes rgba(5 * 3 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7);
  Bytes turned = rgba;
  std::uint32_t w = 5, h = 3;
  for (int k = 0; k < 4; ++k) {
    turned = orient_rgba(turned, w, h, 0);
    std::swap(w, h);
  }
  EXPECT_EQ(turned, rgba);
}

TEST(PixelResize, ShiftFillsOrRepeatsTheEdge) {
  Bytes zeros(20 * 2, 0);
  auto shifted = shift_byte_plane(zeros, 20, 2, 20, 2, -10, 0, PlaneFill::Full);
  for (std::uint32_t x = 0; x < 20; ++x) EXPECT_EQ(shifted[x], x < 10 ? 0 : 255) << x;

  Bytes px = grey_row({10, 20, 30, 40});  // 2 x 2
  auto grown = shift_rgba(px, 2, 2, 8, 8, 5, 5, EdgeMode::RepeatEdge);
  for (std::uint32_t y = 0; y < 5; ++y)
    for (std::uint32_t x = 0; x < 5; ++x) EXPECT_EQ(grown[(y * 8 + x) * 4], 10);
  EXPECT_EQ(grown[(7 * 8 + 7) * 4], 40);
  auto clear = shift_rgba(px, 2, 2, 8, 8, 5, 5, EdgeMode::Fill);
  EXPECT_EQ(clear[0], 0);
  EXPECT_EQ(clear[(5 * 8 + 5) * 4], 10);
}

TEST(PixelResize, ResampleKernelsOnFixtures) {
  // Growth is bilinear; alpha-weighted colour.
  auto up = resample_rgba(grey_row({0, 255}), 2, 1, 4, 1);
  EXPECT_EQ(up, grey_row({0, 64, 191, 255}));
  EXPECT_EQ(resample_filter_for(2, 1, 4, 1), ResampleFilter::Bilinear);
  // Shrinking is a box average: colour weighted by alpha, alpha averaged.
  auto down = resample_rgba(grey_row({0, 64, 191, 255}), 4, 1, 2, 1);
  EXPECT_EQ(down, grey_row({32, 223}));
  auto half = resample_rgba(Bytes{255, 0, 0, 255, 0, 0, 0, 0}, 2, 1, 1, 1);
  EXPECT_EQ(half, (Bytes{255, 0, 0, 128}));
  // Transparent neighbours do not darken a growing edge.
  auto edge = resample_rgba(Bytes{200, 100, 50, 255, 0, 0, 0, 0}, 2, 1, 4, 1);
  EXPECT_EQ(edge[4], 200);
  EXPECT_EQ(edge[7], 191);
  EXPECT_EQ(resample_byte_plane(Bytes{0, 255}, 2, 1, 4, 1), (Bytes{0, 64, 191, 255}));
  EXPECT_EQ(resample_byte_plane(Bytes{0, 64, 191, 255}, 4, 1, 2, 1), (Bytes{32, 223}));
  EXPECT_TRUE(resample_rgba(grey_row({1}), 1, 1, 0, 5).empty());
  EXPECT_TRUE(resample_byte_plane(Bytes{1}, 1, 1, 3, 0).empty());
  EXPECT_EQ(resample_rgba_plain(Bytes{255, 0, 0, 255, 0, 0, 0, 0}, 2, 1, 1, 1), (Bytes{127, 0, 0, 127}));
}

TEST(PixelResize, MaskDispatchAndPacking) {
  CanvasMap flip{-1, 1, 3, 0, false};
  EXPECT_EQ(map_mask_plane(Bytes{1, 2, 3}, 3, 1, 3, 1, flip), (Bytes{3, 2, 1}));
  CanvasMap shift{1, 1, 1, 0, false};
  EXPECT_EQ(map_mask_plane(Bytes{1, 2, 3}, 3, 1, 3, 1, shift), (Bytes{255, 1, 2}));

  Bytes rgba(300 * 10 * 4, 0);
  for (std::size_t i = 0; i < 256 * 4; i += 4) rgba[i] = 99;  // colour without alpha
  auto cells = pack_rgba_cells(rgba, 300, 10);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_FALSE(cells[0]);
  rgba[(299 * 4) + 3] = 1;
  EXPECT_TRUE(pack_rgba_cells(rgba, 300, 10)[1]);

  Bytes mask(300 * 10, 255);
  auto mcells = pack_mask_cells(mask, 300, 10);
  EXPECT_FALSE(mcells[0] || mcells[1]);
  mask[5] = 254;
  mcells = pack_mask_cells(mask, 300, 10);
  EXPECT_TRUE(mcells[0]);
  EXPECT_FALSE(mcells[1]);
}

TEST(PixelResize, PremultiplyRoundTripKeepsOpaqueAndClearPixels) {
  Bytes px{10, 200, 30, 255, 40, 50, 60, 0, 100, 100, 100, 128};
  Bytes straight = px;
  unpremultiply_linear_pixels(straight);
  EXPECT_EQ(std::vector(straight.begin(), straight.begin() + 8), std::vector(px.begin(), px.begin() + 8));
  EXPECT_GT(straight[8], 100);  // straight colour of a half-covered pixel is brighter
  premultiply_linear_pixels(straight);
  EXPECT_EQ(straight[7], 0);
  EXPECT_EQ(straight[4], 0);  // alpha 0 clears the colour
  EXPECT_NEAR(straight[8], 100, 1);
  Bytes half{200, 100, 50, 128};
  premultiply_linear_pixels(half);
  EXPECT_EQ(half, (Bytes{147, 72, 34, 128}));
}

}  // namespace
}  // namespace quoril
