/*
 * Counts byte values into four 256-entry tables, either from layer colour made straight in its own
 * buffer or from a mask plane.
 */
#include "tools/histogram/layer_histogram.h"

#include <algorithm>

#include "common/pixel_resize.h"

namespace quoril {

LayerHistogram layer_pixel_histogram(std::vector<std::uint8_t> pixels) {
  LayerHistogram h{};
  const std::size_t n = pixels.size() / 4;
  if (n == 0) return h;
  // Straight colour first (the conversion splits large buffers over the worker pool).
  unpremultiply_linear_pixels(std::span<std::uint8_t>(pixels.data(), n * 4));
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = pixels.data() + i * 4;
    if (p[3] == 0) continue;
    const float y = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
    // Pure red gives 0.299 x 255 = 76.2 and lands in bin 76; the cap keeps float rounding at white
    // inside the table.
    ++h[0][std::min<unsigned>(static_cast<unsigned>(y), 255)];
    ++h[1][p[0]];
    ++h[2][p[1]];
    ++h[3][p[2]];
  }
  return h;
}

LayerHistogram mask_plane_histogram(std::span<const std::uint8_t> plane) {
  LayerHistogram h{};
  for (std::uint8_t v : plane) ++h[0][v];
  h[1] = h[2] = h[3] = h[0];
  return h;
}

}  // namespace quoril
