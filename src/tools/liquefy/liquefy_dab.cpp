#include "tools/liquefy/liquefy_dab.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace quoril {

namespace {

constexpr float kNothing = 1.0f / 8388608.0f;  // 2^-23
// How far one full-strength dab moves pixels at the brush centre: Pinch and Expand by this
// share of their distance from the centre, Twirl by this angle (radians).
constexpr float kRadialStep = 0.15f, kTwirlStep = 0.2f;
// Below this many pixels a dab runs on the calling thread.
constexpr std::uint64_t kParallelPixels = 16384;

// floor(lo) .. ceil(hi) clamped to 0..size, half-open.
std::pair<std::uint32_t, std::uint32_t> clamped_span(float lo, float hi, std::uint32_t size) {
  const float a = std::clamp(std::floor(lo), 0.0f, float(size)), b = std::clamp(std::ceil(hi), 0.0f, float(size));
  return {saturating_cast<std::uint32_t>(a), saturating_cast<std::uint32_t>(b)};
}

}  // namespace

std::optional<LiquefyDabPlan> plan_liquefy_dab(const LiquefyDab& dab, const LiquefyStroke& s, std::uint32_t w,
                                               std::uint32_t h) {
  if (w == 0 || h == 0 || !std::isfinite(s.radius) || !(s.radius > 0.0f)) return std::nullopt;
  if (!std::isfinite(dab.x) || !std::isfinite(dab.y) || !std::isfinite(dab.dx) || !std::isfinite(dab.dy))
    return std::nullopt;
  const float pressure = clamp_nan_to_lo(dab.pressure, 0.0f, 1.0f);
  const float amount = pressure * s.strength * (s.mode == LiquefyMode::Push ? 1.0f : dab.weight);
  if (!std::isfinite(amount) || amount <= kNothing) return std::nullopt;
  if (s.mode == LiquefyMode::Push && std::abs(dab.dx) <= kNothing && std::abs(dab.dy) <= kNothing) return std::nullopt;
  LiquefyDabPlan p;
  const float reach = s.radius * 1.25f + 2.0f;
  std::tie(p.src_x0, p.src_x1) = clamped_span(dab.x - reach, dab.x + reach, w);
  std::tie(p.src_y0, p.src_y1) = clamped_span(dab.y - reach, dab.y + reach, h);
  const std::uint32_t side = liquefy_scratch_side(s.radius);
  if (p.src_x1 - p.src_x0 > side || p.src_y1 - p.src_y0 > side) return std::nullopt;
  std::tie(p.dst_x0, p.dst_x1) = clamped_span(dab.x - (s.radius + 1.0f), dab.x + (s.radius + 1.0f), w);
  std::tie(p.dst_y0, p.dst_y1) = clamped_span(dab.y - (s.radius + 1.0f), dab.y + (s.radius + 1.0f), h);
  if (p.dst_x0 >= p.dst_x1 || p.dst_y0 >= p.dst_y1 || p.src_x0 >= p.src_x1 || p.src_y0 >= p.src_y1) return std::nullopt;
  p.x = dab.x;
  p.y = dab.y;
  p.dx = dab.dx;
  p.dy = dab.dy;
  p.radius = s.radius;
  p.amount = std::min(amount, 1.0f);
  p.mode = s.mode;
  p.reverse = s.reverse != dab.alt;
  return p;
}

void apply_liquefy_dab(std::span<std::uint8_t> pixels, std::uint32_t width, const LiquefyDabPlan& p,
                       std::vector<std::uint8_t>& scratch) {
  const std::uint32_t sw = p.src_x1 - p.src_x0, sh = p.src_y1 - p.src_y0;
  scratch.resize(std::size_t{sw} * sh * 4);
  for (std::uint32_t y = 0; y < sh; ++y)
    std::copy_n(pixels.data() + (std::size_t{p.src_y0 + y} * width + p.src_x0) * 4, std::size_t{sw} * 4,
                scratch.data() + std::size_t{y} * sw * 4);
  const float sign = p.reverse ? -1.0f : 1.0f;
  const float r2 = p.radius * p.radius;
  const float max_x = float(sw - 1), max_y = float(sh - 1);
  const std::uint8_t* src = scratch.data();

  auto row = [&](std::uint32_t y) {
    std::uint8_t* out = pixels.data() + std::size_t{y} * width * 4;
    const float uy = float(y) + 0.5f - p.y;
    for (std::uint32_t x = p.dst_x0; x < p.dst_x1; ++x) {
      const float ux = float(x) + 0.5f - p.x;
      const float d2 = ux * ux + uy * uy;
      if (d2 >= r2) continue;
      const float t = 1.0f - d2 / r2;
      const float a = p.amount * t * t;
      float vx = ux, vy = uy;  // where the pixel reads from, relative to the centre
      switch (p.mode) {
        case LiquefyMode::Push:
          vx -= sign * a * p.dx;
          vy -= sign * a * p.dy;
          break;
        case LiquefyMode::Pinch:
        case LiquefyMode::Expand: {
          const float k = (p.mode == LiquefyMode::Pinch ? 1.0f : -1.0f) * sign * kRadialStep * a;
          vx += k * ux;
          vy += k * uy;
          break;
        }
        case LiquefyMode::Twirl: {
          const float angle = -sign * kTwirlStep * a;
          const float c = std::cos(angle), s = std::sin(angle);
          vx = c * ux - s * uy;
          vy = s * ux + c * uy;
          break;
        }
      }
      const float fx = std::clamp(vx + p.x - 0.5f - float(p.src_x0), 0.0f, max_x);
      const float fy = std::clamp(vy + p.y - 0.5f - float(p.src_y0), 0.0f, max_y);
      const std::uint32_t ix = static_cast<std::uint32_t>(fx), iy = static_cast<std::uint32_t>(fy);
      const std::uint32_t jx = std::min(ix + 1, sw - 1), jy = std::min(iy + 1, sh - 1);
      const float wx = fx - float(ix), wy = fy - float(iy);
      const std::uint8_t* a00 = src + (std::size_t{iy} * sw + ix) * 4;
      const std::uint8_t* a10 = src + (std::size_t{iy} * sw + jx) * 4;
      const std::uint8_t* a01 = src + (std::size_t{jy} * sw + ix) * 4;
      const std::uint8_t* a11 = src + (std::size_t{jy} * sw + jx) * 4;
      const float w00 = (1 - wx) * (1 - wy), w10 = wx * (1 - wy), w01 = (1 - wx) * wy, w11 = wx * wy;
      std::uint8_t* o = out + std::size_t{x} * 4;
      float v[4];
      for (int c = 0; c < 4; ++c) v[c] = a00[c] * w00 + a10[c] * w10 + a01[c] * w01 + a11[c] * w11;
      o[3] = static_cast<std::uint8_t>(std::min(v[3] + 0.5f, 255.0f));
      // Premultiplied colour never exceeds its alpha.
      for (int c = 0; c < 3; ++c) o[c] = std::min(static_cast<std::uint8_t>(std::min(v[c] + 0.5f, 255.0f)), o[3]);
    }
  };
  if (std::uint64_t{p.dst_x1 - p.dst_x0} * (p.dst_y1 - p.dst_y0) < kParallelPixels) {
    for (std::uint32_t y = p.dst_y0; y < p.dst_y1; ++y) row(y);
  } else {
    tbb::parallel_for(p.dst_y0, p.dst_y1, row);
  }
}

}  // namespace quoril
