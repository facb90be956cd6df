// The raster tracer behind Vectorize Layer: RGBA pixels and the dialog's settings in,
// filled shapes (closed sub-paths with one colour each, bottom first) out. Colour mode
// reduces the image to a palette and stacks one shape per colour; black-and-white mode
// splits by a luminance threshold and returns one black shape. Pure, stateless, and
// independent of the thread count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

struct TraceSettings {
  std::uint8_t mode = 0;  // 1 black and white, anything else colour
  std::uint8_t threshold = 128;
  std::uint32_t colors = 8;
  float detail = 0.5f;
  float smoothing = 0.5f;
  std::uint32_t speckle = 4;
  bool ignore_white = false;
};

struct TracedShape {
  std::vector<SubPath> paths;  // closed, in input-image pixels
  std::array<std::uint8_t, 4> colour{0, 0, 0, 255};
};

// The working image never holds more pixels than this; small images are traced larger.
inline constexpr std::size_t kTraceWorkingPixels = 2400000;

struct TraceWorkingSize {
  std::size_t width = 0, height = 0;
  float scale = 1.0f;  // working pixels per input pixel
};
TraceWorkingSize trace_working_size(std::size_t width, std::size_t height);

struct TraceDerived {
  float tolerance = 0;      // input pixels
  float corner_angle = 0;   // radians
  std::uint32_t speckle_size = 2;  // working pixels
  float minimum_area = 2;   // working pixels
};
TraceDerived derive_trace_params(const TraceSettings& settings, float scale);

// The black-and-white field of one pixel: inside below the threshold, ramping over 24
// luminance levels, faded out by low alpha.
float threshold_field_value(const std::uint8_t* rgba, std::uint8_t threshold);

std::vector<TracedShape> trace_image(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height,
                                     const TraceSettings& settings);

}  // namespace quoril
