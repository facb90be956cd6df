/*
 * Converts 8-bit RGB to and from HSV, HLS and CMYK, with hue, saturation and inks as fractions of
 * 1. Both hue models share hue_of on the way in and sector_position on the way out, and results
 * return to bytes through fraction_to_byte. CMYK goes through the caller's press functions when
 * they are set, and otherwise through plain arithmetic.
 */
#include "color/paint/color_models.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

float unit(std::uint8_t c) { return static_cast<float>(c) / 255.0f; }

// h' of the six-sector conversions: six times the fractional part of the hue, made
// non-negative.
float sector_position(float h) {
  // Subtracting the floor wraps negative hues too: -0.25 becomes 0.75, position 4.5. Infinity and
  // NaN give 0.
  float f = h - std::floor(h);
  if (!std::isfinite(f)) f = 0;
  return 6.0f * f;
}

}  // namespace

std::uint8_t fraction_to_byte(float f) {
  if (!(f > 0)) return 0;  // NaN too
  // Adding a half rounds to nearest: 0.5 gives 128. Full scale reaches 255.5, which the next line
  // caps.
  const float v = std::min(f, 1.0f) * 255.0f + 0.5f;
  return static_cast<std::uint8_t>(std::min(v, 255.0f));
}

float hue_of(float r, float g, float b) {
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float d = mx - mn;
  if (!(d > 0)) return 0;
  if (mx == r) {
    float h = std::fmod((g - b) / d, 6.0f);
    // Hues between magenta and red come out negative here and wrap to the top of the range.
    if (h < 0) h += 6;
    return h / 6;
  }
  if (mx == g) return ((b - r) / d + 2) / 6;
  return ((r - g) / d + 4) / 6;
}

Hsv rgb_to_hsv(Rgb8 rgb) {
  const float r = unit(rgb[0]), g = unit(rgb[1]), b = unit(rgb[2]);
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  return {hue_of(r, g, b), mx > 0 ? (mx - mn) / mx : 0.0f, mx};
}

Rgb8 hsv_to_rgb(Hsv c) {
  const float hp = sector_position(c.h);
  const float fl = std::floor(hp);
  // A tiny negative hue can round to position 6, and the remainder brings it back to sector 0. Hue
  // 0.75 at full s and v is sector 4 with f = 0.5, giving 128, 0, 255.
  const int i = static_cast<int>(fl) % 6;
  const float f = hp - fl;
  const float v = c.v, s = c.s;
  const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  float r, g, b;
  switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  return {fraction_to_byte(r), fraction_to_byte(g), fraction_to_byte(b)};
}

Hls rgb_to_hls(Rgb8 rgb) {
  const float r = unit(rgb[0]), g = unit(rgb[1]), b = unit(rgb[2]);
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float d = mx - mn, l = (mx + mn) / 2;
  if (!(d > 0)) return {0, l, 0};
  // Unequal channels keep l strictly between 0 and 1, so the divisor is not zero.
  return {hue_of(r, g, b), l, d / (1 - std::fabs(2 * l - 1))};
}

Rgb8 hls_to_rgb(Hls c) {
  if (!(c.s > 0)) {
    const std::uint8_t v = fraction_to_byte(c.l);
    return {v, v, v};
  }
  const float chroma = (1 - std::fabs(2 * c.l - 1)) * c.s;
  const float hp = sector_position(c.h);
  const float x = chroma * (1 - std::fabs(std::fmod(hp, 2.0f) - 1));
  // Lifts the three channels so that their middle lies at the wanted lightness.
  const float m = c.l - chroma / 2;
  float r, g, b;
  switch (static_cast<int>(std::floor(hp))) {
    case 0: r = chroma, g = x, b = 0; break;
    case 1: r = x, g = chroma, b = 0; break;
    case 2: r = 0, g = chroma, b = x; break;
    case 3: r = 0, g = x, b = chroma; break;
    case 4: r = x, g = 0, b = chroma; break;
    default: r = chroma, g = 0, b = x; break;
  }
  return {fraction_to_byte(r + m), fraction_to_byte(g + m), fraction_to_byte(b + m)};
}

Cmyk rgb_to_cmyk(Rgb8 rgb, const PressCmyk* press) {
  if (press != nullptr && press->to_cmyk) {
    const Cmyk8 ink = press->to_cmyk(rgb);
    return {unit(ink[0]), unit(ink[1]), unit(ink[2]), unit(ink[3])};
  }
  const float r = unit(rgb[0]), g = unit(rgb[1]), b = unit(rgb[2]);
  const float k = 1 - std::max({r, g, b});
  // Pure black would divide by zero below. For 128, 64, 0 the result is k = 0.498, c = 0, m = 0.5,
  // y = 1.
  if (k >= 1) return {0, 0, 0, 1};
  return {(1 - r - k) / (1 - k), (1 - g - k) / (1 - k), (1 - b - k) / (1 - k), k};
}

Rgb8 cmyk_to_rgb(Cmyk ink, const PressCmyk* press) {
  if (press != nullptr && press->from_cmyk)
    return press->from_cmyk(
        {fraction_to_byte(ink.c), fraction_to_byte(ink.m), fraction_to_byte(ink.y), fraction_to_byte(ink.k)});
  // Written so that NaN fails the comparison and counts as no ink.
  auto clamp01 = [](float f) { return f > 0 ? std::min(f, 1.0f) : 0.0f; };
  const float k = clamp01(ink.k);
  return {fraction_to_byte((1 - clamp01(ink.c)) * (1 - k)), fraction_to_byte((1 - clamp01(ink.m)) * (1 - k)),
          fraction_to_byte((1 - clamp01(ink.y)) * (1 - k))};
}

}  // namespace quoril
