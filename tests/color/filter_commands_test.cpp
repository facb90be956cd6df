#include "color/commands/filter_dispatch.h"
#include "color/commands/filter_preview.h"

#include <gtest/gtest.h>

#include <random>

namespace quoril {
namespace {

std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> b(n * 4);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

TEST(FilterDispatch, PerPixelKindsStayInsideTheSelectionRows) {
  constexpr std::uint32_t w = 16, h = 12;
  const auto src = noise(w * h, 1);
  std::vector<std::uint8_t> mask(w * h, 0);
  for (std::uint32_t y = 4; y <= 6; ++y)
    for (std::uint32_t x = 0; x < w; ++x) mask[y * w + x] = 255;
  auto px = src;
  run_filter({px, w, h, 96}, {mask, 4u, 6u}, InvertData{}, FilterMode::Final);
  for (std::size_t i = 0; i < w * h; ++i) {
    const bool inside = i / w >= 4 && i / w <= 6;
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(px[i * 4 + c], inside ? 255 - src[i * 4 + c] : src[i * 4 + c]) << i;
  }
  // A blur reads the whole buffer but writes only where the mask lets it.
  auto blurred = src;
  run_filter({blurred, w, h, 96}, {mask, 4u, 6u}, GaussianBlurFilter{2}, FilterMode::Final);
  for (std::size_t i = 0; i < w * h; ++i)
    if (mask[i] == 0) {
      for (int c = 0; c < 4; ++c) ASSERT_EQ(blurred[i * 4 + c], src[i * 4 + c]);
    }
  EXPECT_NE(blurred, src);
  auto untouched = src;
  run_filter({untouched, w, h, 96}, {}, std::monostate{}, FilterMode::Final);
  EXPECT_EQ(untouched, src);
}

TEST(FilterPreview, PreviewsOffTheMainThreadAndCancelRestoresEveryByte) {
  constexpr std::uint32_t w = 64, h = 48;
  FilterPreviewSource source;
  source.pixels = noise(w * h, 2);
  source.width = w, source.height = h;
  source.lock_transparency = true;
  const auto original = source.pixels;
  FilterPreviewSession session(std::move(source));
  session.request(GaussianBlurFilter{1});
  const std::uint64_t last = session.request(GaussianBlurFilter{3});
  auto result = session.wait_for(last);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->generation, last);
  auto expected = original;
  run_filter({expected, w, h, 96}, {}, GaussianBlurFilter{3}, FilterMode::Final);
  restore_locked_alpha(expected, original);
  EXPECT_EQ(result->pixels, expected);
  for (std::size_t i = 0; i < w * h; ++i) ASSERT_EQ(result->pixels[i * 4 + 3], original[i * 4 + 3]);
  EXPECT_EQ(session.committed(), original);  // what Cancel installs
  EXPECT_EQ(session.apply(GaussianBlurFilter{3}), expected);
  EXPECT_FALSE(session.poll());
}

TEST(FilterPreview, ClosingWhileAPreviewRunsDoesNotWait) {
  FilterPreviewSource source;
  source.pixels = noise(512 * 512, 3);
  source.width = source.height = 512;
  auto session = std::make_unique<FilterPreviewSession>(std::move(source));
  session->request(MedianFilter{20, 50});
  session.reset();  // returns at once; the worker ends on its own
  SUCCEED();
}

}  // namespace
}  // namespace quoril
