#include "color/adjustment_sanitize.h"
#include "color/adjustments/color_lookup.h"
#include "color/adjustments/rasterize_adjustment.h"
#include "color/filters/convolution_filters.h"
#include "color/filters/filter_pixels.h"
#include "color/filters/filter_settings.h"
#include "color/filters/spatial_filters.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace quoril {
namespace {

using Buf = std::vector<std::uint8_t>;

Buf solid(std::size_t n, std::array<std::uint8_t, 4> c) {
  Buf b;
  for (std::size_t i = 0; i < n; ++i) b.insert(b.end(), c.begin(), c.end());
  return b;
}
Buf noise(std::size_t n, unsigned seed, bool opaque = false) {
  std::mt19937 rng(seed);
  Buf b(n * 4);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  if (opaque)
    for (std::size_t i = 0; i < n; ++i) b[i * 4 + 3] = 255;
  return b;
}
std::array<std::uint8_t, 4> pixel(const Buf& b, std::size_t i) {
  return {b[i * 4], b[i * 4 + 1], b[i * 4 + 2], b[i * 4 + 3]};
}

TEST(FilterPixels, InvertThresholdAndMasks) {
  Buf b = noise(64, 1);
  const Buf before = b;
  invert_colors(b, {});
  invert_colors(b, {});
  EXPECT_EQ(b, before);

  Buf red = solid(1, {0, 10, 20, 0});
  const std::uint8_t half[] = {128};
  invert_colors(red, half);
  EXPECT_EQ(pixel(red, 0), (std::array<std::uint8_t, 4>{128, 128, 128, 0}));

  Buf greys{127, 127, 127, 9, 128, 128, 128, 0, 255, 255, 255, 3};
  threshold_filter(greys, {}, 0.5f);
  EXPECT_EQ(greys, (Buf{0, 0, 0, 9, 255, 255, 255, 0, 255, 255, 255, 3}));
  Buf all = noise(16, 2);
  threshold_filter(all, {}, 0.0f);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(all[i * 4], 255);

  const Buf masked_before = noise(16, 3);
  Buf masked = masked_before;
  const Buf zero(16, 0);
  apply_hue_saturation(masked, zero, HslData{90, 0.5f, 0.2f});
  apply_color_to_alpha(masked, zero, 0.2f, 0.8f, {255, 255, 255});
  gaussian_blur(masked, 4, 4, zero, 3);
  median_filter(masked, 4, 4, zero, 50, 1);
  motion_blur(masked, 4, 4, zero, 30, 5);
  edge_detect(masked, 4, 4, zero, false);
  EXPECT_EQ(masked, masked_before);
}

TEST(FilterPixels, TableFilters) {
  Buf ramp;
  for (int v = 0; v < 256; ++v) ramp.insert(ramp.end(), {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 77});
  Buf p4 = ramp;
  apply_posterize(p4, {}, 4);
  const std::pair<int, int> bands[] = {{0, 0}, {63, 0}, {64, 85}, {127, 85}, {128, 170}, {191, 170}, {192, 255}};
  for (auto [v, out] : bands) EXPECT_EQ(p4[v * 4], out) << v;
  Buf p256 = ramp;
  apply_posterize(p256, {}, 300);
  EXPECT_EQ(p256, ramp);

  Buf bc = ramp;
  apply_brightness_contrast(bc, {}, 0, 0);
  EXPECT_EQ(bc, ramp);
  apply_brightness_contrast(bc, {}, 0, -1);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(bc[v * 4], 128);

  Buf gm = ramp;
  apply_gradient_map(gm, {}, gradient_map_table(new_gradient_map()));
  for (int v = 0; v < 256; ++v) ASSERT_EQ(gm[v * 4 + 1], v);  // greys take their own entry

  Buf cb = ramp;
  ColorBalanceData balance;
  apply_color_balance(cb, {}, balance);
  EXPECT_EQ(cb, ramp);
  balance.midtones = {0.8f, -0.3f, 0.1f};
  balance.preserve_luminosity = true;
  apply_color_balance(cb, {}, balance);
  for (int v = 0; v < 256; ++v) {
    const int mx = std::max({cb[v * 4], cb[v * 4 + 1], cb[v * 4 + 2]});
    const int mn = std::min({cb[v * 4], cb[v * 4 + 1], cb[v * 4 + 2]});
    ASSERT_NEAR((mx + mn) / 2.0, v, 1.0);  // a grey keeps its own lightness
    ASSERT_EQ(cb[v * 4 + 3], 77);
  }
}

TEST(FilterPixels, HueSaturationAndColorToAlpha) {
  Buf b = noise(256, 4);
  const Buf before = b;
  apply_hue_saturation(b, {}, HslData{});
  EXPECT_EQ(b, before);
  Buf red = solid(1, {255, 0, 0, 200});
  apply_hue_saturation(red, {}, HslData{180, 0, 0});
  EXPECT_EQ(pixel(red, 0), (std::array<std::uint8_t, 4>{0, 255, 255, 200}));

  Buf paper{255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255};
  apply_color_to_alpha(paper, {}, 0, 1, {255, 255, 255});
  EXPECT_EQ(pixel(paper, 0)[3], 0);
  EXPECT_EQ(pixel(paper, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  Buf mid = solid(1, {128, 128, 128, 255});
  apply_color_to_alpha(mid, {}, 0, 1, {255, 255, 255});
  EXPECT_NEAR(pixel(mid, 0)[3], 128, 1);
  EXPECT_LE(pixel(mid, 0)[0], 2);  // un-mixed from white: pushed to black
}

TEST(FilterPixels, HalftoneDots) {
  Buf white = solid(64, {255, 255, 255, 9});
  halftone_filter(white, 8, 8, {}, 300, HalftoneParams{});
  EXPECT_EQ(white, solid(64, {255, 255, 255, 9}));
  Buf lines = solid(64, {128, 128, 128, 255});
  halftone_filter(lines, 8, 8, {}, 300, HalftoneParams{85, 0, 1, 2});
  for (std::size_t y = 0; y < 8; ++y)
    for (std::size_t x = 1; x < 8; ++x) ASSERT_EQ(lines[(y * 8 + x) * 4], lines[y * 8 * 4]);
}

TEST(SpatialFilters, GaussianBlur) {
  EXPECT_EQ(gaussian_kernel_1d(0.5f).weights.size(), 5u);
  EXPECT_EQ(gaussian_kernel_1d(4.0f).half, 12u);
  Buf b = noise(36, 5);
  const Buf before = b;
  gaussian_blur(b, 6, 6, {}, 0.49f);
  EXPECT_EQ(b, before);
  Buf one = solid(1, {10, 20, 30, 40});
  gaussian_blur(one, 1, 1, {}, 5);
  EXPECT_EQ(one, solid(1, {10, 20, 30, 40}));
  Buf clear = noise(36, 6);
  for (std::size_t i = 0; i < 36; ++i) clear[i * 4 + 3] = 0;
  gaussian_blur(clear, 6, 6, {}, 2);
  EXPECT_EQ(clear, Buf(36 * 4, 0));
  // An opaque pixel among transparent ones keeps its colour and gains transparency.
  Buf dot(25 * 4, 0);
  dot[12 * 4] = 200, dot[12 * 4 + 1] = 50, dot[12 * 4 + 2] = 10, dot[12 * 4 + 3] = 255;
  gaussian_blur(dot, 5, 5, {}, 1);
  for (std::size_t i = 0; i < 25; ++i)
    if (dot[i * 4 + 3] > 2) {
      EXPECT_NEAR(dot[i * 4], 200, 1);
      EXPECT_NEAR(dot[i * 4 + 1], 50, 1);
    }
  EXPECT_LT(dot[12 * 4 + 3], 255);
  std::vector<float> plane(10, 1.0f);
  gaussian_blur_plane(plane, 3, 3, 2);  // wrong length: nothing
  EXPECT_EQ(plane, std::vector<float>(10, 1.0f));
}

// Wide plane blurs run as box cascades: each stays within a few percent of the Gaussian it
// stands for, keeps a dot where it was (even box widths are offset both ways) and keeps a
// flat plane flat up to the edges.
TEST(SpatialFilters, WidePlaneBlursFollowTheGaussian) {
  constexpr std::uint32_t kW = 161, kH = 121;
  for (const float sigma : {4.0f, 5.3f, 7.3f, 14.0f}) {
    SCOPED_TRACE(sigma);
    EXPECT_TRUE(gaussian_plane_uses_boxes(sigma));
    std::vector<float> plane(std::size_t{kW} * kH, 0.0f);
    for (std::uint32_t y = 40; y < 81; ++y)
      for (std::uint32_t x = 50; x < 111; ++x) plane[y * kW + x] = 1.0f;  // a block: two edges each way
    std::vector<float> direct = plane, scratch(plane.size());
    const GaussianKernel k = gaussian_kernel_1d(sigma);
    convolve_rows_1d(direct.data(), scratch.data(), kW, kH, k);
    convolve_columns_1d(scratch.data(), direct.data(), kW, kH, k);
    gaussian_blur_plane(plane, kW, kH, sigma);
    float worst = 0;
    for (std::size_t i = 0; i < plane.size(); ++i) worst = std::max(worst, std::abs(plane[i] - direct[i]));
    EXPECT_LT(worst, 0.04f);
    std::vector<float> dot(std::size_t{kW} * kH, 0.0f);
    dot[60 * kW + 80] = 1.0f;
    gaussian_blur_plane(dot, kW, kH, sigma);
    double mass = 0, mx = 0, my = 0;
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        const double v = dot[y * kW + x];
        mass += v, mx += v * x, my += v * y;
      }
    EXPECT_NEAR(mass, 1.0, 1e-4);
    EXPECT_NEAR(mx / mass, 80.0, 0.01);
    EXPECT_NEAR(my / mass, 60.0, 0.01);
    std::vector<float> flat(std::size_t{kW} * kH, 0.75f);
    gaussian_blur_plane(flat, kW, kH, sigma);
    for (const float v : flat) ASSERT_NEAR(v, 0.75f, 1e-5f);
  }
  EXPECT_FALSE(gaussian_plane_uses_boxes(3.9f));
  EXPECT_EQ(gaussian_plane_samples_per_pixel(3.9f), 2u * 25u);
  EXPECT_EQ(gaussian_plane_samples_per_pixel(40.0f), gaussian_plane_samples_per_pixel(400.0f));
}

TEST(SpatialFilters, DiscsAndMedian) {
  EXPECT_EQ(disc_half_widths(1), (std::vector<std::uint32_t>{1, 0}));
  EXPECT_EQ(disc_size(disc_half_widths(1)), 5u);
  EXPECT_EQ(disc_size(disc_half_widths(2)), 13u);
  EXPECT_EQ(disc_half_widths(3), (std::vector<std::uint32_t>{3, 2, 2, 0}));
  EXPECT_EQ(disc_size(disc_half_widths(3)), 29u);
  EXPECT_EQ(percentile_rank(50, 29), 14u);
  EXPECT_EQ(percentile_rank(std::numeric_limits<float>::quiet_NaN(), 29), 0u);
  EXPECT_EQ(isqrt_floor(99), 9u);
  EXPECT_EQ(isqrt_floor(~std::uint64_t{0}), 4294967295u);

  Buf speck = solid(25, {255, 255, 255, 255});
  speck[12 * 4] = speck[12 * 4 + 1] = speck[12 * 4 + 2] = 0;
  median_filter(speck, 5, 5, {}, 50, 1);
  EXPECT_EQ(speck, solid(25, {255, 255, 255, 255}));

  Buf ink = solid(25, {255, 255, 255, 255});
  ink[12 * 4] = ink[12 * 4 + 1] = ink[12 * 4 + 2] = 0;
  median_filter(ink, 5, 5, {}, 0, 1);  // the darkest neighbour: the dot grows into a plus
  for (std::size_t i : {7u, 11u, 12u, 13u, 17u}) EXPECT_EQ(ink[i * 4], 0) << i;
  EXPECT_EQ(ink[6 * 4], 255);

  Buf a = noise(100, 7, true), b = a;
  median_filter(a, 10, 10, {}, 50, 250);
  median_filter(b, 10, 10, {}, 50, 100);
  EXPECT_EQ(a, b);
  for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(a[i * 4 + 3], 255);

  Buf flat = solid(49, {90, 60, 30, 255});
  lens_blur(flat, 7, 7, {}, 2);
  EXPECT_EQ(flat, solid(49, {90, 60, 30, 255}));
}

TEST(ConvolutionFilters, KernelsAndFilters) {
  const auto one = motion_blur_kernel(1, 0);
  EXPECT_EQ(one.width, 7u);
  const auto taps1 = kernel_taps(one);
  ASSERT_EQ(taps1.size(), 1u);
  EXPECT_EQ(taps1[0].dx, 0);
  const auto three = motion_blur_kernel(3, 0);
  const auto taps3 = kernel_taps(three);
  ASSERT_EQ(taps3.size(), 3u);
  EXPECT_FLOAT_EQ(three.scale, 1.0f / 3);
  const auto four = kernel_taps(motion_blur_kernel(4, 0));
  ASSERT_EQ(four.size(), 5u);
  EXPECT_FLOAT_EQ(four[0].weight, 0.5f);
  EXPECT_TRUE(kernel_taps(emboss_kernel(40, 0)).empty());

  Buf opaque = noise(64, 8, true);
  motion_blur(opaque, 8, 8, {}, 30, 6);
  for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(opaque[i * 4 + 3], 255);

  Buf flat = solid(16, {40, 80, 120, 0});
  convolve_image(flat, 4, 4, {}, emboss_kernel(135, 1), ConvolveChannels::ColorOnly);
  EXPECT_EQ(flat, solid(16, {128, 128, 128, 0}));

  Buf edges = solid(16, {70, 70, 70, 33});
  edge_detect(edges, 4, 4, {}, false);
  EXPECT_EQ(edges, solid(16, {0, 0, 0, 33}));
  edge_detect(edges, 4, 4, {}, true);
  EXPECT_EQ(edges, solid(16, {255, 255, 255, 33}));
  Buf step = solid(16, {0, 0, 0, 255});
  for (std::size_t y = 0; y < 4; ++y)
    for (std::size_t x = 2; x < 4; ++x) step[(y * 4 + x) * 4] = 255;
  edge_detect(step, 4, 4, {}, false);
  EXPECT_EQ(step[(1 * 4 + 1) * 4], 255);
  EXPECT_EQ(step[(1 * 4 + 2) * 4], 255);
  EXPECT_EQ(step[(1 * 4 + 0) * 4], 0);

  Buf grey = solid(25, {100, 100, 100, 255});
  grey[12 * 4] = grey[12 * 4 + 1] = grey[12 * 4 + 2] = 150;
  apply_sharpen(grey, 5, 5, {}, SharpenData{1, 1, true, 0}, FilterMode::Final);
  EXPECT_EQ(grey[12 * 4], grey[12 * 4 + 1]);
  EXPECT_GT(grey[12 * 4], 150);
}

TEST(FilterSettings, NeutralSettings) {
  auto neutral = [](FilterSettings s) { return filter_settings_is_neutral(s); };
  ChannelLevels lv;
  lv.red = {0.2f, 1, 1, 0, 1};
  EXPECT_TRUE(neutral(lv));
  lv.per_channel = true;
  EXPECT_FALSE(neutral(lv));
  CurvesData straight = std::get<CurvesData>(new_filter_settings(2));
  EXPECT_TRUE(neutral(straight));
  straight.curves[0].count = 3;
  straight.curves[0].points[1] = {0.5f, 0.5f};
  straight.curves[0].points[2] = {1, 1};
  EXPECT_FALSE(neutral(straight));
  EXPECT_TRUE(neutral(GaussianBlurFilter{0.49f}));
  EXPECT_FALSE(neutral(GaussianBlurFilter{0.5f}));
  EXPECT_FALSE(neutral(PosterizeData{255}));
  EXPECT_TRUE(neutral(PosterizeData{1000}));
  EXPECT_TRUE(neutral(MotionBlurFilter{77, 1}));
  EXPECT_FALSE(neutral(MotionBlurFilter{0, 2}));
  EXPECT_TRUE(neutral(BrightnessContrastData{-0.0f, 0}));
  EXPECT_FALSE(neutral(BrightnessContrastData{std::numeric_limits<float>::quiet_NaN(), 0}));
  EXPECT_FALSE(neutral(ThresholdFilter{0}));
  EXPECT_FALSE(neutral(InvertData{}));
  for (std::uint8_t k = 0; k < kFilterKindCount; ++k)
    EXPECT_EQ(filter_kind_of(new_filter_settings(k)), k);
  EXPECT_STREQ(filter_display_name(12), "Color to Alpha");
}

TEST(RasterizeAdjustment, KindsApplyTheirTables) {
  const Buf src = noise(32 * 32, 9);
  auto run = [&](const AdjustmentKind& k) {
    Buf b = src;
    rasterize_adjustment_pixels(k, b, 32, 32);
    return b;
  };
  EXPECT_EQ(run(identity_color_lookup()), src);
  EXPECT_EQ(run(ExposureData{}), src);
  EXPECT_EQ(run(MotionBlurData{40, 1}), src);
  EXPECT_EQ(run(MotionBlurData{40, 500}), run(MotionBlurData{40, 200}));
  ColorBalanceData cb;
  cb.highlights = {0.3f, 0, -0.2f};
  ColorBalanceData cb_keep = cb;
  cb_keep.preserve_luminosity = true;
  EXPECT_EQ(run(cb), run(cb_keep));
  const Buf inv = run(InvertData{});
  for (std::size_t i = 0; i < src.size(); ++i)
    ASSERT_EQ(inv[i], i % 4 == 3 ? src[i] : 255 - src[i]);
  const Buf bw = run(std::get<BlackWhiteData>(new_adjustment(10)));
  for (std::size_t i = 0; i < 32 * 32; ++i) {
    ASSERT_EQ(bw[i * 4], bw[i * 4 + 1]);
    ASSERT_EQ(bw[i * 4 + 3], src[i * 4 + 3]);  // alpha kept, also where it is 0
  }
  const Buf dark = run(ModernBrightnessContrastData{-40, 0, false});
  Buf ends{0, 0, 0, 255, 255, 255, 255, 255};
  rasterize_adjustment_pixels(ModernBrightnessContrastData{-40, 0, false}, ends, 2, 1);
  EXPECT_EQ(ends, (Buf{0, 0, 0, 255, 255, 255, 255, 255}));
  (void)dark;
}

// The blur's passes and Median's rank, worked in vector lanes, blocks of rows and columns and
// their tails, against the plain per-pixel sums and a sort of each disc: the same floats and
// bytes. The plane's sides cover whole blocks, spans and leftover columns and rows.
TEST(SpatialFilters, LanePassesMatchThePlainLoops) {
  const std::uint32_t w = 331, h = 71;
  std::mt19937 rng(5);
  std::vector<float> plane(std::size_t{w} * h);
  for (float& v : plane) v = static_cast<float>(rng() % 1000) / 999.0f;
  const auto clamped = [](std::int64_t v, std::uint32_t size) {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, std::int64_t{size} - 1));
  };
  for (const float sigma : {1.0f, 3.3f, 20.0f}) {
    const GaussianKernel k = gaussian_kernel_1d(sigma);
    const auto half = static_cast<std::int64_t>(k.half);
    std::vector<float> rows(plane.size()), columns(plane.size()), want_rows(plane.size()), want_columns(plane.size());
    convolve_rows_1d(plane.data(), rows.data(), w, h, k);
    convolve_columns_1d(plane.data(), columns.data(), w, h, k);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        float across = 0, down = 0;
        for (std::size_t j = 0; j < k.weights.size(); ++j) {
          const std::int64_t d = std::int64_t(j) - half;
          across += k.weights[j] * plane[std::size_t{y} * w + clamped(std::int64_t(x) + d, w)];
          down += k.weights[j] * plane[clamped(std::int64_t(y) + d, h) * w + x];
        }
        want_rows[std::size_t{y} * w + x] = across;
        want_columns[std::size_t{y} * w + x] = down;
      }
    }
    EXPECT_EQ(rows, want_rows) << "rows, sigma " << sigma;
    EXPECT_EQ(columns, want_columns) << "columns, sigma " << sigma;
  }

  std::vector<std::uint8_t> bytes(std::size_t{w} * h);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  // Radius 5 and 8 have at most 255 values a disc (the lanes), 12 more (the histogram).
  for (const std::uint32_t r : {5u, 8u, 12u}) {
    const auto hw = disc_half_widths(r);
    const std::uint32_t n = disc_size(hw);
    for (const float percentile : {0.0f, 50.0f, 83.0f}) {
      const std::uint32_t rank = percentile_rank(percentile, n);
      const auto got = disc_rank_plane(bytes, w, h, r, rank, n, hw);
      std::vector<std::uint8_t> disc;
      std::size_t wrong = 0;
      for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
          disc.clear();
          for (std::int64_t dy = -std::int64_t(r); dy <= std::int64_t(r); ++dy) {
            const auto reach = std::int64_t(hw[static_cast<std::size_t>(std::abs(dy))]);
            for (std::int64_t dx = -reach; dx <= reach; ++dx)
              disc.push_back(bytes[clamped(std::int64_t(y) + dy, h) * w + clamped(std::int64_t(x) + dx, w)]);
          }
          ASSERT_EQ(disc.size(), n);
          std::nth_element(disc.begin(), disc.begin() + rank, disc.end());
          wrong += got[std::size_t{y} * w + x] != disc[rank];
        }
      }
      EXPECT_EQ(wrong, 0u) << "radius " << r << ", percentile " << percentile;
    }
  }
}

TEST(FilterFramework, SerialAndParallelGiveTheSameBytes) {
  // A one-thread arena forces the serial path; the pool's result must be the same bytes.
  const Buf src = noise(256 * 160, 11);
  auto all_filters = [&](Buf b) {
    gaussian_blur(b, 256, 160, {}, 2.5f);
    apply_hue_saturation(b, {}, HslData{33, 0.2f, -0.1f});
    median_filter(b, 256, 160, {}, 30, 2);
    motion_blur(b, 256, 160, {}, 20, 7);
    return b;
  };
  Buf serial;
  tbb::task_arena one(1);
  one.execute([&] { serial = all_filters(src); });
  EXPECT_EQ(all_filters(src), serial);
}

}  // namespace
}  // namespace quoril
