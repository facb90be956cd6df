#include "canvas/cpu/filter_blocks.h"

#include "common/assert.h"
#include "common/numeric.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quoril {

namespace {
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
}  // namespace

ValidRect window_valid_rect(std::uint64_t tile_index, std::uint64_t tiles_across,
                            std::uint32_t canvas_width, std::uint32_t canvas_height) {
  QUORIL_ASSERT(tiles_across != 0, "a canvas has at least one tile column");
  const std::uint64_t c = tile_index % tiles_across;
  const std::uint64_t r = tile_index / tiles_across;
  auto far_edge = [](std::uint64_t size, std::uint64_t origin) {
    const std::uint64_t rest = size > origin ? size - origin : 0;
    return static_cast<float>(std::min<std::uint64_t>(rest, 512) + 255);
  };
  return {c == 0 ? 256.0f : 0.0f, r == 0 ? 256.0f : 0.0f, far_edge(canvas_width, 256 * c),
          far_edge(canvas_height, 256 * r)};
}

ScissorRect horizontal_blur_scissor(std::uint32_t margin) {
  const std::uint32_t y = margin >= 256 ? 0 : 256 - margin;
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{margin} + 512, kWindowSize);
  return {256, y, 256, static_cast<std::uint32_t>(end - y)};
}

std::array<std::uint32_t, 12> gaussian_block(bool horizontal, float radius, std::uint32_t margin,
                                             const ValidRect& v, BlurChannels channels) {
  const float dx = horizontal ? 1.0f : 0.0f, dy = horizontal ? 0.0f : 1.0f;
  return {bits(dx), bits(dy), bits(radius), margin, bits(v.left), bits(v.top), bits(v.right),
          bits(v.bottom), bits(dx), bits(dy), static_cast<std::uint32_t>(channels), 0};
}

std::array<std::uint32_t, 8> motion_block(float angle_deg, std::uint32_t distance,
                                          const ValidRect& v) {
  const float a = angle_deg * 0.017453292f;
  return {bits(std::cos(a)), bits(-std::sin(a)), std::max<std::uint32_t>(distance, 1), 0,
          bits(v.left), bits(v.top), bits(v.right), bits(v.bottom)};
}

std::array<std::uint32_t, 8> median_block(float radius, const ValidRect& v) {
  return {median_send_radius(radius), 0, 0, 0, bits(v.left), bits(v.top), bits(v.right),
          bits(v.bottom)};
}

std::array<std::uint32_t, 8> sharpen_block(float amount, std::uint8_t threshold,
                                           std::uint8_t mode) {
  return {bits(amount), bits(static_cast<float>(threshold)), bits((mode & 1) ? 1.0f : 0.0f),
          bits(0.0f), bits(256.0f), bits(256.0f), 0, 0};
}

float sharpen_blur_radius(std::uint32_t radius_bits) {
  const float r = std::bit_cast<float>(radius_bits);
  return max_keep_nan(r, 0.5f);
}

std::uint32_t median_send_radius(float radius) { return radius <= 1.0f ? 1 : 2; }

}  // namespace quoril
