#include "common/stroke_preview_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quoril {
namespace {

// A 4x4 premultiplied buffer, every pixel (64, 0, 0, 128) but the given transparent ones.
std::vector<std::uint8_t> half_red(std::initializer_list<int> clear = {}) {
  std::vector<std::uint8_t> px(4 * 4 * 4);
  for (int i = 0; i < 16; ++i) {
    px[i * 4] = 64;
    px[i * 4 + 3] = 128;
  }
  for (int i : clear) px[i * 4] = px[i * 4 + 3] = 0;
  return px;
}

TEST(AverageDiskColor, UnpremultipliesTheCountedPixels) {
  const auto px = half_red();
  auto all = average_disk_color(px, 4, 4, 2, 2, 3, 0, 0);
  ASSERT_TRUE(all);
  EXPECT_FLOAT_EQ(all->red, 127.5f);
  EXPECT_FLOAT_EQ(all->green, 0);
  // A radius of 0 counts only the pixel whose centre is the (offset) centre.
  std::vector<std::uint8_t> one(4 * 4 * 4, 0);
  one[(2 * 4 + 1) * 4 + 1] = 200;
  one[(2 * 4 + 1) * 4 + 3] = 200;
  auto exact = average_disk_color(one, 4, 4, 0.5f, 1.5f, 0, 1, 1);
  ASSERT_TRUE(exact);
  EXPECT_FLOAT_EQ(exact->green, 255);
  EXPECT_FALSE(average_disk_color(one, 4, 4, 0.6f, 1.5f, 0, 1, 1));
}

TEST(AverageDiskColor, NothingCountedGivesNoColour) {
  const auto px = half_red({0, 1, 4, 5});
  struct Case {
    float x, y, r;
    int ox, oy;
  } cases[] = {
      {-10, -10, 2, 0, 0},                                     // wholly outside
      {2, 2, 1, 100, 0},                                       // moved outside by the offset
      {1, 1, 0.75f, 0, 0},                                     // over transparent pixels only
      {2, 2, 1, std::numeric_limits<int>::max(), 0},           // an offset that would wrap round
  };
  for (const Case& c : cases)
    EXPECT_FALSE(average_disk_color(px, 4, 4, c.x, c.y, c.r, c.ox, c.oy)) << c.x << "," << c.y << " r " << c.r;
}

TEST(FallbackSegmentWeights, OneEntryWithClampedInputs) {
  struct Case {
    float v, gamma, d, h, first, second;
  } cases[] = {
      {1, 0.5f, 2, 2, 1, 0.5f},  {1, 4, 0, 1, 1, 0},         {0, 2, 1, 0.2f, 0, 0.5f},
      {2, 9, 1, 1, 1, 0.5f},     {0.5f, 1, 3, 3, 0.5f, 0.5f}, {0.5f, 0, 2, 1, 1 - std::pow(0.5f, 0.001f), 0.75f},
  };
  for (const Case& c : cases) {
    auto w = fallback_segment_weights(77, c.v, c.gamma, c.d, c.h);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].position, 77u);
    EXPECT_NEAR(w[0].first, c.first, 1e-6) << c.v << " " << c.gamma;
    EXPECT_NEAR(w[0].second, c.second, 1e-6) << c.d << " " << c.h;
  }
}

}  // namespace
}  // namespace quoril
