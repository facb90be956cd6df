#include "tools/histogram/layer_histogram.h"

#include <gtest/gtest.h>

#include <numeric>

namespace quoril {
namespace {

std::uint64_t total(const std::array<std::uint32_t, 256>& t) { return std::accumulate(t.begin(), t.end(), std::uint64_t{0}); }

TEST(LayerHistogram, CountsStraightColourOfVisiblePixels) {
  // Opaque white, opaque pure red, a transparent pixel, and a half-covered white (premultiplied
  // in linear light: encoded 188 is about half of linear 1.0), which counts as white.
  std::vector<std::uint8_t> px = {255, 255, 255, 255, 255, 0, 0, 255, 0, 0, 0, 0, 188, 188, 188, 128};
  const LayerHistogram h = layer_pixel_histogram(px);
  EXPECT_EQ(total(h[0]), 3u) << "the transparent pixel is not counted";
  EXPECT_EQ(h[0][255], 2u) << "white reaches the top luminance bin";
  EXPECT_EQ(h[0][76], 1u);  // 0.299 x 255, truncated
  EXPECT_EQ(h[1][255], 3u);
  EXPECT_EQ(h[2][255], 2u);
  EXPECT_EQ(h[2][0], 1u);
  EXPECT_EQ(h[3][0], 1u);

  // A large transparent layer (the parallel conversion) and a too-short buffer: empty tables.
  const LayerHistogram empty = layer_pixel_histogram(std::vector<std::uint8_t>(512 * 512 * 4, 0));
  for (const auto& t : empty) EXPECT_EQ(total(t), 0u);
  EXPECT_EQ(total(layer_pixel_histogram({1, 2, 3})[0]), 0u);
}

TEST(LayerHistogram, MaskPlaneFillsEveryTable) {
  const std::vector<std::uint8_t> plane = {255, 255, 0, 17};
  const LayerHistogram h = mask_plane_histogram(plane);
  for (const auto& t : h) {
    EXPECT_EQ(t[255], 2u);
    EXPECT_EQ(t[0], 1u);
    EXPECT_EQ(t[17], 1u);
  }
}

}  // namespace
}  // namespace quoril
