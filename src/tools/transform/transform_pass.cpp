/*
 * Draws the source by walking the destination pixels and mapping each back through the inverse
 * map, so an enlarged image has no holes. render_transform inverts the map once and hands each
 * pixel to sample_transformed_pixel, which blends neighbouring texels by the chosen filter.
 * composite_premultiplied_over is a separate step that lays one such buffer over another.
 */
#include "tools/transform/transform_pass.h"

#include "common/process_values.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

namespace quoril {

// Catmull-Rom weights for the fractional offset t.
void catmull_rom_weights(float t, float w[4]) {
  // The weights belong to the texels at -1, 0, 1 and 2. t = 0 gives 0, 1, 0, 0; t = 0.5 gives
  // -0.0625, 0.5625, 0.5625, -0.0625. The negative ones let results leave the input range.
  const float t2 = t * t, t3 = t2 * t;
  w[0] = -0.5f * t3 + t2 - 0.5f * t;
  w[1] = 1.5f * t3 - 2.5f * t2 + 1.0f;
  w[2] = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
  w[3] = 0.5f * t3 - 0.5f * t2;
}

namespace {

// Reads outside the area give a clear texel, so borders fade out instead of repeating the edge
// pixel.
const std::uint8_t* texel(const TransformSource& s, std::int64_t x, std::int64_t y) {
  static constexpr std::uint8_t kClear[4] = {0, 0, 0, 0};
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return kClear;
  return s.pixels.data() + (std::size_t(y) * s.width + std::size_t(x)) * 4;
}

}  // namespace

void sample_transformed_pixel(const TransformSource& s, const Projective& inv, std::uint32_t x, std::uint32_t y,
                              TransformFilter filter, std::uint8_t* out) {
  const Vec2 p = apply_projective(inv, Vec2{float(x) + 0.5f, float(y) + 0.5f});
  // Pixel centres sit at half positions; taking 0.5 off puts texel centres on whole numbers. Under
  // the identity with the area at x 10, canvas x 12 gives 12.5 - 10 - 0.5 = 2.
  const float u = p.x - float(s.x) - 0.5f, v = p.y - float(s.y) - 0.5f;
  // Past these limits even the four-texel filter meets nothing but clear texels. Testing first
  // also keeps NaN and huge values out of the integer casts below.
  if (!std::isfinite(u) || !std::isfinite(v) || u < -2.0f || v < -2.0f || u > float(s.width) + 1.0f ||
      v > float(s.height) + 1.0f) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  const float fu = std::floor(u), fv = std::floor(v);
  const std::int64_t ix = static_cast<std::int64_t>(fu), iy = static_cast<std::int64_t>(fv);
  const float tx = u - fu, ty = v - fv;
  float acc[4] = {0, 0, 0, 0};
  if (filter == TransformFilter::Bilinear) {
    const float wx[2] = {1 - tx, tx}, wy[2] = {1 - ty, ty};
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        const std::uint8_t* t = texel(s, ix + i, iy + j);
        const float w = wx[i] * wy[j];
        for (int c = 0; c < 4; ++c) acc[c] += w * t[c];
      }
  } else {
    float wx[4], wy[4];
    catmull_rom_weights(tx, wx);
    catmull_rom_weights(ty, wy);
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        const std::uint8_t* t = texel(s, ix + i - 1, iy + j - 1);
        const float w = wx[i] * wy[j];
        for (int c = 0; c < 4; ++c) acc[c] += w * t[c];
      }
  }
  const float a = std::clamp(acc[3], 0.0f, 255.0f);
  out[3] = static_cast<std::uint8_t>(a + 0.5f);
  // Premultiplied colour never exceeds its alpha in linear light (the cubic can overshoot):
  // the stored byte stays at most the encoded alpha, white at that alpha.
  const std::uint8_t most = linear_light_scale_table()[255u * 256u + out[3]];
  for (int c = 0; c < 3; ++c)
    out[c] = std::min(static_cast<std::uint8_t>(std::clamp(acc[c], 0.0f, 255.0f) + 0.5f), most);
}

std::vector<std::uint8_t> render_transform(const TransformSource& src, const Projective& forward, const PixelBox& dest,
                                           TransformFilter filter) {
  // Both ends are inclusive and must be in order, or the unsigned subtraction wraps.
  const std::uint32_t w = dest.x1 - dest.x0 + 1, h = dest.y1 - dest.y0 + 1;
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4, 0);
  const auto inv = invert_projective(forward);
  if (!inv) return out;
  // Each row writes its own slice of out and the source is only read, so the workers need no lock.
  tbb::parallel_for(std::uint32_t{0}, h, [&](std::uint32_t row) {
    std::uint8_t* o = out.data() + std::size_t{row} * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) sample_transformed_pixel(src, *inv, dest.x0 + x, dest.y0 + row, filter, o + x * 4);
  });
  return out;
}

void composite_premultiplied_over(std::span<std::uint8_t> bottom, std::span<const std::uint8_t> top) {
  const std::size_t n = std::min(bottom.size(), top.size()) / 4;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* t = top.data() + i * 4;
    std::uint8_t* b = bottom.data() + i * 4;
    const std::uint32_t keep = 255 - t[3];
    if (keep == 255) continue;
    // Adding 127 rounds to nearest: b 200 with keep 127 gives 25527 / 255 = 100. The sum fits a
    // byte as long as t[c] is no more than t[3].
    for (int c = 0; c < 4; ++c) b[c] = static_cast<std::uint8_t>(t[c] + (b[c] * keep + 127) / 255);
  }
}

}  // namespace quoril
