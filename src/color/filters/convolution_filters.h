// Small convolutions over byte planes: Motion Blur (premultiplied colour and alpha), Emboss
// (straight colour, alpha kept), Edge Detect (Sobel magnitude), and Sharpen, the unsharp
// mask over a Gaussian-blurred copy.
#pragma once

#include "color/filters/filter_pixels.h"

#include <cstdint>
#include <vector>

namespace quoril {

struct ConvolutionKernel {
  std::uint32_t width = 0, height = 0;
  std::vector<float> cells;  // row-major
  float scale = 1, offset = 0;
};
struct KernelTap {
  std::int32_t dy = 0, dx = 0;
  float weight = 0;
};

std::vector<KernelTap> kernel_taps(const ConvolutionKernel& kernel);
ConvolutionKernel motion_blur_kernel(std::uint32_t length, float angle_deg);
ConvolutionKernel emboss_kernel(float light_angle_deg, float amount);
std::vector<std::uint8_t> convolve_plane_taps(const std::vector<std::uint8_t>& plane,
                                              std::uint32_t width, std::uint32_t height,
                                              const std::vector<KernelTap>& taps, float scale,
                                              float offset);

enum class ConvolveChannels : std::uint8_t { ColorAndAlpha, ColorOnly };
void convolve_image(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                    const ConvolutionKernel& kernel, ConvolveChannels channels);
// Motion Blur as the Filter menu and adjustment layers run it: nothing below distance 2,
// lengths above 200 cut to 200.
void motion_blur(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                 float angle_deg, std::uint32_t distance);
void edge_detect(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask, bool invert);
void apply_sharpen(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                   const SharpenData& sharpen, FilterMode mode);

}  // namespace quoril
