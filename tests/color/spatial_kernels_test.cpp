// The fast Gaussian and rank kernels against their definitions, written the plain way: every
// output from its taps in tap order (the same float rounding), every rank from the sorted
// disc. Sizes include planes narrower and shorter than the kernel, where every tap clamps.
#include "color/filters/spatial_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
}  // namespace quoril
