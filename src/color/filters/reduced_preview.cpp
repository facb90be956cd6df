#include "color/filters/reduced_preview.h"

#include "color/filters/convolution_filters.h"
#include "color/filters/spatial_filters.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace quoril {

namespace {

std::uint32_t reduced_target(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t m = std::max(width, height);
  return std::max<std::uint32_t>(2, (m + 1279) / 1280);
}

// Reduced planes of one value type (bytes or floats), W x H each.
template <class T>
struct Reduced {
  std::uint32_t w = 0, h = 0, s = 0;
  std::array<std::vector<T>, 4> planes;
};

Reduced<std::uint8_t> downsample_premultiplied_planes(Pixels px, std::uint32_t width,
                                                      std::uint32_t height, std::uint32_t s) {
  Reduced<std::uint8_t> r{(width + s - 1) / s, (height + s - 1) / s, s, {}};
  for (auto& p : r.planes) p.assign(std::size_t{r.w} * r.h, 0);
  for (std::uint32_t Y = 0; Y < r.h; ++Y)
    for (std::uint32_t X = 0; X < r.w; ++X) {
      std::array<std::uint32_t, 4> sum{};
      std::uint32_t n = 0;
      for (std::uint32_t y = Y * s; y < std::min((Y + 1) * s, height); ++y)
        for (std::uint32_t x = X * s; x < std::min((X + 1) * s, width); ++x) {
          const std::uint8_t* p = px.data() + (std::size_t{y} * width + x) * 4;
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * p[3] / 255u;
          sum[3] += p[3];
          ++n;
        }
      for (int c = 0; c < 4; ++c) r.planes[c][std::size_t{Y} * r.w + X] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
    }
  return r;
}

Reduced<float> downsample_float_planes(Pixels px, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t s) {
  Reduced<float> r{(width + s - 1) / s, (height + s - 1) / s, s, {}};
  for (auto& p : r.planes) p.assign(std::size_t{r.w} * r.h, 0.0f);
  run_filter_chunks(r.h, std::size_t{width} * height, [&](std::size_t b, std::size_t e) {
    for (std::size_t Y = b; Y < e; ++Y)
      for (std::uint32_t X = 0; X < r.w; ++X) {
        std::array<float, 4> sum{};
        std::uint32_t n = 0;
        for (std::size_t y = Y * s; y < std::min<std::size_t>((Y + 1) * s, height); ++y)
          for (std::uint32_t x = X * s; x < std::min((X + 1) * s, width); ++x) {
            const std::uint8_t* p = px.data() + (y * width + x) * 4;
            const float a = p[3] / 255.0f;
            for (int c = 0; c < 3; ++c) sum[c] += p[c] / 255.0f * a;
            sum[3] += a;
            ++n;
          }
        for (int c = 0; c < 4; ++c) r.planes[c][Y * r.w + X] = sum[c] / static_cast<float>(n);
      }
  });
  return r;
}

// Where output pixel `v` of a side of `n` reduced samples reads: its two samples and the
// weight of the second.
struct BilinearTap {
  std::uint32_t v0 = 0, v1 = 0;
  float f = 0;
};
BilinearTap bilinear_tap(std::uint32_t v, std::uint32_t n, std::uint32_t s) {
  const float sv = (v + 0.5f) / s - 0.5f;
  const auto v0 = std::min<std::uint32_t>(n - 1, static_cast<std::uint32_t>(std::max(0.0f, std::floor(sv))));
  return {v0, std::min(n - 1, v0 + 1), std::clamp(sv - v0, 0.0f, 1.0f)};
}

// The planes sampled back bilinearly into the canvas under the mask. The s output rows over
// one pair of reduced rows share those rows' interpolation along x, made once per pair; each
// pixel then only weighs the pair, which is most of a large preview's time saved.
template <class T>
void upsample_planes_masked(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                            const Reduced<T>& r, float unit) {
  std::vector<BilinearTap> across(width);
  for (std::uint32_t x = 0; x < width; ++x) across[x] = bilinear_tap(x, r.w, r.s);
  run_filter_chunks(height, std::size_t{width} * height, [&](std::size_t b, std::size_t e) {
    // Per channel: the pair of reduced rows interpolated along x (top, then bottom).
    std::vector<float> rows(std::size_t{8} * width);
    std::uint32_t pair_y0 = std::numeric_limits<std::uint32_t>::max(), pair_y1 = 0;
    for (std::size_t y = b; y < e; ++y) {
      const BilinearTap down = bilinear_tap(static_cast<std::uint32_t>(y), r.h, r.s);
      if (down.v0 != pair_y0 || down.v1 != pair_y1) {
        pair_y0 = down.v0, pair_y1 = down.v1;
        for (int c = 0; c < 4; ++c)
          for (int k = 0; k < 2; ++k) {
            const T* src = r.planes[c].data() + std::size_t{k ? pair_y1 : pair_y0} * r.w;
            float* out = rows.data() + std::size_t(c * 2 + k) * width;
            for (std::uint32_t x = 0; x < width; ++x) {
              const BilinearTap& t = across[x];
              const float p0 = static_cast<float>(src[t.v0]), p1 = static_cast<float>(src[t.v1]);
              out[x] = p0 + t.f * (p1 - p0);
            }
          }
      }
      const float fy = down.f;
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::size_t i = y * width + x;
        const std::uint8_t m = mask.empty() ? 255 : mask[i];
        if (m == 0) continue;
        auto sample = [&](int c) {
          const float top = rows[std::size_t(c * 2) * width + x], bottom = rows[std::size_t(c * 2 + 1) * width + x];
          return (top + fy * (bottom - top)) / unit;
        };
        const float a = sample(3);
        std::array<std::uint8_t, 4> out{0, 0, 0, 0};
        if (a > 0.000001f) {
          for (int c = 0; c < 3; ++c) out[c] = unit_to_byte(std::clamp(sample(c) / a, 0.0f, 1.0f));
          out[3] = unit_to_byte(std::clamp(a, 0.0f, 1.0f));
        }
        blend_filtered_pixel(px.data() + i * 4, out, m);
      }
    }
  });
}

template <class PlaneFn>
void reduce_filter_restore(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                           std::uint32_t step, PlaneFn&& fn) {
  Reduced<std::uint8_t> r = downsample_premultiplied_planes(px, width, height, step);
  for (auto& p : r.planes) {
    const bool uniform = std::all_of(p.begin(), p.end(), [&](std::uint8_t v) { return v == p[0]; });
    if (!uniform) p = fn(p, r.w, r.h);
  }
  upsample_planes_masked(px, width, height, mask, r, 255.0f);
}

// The last reduced sigma's kernel on this thread.
struct KernelCache {
  float sigma = std::numeric_limits<float>::quiet_NaN();
  std::shared_ptr<const GaussianKernel> kernel;
};
thread_local KernelCache t_kernel_cache;

}  // namespace

std::optional<ReducedStep> disc_reduction(std::uint32_t width, std::uint32_t height, std::uint32_t radius) {
  if (std::max(width, height) < 1281 || radius < 4) return std::nullopt;
  const std::uint32_t r = std::min<std::uint32_t>(radius, 100);
  const std::uint32_t s = std::min(reduced_target(width, height), r / 2);
  return ReducedStep{s, r / s};
}

std::optional<ReducedStep> motion_reduction(std::uint32_t width, std::uint32_t height, std::uint32_t distance) {
  if (std::max(width, height) < 1281 || distance < 8) return std::nullopt;
  const std::uint32_t s = std::min(reduced_target(width, height), distance / 4);
  return ReducedStep{s, std::min<std::uint32_t>(distance / s, 200)};
}

std::optional<GaussianReduction> gaussian_reduction(std::uint32_t width, std::uint32_t height, float sigma) {
  if (std::max(width, height) < 1281 || !(sigma >= 2)) return std::nullopt;
  const auto F = static_cast<std::uint32_t>(std::floor(std::sqrt(2 * sigma * sigma + 1.0f / 6)));
  if (F < 2) return std::nullopt;
  const std::uint32_t s = std::min(F, reduced_target(width, height));
  const float fs = static_cast<float>(s);
  const float sr = std::max(0.5f, std::sqrt(std::max(0.0f, sigma * sigma - (3 * fs * fs - 1) / 12)) / fs);
  return GaussianReduction{s, sr};
}

void median_preview(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                    float percentile, std::uint32_t radius) {
  if (width == 0 || height == 0 || radius == 0) return;
  const auto red = disc_reduction(width, height, radius);
  if (!red) return median_filter(px, width, height, mask, percentile, radius);
  const auto hw = disc_half_widths(red->reduced);
  const std::uint32_t n = disc_size(hw);
  const std::uint32_t k = percentile_rank(percentile, n);
  reduce_filter_restore(px, width, height, mask, red->step, [&](const auto& p, std::uint32_t w, std::uint32_t h) {
    return disc_rank_plane(p, w, h, red->reduced, k, n, hw);
  });
}

void lens_blur_preview(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                       std::uint32_t radius) {
  if (width == 0 || height == 0 || radius == 0) return;
  const auto red = disc_reduction(width, height, radius);
  if (!red) return lens_blur(px, width, height, mask, radius);
  const auto hw = disc_half_widths(red->reduced);
  const std::uint32_t n = disc_size(hw);
  reduce_filter_restore(px, width, height, mask, red->step, [&](const auto& p, std::uint32_t w, std::uint32_t h) {
    return disc_mean_plane(p, w, h, red->reduced, n, hw);
  });
}

void motion_blur_preview(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                         float angle_deg, std::uint32_t distance) {
  if (width == 0 || height == 0 || distance < 2) return;
  const auto red = motion_reduction(width, height, distance);
  if (!red) return motion_blur(px, width, height, mask, angle_deg, distance);
  const ConvolutionKernel k = motion_blur_kernel(red->reduced, angle_deg);
  const auto taps = kernel_taps(k);
  reduce_filter_restore(px, width, height, mask, red->step, [&](const auto& p, std::uint32_t w, std::uint32_t h) {
    return convolve_plane_taps(p, w, h, taps, k.scale, k.offset);
  });
}

void gaussian_blur_downscaled(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                              float sigma) {
  if (width == 0 || height == 0) return;
  const float s = sigma == sigma ? std::max(sigma, 0.0f) : 0.0f;
  if (s < 0.5f) return;
  const auto red = gaussian_reduction(width, height, s);
  if (!red) return gaussian_blur(px, width, height, mask, s);
  Reduced<float> r = downsample_float_planes(px, width, height, red->step);
  KernelCache& cache = t_kernel_cache;
  if (!(cache.sigma == red->sigma) || !cache.kernel) {
    cache.sigma = red->sigma;
    cache.kernel = std::make_shared<const GaussianKernel>(gaussian_kernel_1d(red->sigma));
  }
  const std::shared_ptr<const GaussianKernel> kernel = cache.kernel;
  std::vector<float> scratch(r.planes[0].size(), 0.0f);
  for (auto& p : r.planes) {
    convolve_rows_1d(p.data(), scratch.data(), r.w, r.h, *kernel);
    convolve_columns_1d(scratch.data(), p.data(), r.w, r.h, *kernel);
  }
  upsample_planes_masked(px, width, height, mask, r, 1.0f);
}

}  // namespace quoril
