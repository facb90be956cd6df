// The live preview of the slow neighbourhood filters on large canvases: the image shrunk by
// an integer step into premultiplied planes, filtered with a parameter shrunk by the same
// step, and sampled back bilinearly under the mask. Final results never take this path.
#pragma once

#include "color/filters/filter_pixels.h"

#include <cstdint>
#include <optional>

namespace quoril {

struct ReducedStep {
  std::uint32_t step = 0;
  std::uint32_t reduced = 0;  // radius, or the Motion Blur length
};

// The step and reduced parameter when the filter reduces on this canvas; none otherwise.
std::optional<ReducedStep> disc_reduction(std::uint32_t width, std::uint32_t height, std::uint32_t radius);
std::optional<ReducedStep> motion_reduction(std::uint32_t width, std::uint32_t height, std::uint32_t distance);
// The Gaussian step (0 when the blur runs at full resolution) and the reduced sigma.
struct GaussianReduction {
  std::uint32_t step = 0;
  float sigma = 0;
};
std::optional<GaussianReduction> gaussian_reduction(std::uint32_t width, std::uint32_t height, float sigma);

void median_preview(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                    float percentile, std::uint32_t radius);
void lens_blur_preview(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                       std::uint32_t radius);
void motion_blur_preview(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                         float angle_deg, std::uint32_t distance);
void gaussian_blur_downscaled(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                              float sigma);

}  // namespace quoril
