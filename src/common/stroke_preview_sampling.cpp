#include "common/stroke_preview_sampling.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace quoril {

std::optional<DiskAverage> average_disk_color(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                              std::uint32_t height, float x, float y, float r, int ox, int oy) {
  // The bounds are widened before the offset is added, so a huge offset saturates instead of
  // wrapping round onto the buffer.
  auto bound = [](float v, int offset) {
    return std::int64_t{offset} + std::int64_t{saturating_cast<std::int32_t>(v)};
  };
  const std::int64_t row0 = std::max<std::int64_t>(bound(std::floor(y - r), oy), 0);
  const std::int64_t row1 = std::min<std::int64_t>(bound(std::ceil(y + r), oy), std::int64_t{height} - 1);
  const std::int64_t col0 = std::max<std::int64_t>(bound(std::floor(x - r), ox), 0);
  const std::int64_t col1 = std::min<std::int64_t>(bound(std::ceil(x + r), ox), std::int64_t{width} - 1);
  if (rgba.size() < std::size_t{width} * height * 4) return std::nullopt;
  const float cx = x + static_cast<float>(ox), cy = y + static_cast<float>(oy), r2 = r * r;
  double red = 0, green = 0, blue = 0;
  std::uint64_t n = 0;
  for (std::int64_t w = row0; w <= row1; ++w)
    for (std::int64_t c = col0; c <= col1; ++c) {
      const float dx = static_cast<float>(c) + 0.5f - cx, dy = static_cast<float>(w) + 0.5f - cy;
      if (dx * dx + dy * dy > r2) continue;
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(w) * width + static_cast<std::size_t>(c)) * 4];
      if (p[3] == 0) continue;
      const double unpremultiply = 255.0 / p[3];
      red += p[0] * unpremultiply;
      green += p[1] * unpremultiply;
      blue += p[2] * unpremultiply;
      ++n;
    }
  if (n == 0) return std::nullopt;
  const double count = static_cast<double>(n);
  return DiskAverage{static_cast<float>(red / count), static_cast<float>(green / count), static_cast<float>(blue / count)};
}

SegmentWeights segment_weights(std::uint64_t position, float v, float gamma, float d, float h) {
  const float g = std::clamp(gamma, 0.001f, 4.0f), value = std::clamp(v, 0.0f, 1.0f);
  const float first = 1.0f - std::pow(1.0f - value, g);
  const float second = 1.0f - std::exp2(-d / std::max(h, 1.0f));
  return SegmentWeights{position, first, second};
}

std::vector<SegmentWeights> fallback_segment_weights(std::uint64_t position, float v, float gamma, float d, float h) {
  return {segment_weights(position, v, gamma, d, h)};
}

}  // namespace quoril
