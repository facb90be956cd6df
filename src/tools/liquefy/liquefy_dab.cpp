/*
 * Warps the pixels under a brush in two steps. The plan step rejects a dab that would change
 * nothing or has unusable numbers, and fixes a rectangle to read and a smaller one to write, both
 * clipped to the canvas. The apply step copies the read rectangle into scratch, then works out for
 * each pixel inside the circle where its colour comes from and blends the four nearest copied
 * pixels. Applying relies on the plan's non-empty rectangles, so a plan must be used with the
 * canvas size it was made for.
 */
#include "tools/liquefy/liquefy_dab.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/numeric.h"

namespace quoril {

namespace {

constexpr float kNothing = 1.0f / 8388608.0f;  // 2^-23
// How far one full-strength dab moves pixels at the brush centre: Pinch and Expand by this
// share of their distance from the centre, Twirl by this angle (radians).
constexpr float kRadialStep = 0.15f, kTwirlStep = 0.2f;
// Below this many pixels a dab runs on the calling thread.
constexpr std::uint64_t kParallelDabPixels = 4096;

// floor(lo) .. ceil(hi) clamped to 0..size, half-open.
std::pair<std::uint32_t, std::uint32_t> clamped_span(float lo, float hi, std::uint32_t size) {
  // 2.3 .. 5.2 becomes 2 .. 6, and a range wholly off the canvas collapses to two equal ends.
  const float a = std::clamp(std::floor(lo), 0.0f, float(size)), b = std::clamp(std::ceil(hi), 0.0f, float(size));
  return {saturating_cast<std::uint32_t>(a), saturating_cast<std::uint32_t>(b)};
}

std::uint32_t load_packed(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void store_packed(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// a + (b - a) x f / 256 for the four bytes at once, rounded, two bytes per half. The same
// weights and rounding on every channel keep premultiplied colour within its alpha.
std::uint32_t lerp_packed(std::uint32_t a, std::uint32_t b, std::uint32_t f) {
  // Each byte gets a 16-bit lane, and 255 x 256 + 128 = 65408 never carries into the next. With f
  // = 64, 10 and 20 give (1920 + 1280 + 128) >> 8 = 13. f must lie in 0..256.
  constexpr std::uint32_t kLow = 0x00FF00FF, kHalf = 0x00800080;
  const std::uint32_t g = 256 - f;
  const std::uint32_t even = (((a & kLow) * g + (b & kLow) * f + kHalf) >> 8) & kLow;
  const std::uint32_t odd = ((((a >> 8) & kLow) * g + ((b >> 8) & kLow) * f + kHalf) >> 8) & kLow;
  return even | (odd << 8);
}

}  // namespace

std::optional<LiquefyDabPlan> plan_liquefy_dab(const LiquefyDab& dab, const LiquefyStroke& s, std::uint32_t w,
                                               std::uint32_t h) {
  if (w == 0 || h == 0 || !std::isfinite(s.radius) || !(s.radius > 0.0f)) return std::nullopt;
  if (!std::isfinite(dab.x) || !std::isfinite(dab.y) || !std::isfinite(dab.dx) || !std::isfinite(dab.dy))
    return std::nullopt;
  const float pressure = clamp_nan_to_lo(dab.pressure, 0.0f, 1.0f);
  // Push takes its size from dx and dy, so the dab's weight scales only the other modes.
  const float amount = pressure * s.strength * (s.mode == LiquefyMode::Push ? 1.0f : dab.weight);
  if (!std::isfinite(amount) || amount <= kNothing) return std::nullopt;
  if (s.mode == LiquefyMode::Push && std::abs(dab.dx) <= kNothing && std::abs(dab.dy) <= kNothing) return std::nullopt;
  LiquefyDabPlan p;
  // Reading reaches further than writing, leaving a margin for displaced reads and for the right
  // and lower neighbours of the blend.
  const float reach = s.radius * 1.25f + 2.0f;
  std::tie(p.src_x0, p.src_x1) = clamped_span(dab.x - reach, dab.x + reach, w);
  std::tie(p.src_y0, p.src_y1) = clamped_span(dab.y - reach, dab.y + reach, h);
  const std::uint32_t side = liquefy_scratch_side(s.radius);
  // Caps the scratch copy at side x side pixels.
  if (p.src_x1 - p.src_x0 > side || p.src_y1 - p.src_y0 > side) return std::nullopt;
  std::tie(p.dst_x0, p.dst_x1) = clamped_span(dab.x - (s.radius + 1.0f), dab.x + (s.radius + 1.0f), w);
  std::tie(p.dst_y0, p.dst_y1) = clamped_span(dab.y - (s.radius + 1.0f), dab.y + (s.radius + 1.0f), h);
  if (p.dst_x0 >= p.dst_x1 || p.dst_y0 >= p.dst_y1 || p.src_x0 >= p.src_x1 || p.src_y0 >= p.src_y1) return std::nullopt;
  p.x = dab.x;
  p.y = dab.y;
  p.dx = dab.dx;
  p.dy = dab.dy;
  p.radius = s.radius;
  // The cap at 1 also keeps the Twirl angle within the range its series needs.
  p.amount = std::min(amount, 1.0f);
  p.mode = s.mode;
  // Alt flips the stroke's direction, so alt on a reversed stroke runs forwards again.
  p.reverse = s.reverse != dab.alt;
  return p;
}

void apply_liquefy_dab(std::span<std::uint8_t> pixels, std::uint32_t width, const LiquefyDabPlan& p,
                       std::vector<std::uint8_t>& scratch) {
  const std::uint32_t sw = p.src_x1 - p.src_x0, sh = p.src_y1 - p.src_y0;
  scratch.resize(std::size_t{sw} * sh * 4);
  // Every read comes from this copy, so no pixel sees a neighbour already moved and rows may run
  // in any order.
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
    // Only the pixels inside the brush circle on this row.
    const float reach2 = r2 - uy * uy;
    if (!(reach2 > 0.0f)) return;
    const float reach = std::sqrt(reach2);
    // Slightly wide on purpose, with the exact test below: centre 10 and reach 3 give 6..13, of
    // which 6 and 13 are dropped. Negative values are raised to 0 before the unsigned cast.
    const std::uint32_t x0 = std::max(p.dst_x0, saturating_cast<std::uint32_t>(std::max(p.x - reach - 0.5f, 0.0f)));
    const std::uint32_t x1 = std::min(p.dst_x1, saturating_cast<std::uint32_t>(std::max(p.x + reach + 0.5f, 0.0f)) + 1);
    for (std::uint32_t x = x0; x < x1; ++x) {
      const float ux = float(x) + 0.5f - p.x;
      const float d2 = ux * ux + uy * uy;
      if (d2 >= r2) continue;
      // The squared falloff is 1 at the centre, 0.5625 at half the radius and 0 at the rim, so the
      // warp meets the untouched pixels without a step.
      const float t = 1.0f - d2 / r2;
      const float a = p.amount * t * t;
      float vx = ux, vy = uy;  // where the pixel reads from, relative to the centre
      switch (p.mode) {
        case LiquefyMode::Push:
          // Reading from behind the movement makes the content appear to travel along dx, dy.
          vx -= sign * a * p.dx;
          vy -= sign * a * p.dy;
          break;
        case LiquefyMode::Pinch:
        case LiquefyMode::Expand: {
          // Pinch reads from further out, which draws content inwards. At full amount and radius
          // 100, a pixel 50 from the centre has k = 0.084 and reads from 54.2.
          const float k = (p.mode == LiquefyMode::Pinch ? 1.0f : -1.0f) * sign * kRadialStep * a;
          vx += k * ux;
          vy += k * uy;
          break;
        }
        case LiquefyMode::Twirl: {
          // The angle stays within kTwirlStep, where these series are exact to float precision.
          const float angle = -sign * kTwirlStep * a, q = angle * angle;
          const float c = 1.0f - q * (0.5f - q * (1.0f / 24.0f)), s = angle * (1.0f - q * (1.0f / 6.0f - q * (1.0f / 120.0f)));
          vx = c * ux - s * uy;
          vy = s * ux + c * uy;
          break;
        }
      }
      // Goes from pixel centres back to indices in the copy. A long push that points outside the
      // copy repeats its border pixels.
      const float fx = std::clamp(vx + p.x - 0.5f - float(p.src_x0), 0.0f, max_x);
      const float fy = std::clamp(vy + p.y - 0.5f - float(p.src_y0), 0.0f, max_y);
      const std::uint32_t ix = static_cast<std::uint32_t>(fx), iy = static_cast<std::uint32_t>(fy);
      const std::uint32_t jx = std::min(ix + 1, sw - 1), jy = std::min(iy + 1, sh - 1);
      // Rounding can give 256, which takes the second pixel entirely.
      const std::uint32_t wx = static_cast<std::uint32_t>((fx - float(ix)) * 256.0f + 0.5f);
      const std::uint32_t wy = static_cast<std::uint32_t>((fy - float(iy)) * 256.0f + 0.5f);
      const std::uint32_t top = lerp_packed(load_packed(src + (std::size_t{iy} * sw + ix) * 4),
                                            load_packed(src + (std::size_t{iy} * sw + jx) * 4), wx);
      const std::uint32_t bottom = lerp_packed(load_packed(src + (std::size_t{jy} * sw + ix) * 4),
                                               load_packed(src + (std::size_t{jy} * sw + jx) * 4), wx);
      store_packed(out + std::size_t{x} * 4, lerp_packed(top, bottom, wy));
    }
  };
  // Rows write separate pixels and share only read-only data, so both paths give the same result;
  // 64 x 63 stays serial, 64 x 64 is split.
  if (std::uint64_t{p.dst_x1 - p.dst_x0} * (p.dst_y1 - p.dst_y0) < kParallelDabPixels) {
    for (std::uint32_t y = p.dst_y0; y < p.dst_y1; ++y) row(y);
  } else {
    tbb::parallel_for(p.dst_y0, p.dst_y1, row);
  }
}

}  // namespace quoril
