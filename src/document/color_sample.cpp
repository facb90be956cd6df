#include "document/color_sample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/process_values.h"

namespace quoril {

namespace {

bool valid_point(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, std::uint32_t x,
                 std::uint32_t y) {
  if (width == 0 || height == 0 || x >= width || y >= height) return false;
  return std::uint64_t{width} * height * 4 == rgba.size();  // cannot overflow in 64 bits
}

std::uint8_t encode_srgb(double c) {
  c = std::clamp(c, 0.0, 1.0);
  const double e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::clamp(std::round(e * 255.0), 0.0, 255.0));
}

}  // namespace

std::optional<Rgb8> sample_average_color(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t x, std::uint32_t y,
                                         std::uint32_t radius, PixelForm form) {
  if (!valid_point(rgba, width, height, x, y)) return std::nullopt;
  radius = std::min(radius, kPickRadiusMax);
  const auto& linear = srgb_to_linear_table();
  const std::uint32_t x0 = x > radius ? x - radius : 0, y0 = y > radius ? y - radius : 0;
  const std::uint32_t x1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(width - 1, std::uint64_t{x} + radius));
  const std::uint32_t y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(height - 1, std::uint64_t{y} + radius));
  double sum[3] = {0, 0, 0}, weight = 0;
  for (std::uint32_t py = y0; py <= y1; ++py) {
    const std::uint8_t* p = rgba.data() + (std::size_t{py} * width + x0) * 4;
    for (std::uint32_t px = x0; px <= x1; ++px, p += 4) {
      const double a = p[3] / 255.0;
      for (int c = 0; c < 3; ++c) sum[c] += form == PixelForm::Straight ? a * linear[p[c]] : linear[p[c]];
      weight += a;
    }
  }
  if (weight <= 0x1p-23) return std::nullopt;
  return Rgb8{encode_srgb(sum[0] / weight), encode_srgb(sum[1] / weight), encode_srgb(sum[2] / weight)};
}

std::optional<PixelNeighbourhood> sample_pixel_neighbourhood(std::span<const std::uint8_t> rgba,
                                                             std::uint32_t width, std::uint32_t height,
                                                             std::uint32_t x, std::uint32_t y) {
  if (!valid_point(rgba, width, height, x, y)) return std::nullopt;
  PixelNeighbourhood out;
  std::memcpy(out.color.data(), rgba.data() + (std::size_t{y} * width + x) * 4, 3);
  std::uint8_t* dst = out.pixels.data();
  for (std::int64_t dy = -4; dy <= 4; ++dy) {
    const auto sy = static_cast<std::size_t>(std::clamp<std::int64_t>(std::int64_t{y} + dy, 0, height - 1));
    for (std::int64_t dx = -4; dx <= 4; ++dx, dst += 4) {
      const auto sx = static_cast<std::size_t>(std::clamp<std::int64_t>(std::int64_t{x} + dx, 0, width - 1));
      std::memcpy(dst, rgba.data() + (sy * width + sx) * 4, 4);
    }
  }
  return out;
}

}  // namespace quoril
