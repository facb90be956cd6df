// Neighbourhood filters over a whole canvas buffer (RGBA8 straight alpha, sRGB colour) with
// an optional selection mask: the exact Gaussian blur on premultiplied float planes, and the
// disc filters (Median's rank, Lens Blur's mean) on premultiplied byte planes. Reads past
// the border repeat the edge pixel.
#pragma once

#include "color/filters/filter_pixels.h"

#include <cstdint>
#include <vector>

namespace quoril {

struct GaussianKernel {
  std::uint32_t half = 0;
  std::vector<float> weights;  // 2 * half + 1, summing to 1
};
GaussianKernel gaussian_kernel_1d(float sigma);

void convolve_rows_1d(const float* src, float* dst, std::uint32_t width, std::uint32_t height,
                      const GaussianKernel& kernel);
void convolve_columns_1d(const float* src, float* dst, std::uint32_t width, std::uint32_t height,
                         const GaussianKernel& kernel);
void gaussian_blur(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask, float radius);
// A Gaussian of `sigma` over a float plane, the edges repeated. From kBoxCascadeSigma on it
// runs as a cascade of three box blurs, whose cost does not grow with the radius.
void gaussian_blur_plane(std::vector<float>& plane, std::uint32_t width, std::uint32_t height,
                         float sigma);
inline constexpr float kBoxCascadeSigma = 4.0f;
bool gaussian_plane_uses_boxes(float sigma);
// The samples the blur reads for each pixel of the plane, both directions together.
std::uint64_t gaussian_plane_samples_per_pixel(float sigma);

// Premultiplied byte planes: red, green, blue (each (c * a + 127) / 255) and alpha.
struct PremultipliedPlanes {
  std::uint32_t width = 0, height = 0;
  std::array<std::vector<std::uint8_t>, 4> planes;
};
PremultipliedPlanes split_premultiplied_planes(std::span<const std::uint8_t> px,
                                               std::uint32_t width, std::uint32_t height);
void merge_premultiplied_planes_row(const PremultipliedPlanes& planes, Mask mask,
                                    std::uint32_t row, std::uint8_t* canvas_row);

std::uint64_t isqrt_floor(std::uint64_t x);
std::vector<std::uint32_t> disc_half_widths(std::uint32_t r);
std::uint32_t disc_size(const std::vector<std::uint32_t>& half_widths);
// floor(p / 100 * (N - 1) + 0.5), p clamped to 0..100, NaN giving 0.
std::uint32_t percentile_rank(float percentile, std::uint32_t n);

std::vector<std::uint8_t> disc_mean_plane(const std::vector<std::uint8_t>& plane, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t r, std::uint32_t n,
                                          const std::vector<std::uint32_t>& hw);
std::vector<std::uint8_t> disc_rank_plane(const std::vector<std::uint8_t>& plane, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t r, std::uint32_t rank,
                                          std::uint32_t n, const std::vector<std::uint32_t>& hw);

void median_filter(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                   float percentile, std::uint32_t radius);
void lens_blur(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
               std::uint32_t radius);

}  // namespace quoril
