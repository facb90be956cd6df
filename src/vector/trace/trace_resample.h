// Resampling of straight-alpha RGBA8 images for the tracer: a separable triangle filter on
// premultiplied values, so colour never bleeds out of transparent pixels, and the small
// preview copy the Vectorize dialog traces while its sliders move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quoril {

// The long edge of the preview copy.
inline constexpr std::size_t kTracePreviewEdge = 420;

std::vector<std::uint8_t> resample_rgba_premultiplied(std::span<const std::uint8_t> pixels, std::size_t width,
                                                      std::size_t height, std::size_t new_width,
                                                      std::size_t new_height);

struct TracePreviewImage {
  std::vector<std::uint8_t> pixels;
  std::size_t width = 0, height = 0;
  float factor = 1.0f;  // input width / preview width: preview coordinates times this reach input pixels
};

TracePreviewImage prepare_trace_preview_image(std::span<const std::uint8_t> pixels, std::size_t width,
                                              std::size_t height);

}  // namespace quoril
