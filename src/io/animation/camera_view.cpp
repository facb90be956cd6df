#include "io/animation/camera_view.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quoril {

namespace {

const std::array<float, 256>& srgb_to_linear() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      t[static_cast<std::size_t>(i)] =
          static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  return table;
}

std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0), 0.0, 255.0)); }

std::uint8_t encode_srgb(double linear) {
  const double v = std::clamp(linear, 0.0, 1.0);
  return to_byte(v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055);
}

}  // namespace

std::uint32_t camera_supersampling(float zoom) {
  const float z = std::clamp(zoom, 0.05f, 64.0f);
  if (z >= 1.0f) return 1;
  return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(1.0f / z)), 2, 4);
}

std::vector<std::uint8_t> render_animation_frame(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                 std::uint32_t height, const CameraView& camera) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4, 0);
  if (width == 0 || height == 0 || pixels.size() < out.size()) return out;
  const auto& table = srgb_to_linear();
  const float z = std::clamp(camera.zoom, 0.05f, 64.0f);
  const float s = std::sin(camera.rotation), c = std::cos(camera.rotation);
  const std::uint32_t n = camera_supersampling(z);
  const float weight = 1.0f / static_cast<float>(n * n);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Premultiplied linear light of source pixel (x, y).
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    const float a = p[3] / 255.0f;
    return std::array<float, 4>{table[p[0]] * a, table[p[1]] * a, table[p[2]] * a, a};
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - w / 2, dy = static_cast<float>(y) + 0.5f - h / 2;
      const float u = (dx * c + dy * s) / z + camera.centre_x * w;
      const float v = (dy * c - dx * s) / z + camera.centre_y * h;
      if (u < 0 || u > w || v < 0 || v > h) continue;
      std::array<float, 4> sum{};
      for (std::uint32_t j = 0; j < n; ++j) {
        for (std::uint32_t i = 0; i < n; ++i) {
          const float oi = (static_cast<float>(i) + 0.5f) / static_cast<float>(n) - 0.5f;
          const float oj = (static_cast<float>(j) + 0.5f) / static_cast<float>(n) - 0.5f;
          const float sx = u + (oi * c + oj * s) / z, sy = v + (oj * c - oi * s) / z;
          const float px = std::clamp(sx - 0.5f, 0.0f, w - 1), py = std::clamp(sy - 0.5f, 0.0f, h - 1);
          const auto x0 = static_cast<std::uint32_t>(px), y0 = static_cast<std::uint32_t>(py);
          const std::uint32_t x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
          const float fx = px - static_cast<float>(x0), fy = py - static_cast<float>(y0);
          const auto p00 = at(x0, y0), p10 = at(x1, y0), p01 = at(x0, y1), p11 = at(x1, y1);
          for (int k = 0; k < 4; ++k) {
            const float top = p00[k] + (p10[k] - p00[k]) * fx;
            const float bottom = p01[k] + (p11[k] - p01[k]) * fx;
            sum[k] += top + (bottom - top) * fy;
          }
        }
      }
      std::uint8_t* o = out.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      const float alpha = std::clamp(sum[3] * weight, 0.0f, 1.0f);
      o[3] = to_byte(alpha);
      if (o[3] == 0) continue;
      for (int k = 0; k < 3; ++k) o[k] = encode_srgb(sum[k] * weight / alpha);
    }
  }
  return out;
}

}  // namespace quoril
