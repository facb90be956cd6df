/*
 * Averages a clipped square of pixels by summing linear colour times alpha, then dividing by the
 * alpha sum and encoding back to sRGB bytes. Transparent pixels therefore add nothing and cannot
 * darken the result.
 */
#include "tools/pick/color_sample.h"

#include <algorithm>
#include <cmath>

#include "canvas/cpu/stroke_merge.h"
#include "common/process_values.h"

namespace quoril {

std::optional<Rgb8> sample_average_color(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t x, std::uint32_t y,
                                         std::uint16_t radius, bool premultiplied) {
  if (x >= width || y >= height || rgba.size() != std::size_t{width} * height * 4) return std::nullopt;
  const std::uint32_t r = std::min(radius, kPickRadiusMax);
  // Compared before subtracting, because the unsigned difference would wrap near the left and top
  // edges.
  const std::uint32_t x0 = x > r ? x - r : 0, y0 = y > r ? y - r : 0;
  const std::uint32_t x1 = std::min(x + r, width - 1), y1 = std::min(y + r, height - 1);
  const auto& lin = srgb_to_linear_table();
  double sum[3] = {0, 0, 0}, alpha = 0;
  for (std::uint32_t j = y0; j <= y1; ++j) {
    const std::uint8_t* p = rgba.data() + (std::size_t{j} * width + x0) * 4;
    for (std::uint32_t i = x0; i <= x1; ++i, p += 4) {
      const double a = p[3] / 255.0;
      if (premultiplied) {
        // Premultiplied bytes carry alpha already: un-premultiply to decode, weigh again.
        if (p[3] == 0) continue;
        // Half the alpha is added to round to nearest: colour 64 at alpha 128 gives (16320 + 64) /
        // 128 = 128. The cap keeps a colour byte larger than its alpha inside the table.
        for (int k = 0; k < 3; ++k) sum[k] += lin[std::min(255, (p[k] * 255 + p[3] / 2) / p[3])] * a;
      } else {
        for (int k = 0; k < 3; ++k) sum[k] += lin[p[k]] * a;
      }
      alpha += a;
    }
  }
  if (alpha <= 1.1920928955078125e-7) return std::nullopt;  // 2^-23
  auto channel = [&](int k) { return linear_to_srgb_byte(static_cast<float>(std::clamp(sum[k] / alpha, 0.0, 1.0))); };
  return Rgb8{channel(0), channel(1), channel(2)};
}

}  // namespace quoril
