// The fast Gaussian and rank kernels against their definitions, written the plain way: every
// output from its taps in tap order (the same float rounding), every rank from the sorted
// disc. Sizes include planes narrower and shorter than the kernel, where every tap clamps.
#include "color/filters/spatial_filters.h"

#include "color/adjustments/tone_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

namespace quoril {
namespace {

std::size_t clamp_at(std::int64_t v, std::uint32_t size) {
  return std::size_t(std::clamp<std::int64_t>(v, 0, std::int64_t{size} - 1));
}

std::vector<float> float_plane(std::uint32_t w, std::uint32_t h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  std::vector<float> p(std::size_t{w} * h);
  for (float& v : p) v = d(rng);
  return p;
}

struct Size {
  std::uint32_t w, h;
};
constexpr Size kSizes[] = {{1, 1}, {3, 50}, {50, 3}, {37, 29}, {130, 70}, {257, 9}};

TEST(SpatialKernels, GaussianPassesMatchTheirDefinition) {
  for (const float sigma : {0.5f, 1.3f, 4.0f, 6.7f}) {
    const GaussianKernel k = gaussian_kernel_1d(sigma);
    const std::int64_t half = k.half;
    for (const Size s : kSizes) {
      const std::vector<float> src = float_plane(s.w, s.h, s.w * 31 + s.h);
      std::vector<float> rows(src.size()), cols(src.size());
      convolve_rows_1d(src.data(), rows.data(), s.w, s.h, k);
      convolve_columns_1d(src.data(), cols.data(), s.w, s.h, k);
      for (std::uint32_t y = 0; y < s.h; ++y)
        for (std::uint32_t x = 0; x < s.w; ++x) {
          float along = 0, down = 0;
          for (std::size_t j = 0; j < k.weights.size(); ++j) {
            along += k.weights[j] * src[y * s.w + clamp_at(std::int64_t(x) - half + std::int64_t(j), s.w)];
            down += k.weights[j] * src[clamp_at(std::int64_t(y) - half + std::int64_t(j), s.h) * s.w + x];
          }
          ASSERT_EQ(rows[y * s.w + x], along) << "rows, sigma " << sigma << " at " << x << "," << y << " of " << s.w << "x" << s.h;
          ASSERT_EQ(cols[y * s.w + x], down) << "columns, sigma " << sigma << " at " << x << "," << y << " of " << s.w << "x" << s.h;
        }
    }
  }
}

TEST(SpatialKernels, RankPlaneMatchesTheSortedDisc) {
  for (const std::uint32_t r : {1u, 2u, 5u, 9u}) {
    const auto hw = disc_half_widths(r);
    const std::uint32_t n = disc_size(hw);
    for (const Size s : kSizes) {
      std::mt19937 rng(r * 7 + s.w);
      std::vector<std::uint8_t> plane(std::size_t{s.w} * s.h);
      // Noise, and a smooth ramp with flat runs, where the rank moves little.
      for (std::size_t i = 0; i < plane.size(); ++i)
        plane[i] = (i / s.w) % 2 ? std::uint8_t(rng()) : std::uint8_t((i % s.w) * 3 / 2);
      for (const std::uint32_t rank : {0u, n / 3, n / 2, n - 1, n}) {
        const auto out = disc_rank_plane(plane, s.w, s.h, r, rank, n, hw);
        for (std::uint32_t y = 0; y < s.h; ++y)
          for (std::uint32_t x = 0; x < s.w; ++x) {
            std::vector<std::uint8_t> disc;
            for (std::int64_t dy = -std::int64_t(r); dy <= std::int64_t(r); ++dy) {
              const std::int64_t half_width = hw[std::size_t(std::abs(dy))];
              for (std::int64_t dx = -half_width; dx <= half_width; ++dx)
                disc.push_back(plane[clamp_at(std::int64_t(y) + dy, s.h) * s.w + clamp_at(std::int64_t(x) + dx, s.w)]);
            }
            std::sort(disc.begin(), disc.end());
            const std::uint8_t want = rank < n ? disc[rank] : 255;
            ASSERT_EQ(out[y * s.w + x], want) << "r " << r << " rank " << rank << " at " << x << "," << y << " of " << s.w << "x" << s.h;
          }
      }
    }
  }
}

// The blur as the whole-plane passes give it: premultiplied float planes, rows then columns,
// divided back and blended by the mask.
std::vector<std::uint8_t> blur_by_whole_planes(std::vector<std::uint8_t> px, std::uint32_t w, std::uint32_t h,
                                               const std::vector<std::uint8_t>& mask, float sigma) {
  const GaussianKernel k = gaussian_kernel_1d(sigma);
  const std::size_t n = std::size_t{w} * h;
  std::vector<std::vector<float>> planes(4, std::vector<float>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const float a = px[i * 4 + 3] / 255.0f;
    for (int c = 0; c < 3; ++c) planes[c][i] = px[i * 4 + c] / 255.0f * a;
    planes[3][i] = a;
  }
  std::vector<float> scratch(n);
  for (auto& p : planes) {
    convolve_rows_1d(p.data(), scratch.data(), w, h, k);
    convolve_columns_1d(scratch.data(), p.data(), w, h, k);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t m = mask.empty() ? 255 : mask[i];
    if (m == 0) continue;
    const float a = planes[3][i];
    std::array<std::uint8_t, 4> out{0, 0, 0, 0};
    if (a > 0.000001f) {
      for (int c = 0; c < 3; ++c) out[c] = unit_to_byte(std::max(planes[c][i] / a, 0.0f));
      out[3] = unit_to_byte(a);
    }
    blend_filtered_pixel(px.data() + i * 4, out, m);
  }
  return px;
}

// The blur works in strips and bands of rows, each row through the row pass into a short ring:
// the bytes must be those of the whole-plane passes, on layers narrower or shorter than the
// kernel, across strip and band edges, with transparent pixels and with a selection mask.
TEST(SpatialKernels, BlurMatchesTheWholePlanePasses) {
  constexpr Size kBlurSizes[] = {{1, 1}, {1, 40}, {40, 1}, {37, 29}, {300, 70}, {130, 400}, {257, 9}};
  for (const Size s : kBlurSizes) {
    std::mt19937 rng(s.w * 13 + s.h);
    std::vector<std::uint8_t> px(std::size_t{s.w} * s.h * 4);
    for (auto& b : px) b = std::uint8_t(rng());
    // Clear and opaque runs beside the noise.
    for (std::size_t i = 0; i < px.size() / 4; ++i) {
      if (i % 7 == 0) px[i * 4 + 3] = 0;
      if (i % 11 == 0) px[i * 4 + 3] = 255;
    }
    std::vector<std::uint8_t> mask(std::size_t{s.w} * s.h);
    for (auto& m : mask) m = std::uint8_t(std::array<int, 4>{0, 255, 90, int(rng() & 255)}[rng() % 4]);
    for (const float sigma : {0.5f, 1.3f, 4.0f, 20.0f}) {
      for (const bool masked : {false, true}) {
        const std::vector<std::uint8_t> none;
        const auto& m = masked ? mask : none;
        std::vector<std::uint8_t> got = px;
        gaussian_blur(got, s.w, s.h, m, sigma);
        EXPECT_EQ(got, blur_by_whole_planes(px, s.w, s.h, m, sigma))
            << s.w << "x" << s.h << ", sigma " << sigma << (masked ? ", masked" : "");
      }
    }
  }
}

// Median as its pieces give it: premultiplied planes ((c * a + 127) / 255), each plane's rank,
// and straight colour back by division, blended by the mask. Layers with transparent pixels and opaque ones (a
// uniform alpha plane), discs wider than the layer, with and without a selection mask.
TEST(SpatialKernels, MedianMatchesItsPlanePieces) {
  constexpr Size kMedianSizes[] = {{1, 1}, {1, 40}, {40, 1}, {37, 29}, {130, 70}};
  for (const Size s : kMedianSizes) {
    for (const bool opaque : {false, true}) {
      std::mt19937 rng(s.w * 5 + s.h + opaque);
      std::vector<std::uint8_t> px(std::size_t{s.w} * s.h * 4), mask(std::size_t{s.w} * s.h);
      for (auto& b : px) b = std::uint8_t(rng());
      for (std::size_t i = 0; i < mask.size(); ++i) {
        px[i * 4 + 3] = opaque ? 255 : i % 5 == 0 ? 0 : px[i * 4 + 3];
        mask[i] = std::uint8_t(std::array<int, 3>{0, 255, int(rng() & 255)}[rng() % 3]);
      }
      for (const std::uint32_t r : {1u, 5u, 12u}) {
        const auto hw = disc_half_widths(r);
        const std::uint32_t n = disc_size(hw);
        for (const float percentile : {50.0f, 20.0f}) {
          const std::uint32_t rank = percentile_rank(percentile, n);
          PremultipliedPlanes planes;
          for (int c = 0; c < 4; ++c) {
            std::vector<std::uint8_t> plane(mask.size());
            for (std::size_t i = 0; i < plane.size(); ++i) {
              const unsigned a = px[i * 4 + 3];
              plane[i] = std::uint8_t(c == 3 ? a : (px[i * 4 + c] * a + 127) / 255);
            }
            planes.planes[c] = disc_rank_plane(plane, s.w, s.h, r, rank, n, hw);
          }
          for (const bool masked : {false, true}) {
            std::vector<std::uint8_t> want = px, got = px;
            for (std::size_t i = 0; i < mask.size(); ++i) {
              const std::uint8_t m = masked ? mask[i] : 255;
              if (m == 0) continue;
              const unsigned a = planes.planes[3][i];
              std::array<std::uint8_t, 4> out{0, 0, 0, 0};
              for (int c = 0; c < 3 && a != 0; ++c)
                out[c] = std::uint8_t(std::min(255u, (planes.planes[c][i] * 255u + a / 2) / a));
              out[3] = std::uint8_t(a);
              blend_filtered_pixel(want.data() + i * 4, out, m);
            }
            median_filter(got, s.w, s.h, masked ? mask : std::vector<std::uint8_t>{}, percentile, r);
            EXPECT_EQ(got, want) << s.w << "x" << s.h << (opaque ? " opaque" : "") << ", r " << r << ", percentile "
                                 << percentile << (masked ? ", masked" : "");
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace quoril
