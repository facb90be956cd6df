/*
 * Computes brush tips and paper grain pixel by pixel, so no image files are needed. The noisy
 * images mix two octaves of lattice noise, and the tips are shaped by a mask that fades towards
 * the edge; equal arguments give equal pixels. readjust_texture applies invert, brightness and
 * contrast to a texture while keeping its unadjusted pixels. builtin_brush_images runs the
 * generators once and shares the results for the rest of the process.
 */
#include "brush/procedural_images.h"

#include "brush/brush_math.h"

#include <cmath>

namespace quoril {
namespace {

constexpr uint32_t kOctaveMul = 0x85EBCA77u;

// The two octaves get different seeds so that they do not repeat the same lattice pattern. The
// unsigned products wrap, which is well defined.
uint32_t octave_seed_1(uint32_t seed) { return seed * kOctaveMul; }
uint32_t octave_seed_2(uint32_t seed) { return (seed ^ 0x9E3779B9u) * kOctaveMul; }

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// One octave of lattice noise at (px, py); `wrap` > 0 wraps lattice coordinates into
// 0..wrap-1 so the noise tiles.
float octave(uint32_t seed, float px, float py, int32_t wrap = 0) {
  // Rounding down, not towards zero, keeps the fraction in 0..1 for negative coordinates, which
  // the -7 offset of the second octave produces.
  const int32_t X = floor_to_i32(px);
  const int32_t Y = floor_to_i32(py);
  const float fx = smoothstep01(px - static_cast<float>(X));
  const float fy = smoothstep01(py - static_cast<float>(Y));
  auto w = [wrap](int32_t v) {
    if (wrap <= 0) return v;
    const int32_t r = v % wrap;
    // The % operator keeps the sign of v, so -1 with a wrap of 72 gives -1 and is lifted to 71.
    return r < 0 ? r + wrap : r;
  };
  const int32_t x0 = w(X), y0 = w(Y);
  // The step to the next cell goes through unsigned because adding 1 to the largest int32_t would
  // be undefined. With a wrap of 72, the neighbour of cell 71 is cell 0, which joins the opposite
  // edges.
  const int32_t x1 = w(static_cast<int32_t>(static_cast<uint32_t>(X) + 1u));
  const int32_t y1 = w(static_cast<int32_t>(static_cast<uint32_t>(Y) + 1u));
  return lerp(lerp(lattice_value(seed, x0, y0), lattice_value(seed, x1, y0), fx),
              lerp(lattice_value(seed, x0, y1), lattice_value(seed, x1, y1), fx), fy);
}

float distance_from(float x, float y, float cx, float cy) {
  const float dx = x - cx;
  const float dy = y - cy;
  return std::sqrt(dx * dx + dy * dy);
}

// Round falloff: 1 out to `solid`, 0 from `outer`, smoothstep between.
float round_mask(float d, float solid, float outer, float inv_width) {
  if (d <= solid) return 1.0f;
  if (d >= outer) return 0.0f;
  // inv_width must equal 1 / (outer - solid), or the edge jumps. For 32 and 64 it is 0.03125, so d
  // = 48 lies at 0.5 of the ramp.
  return 1.0f - smoothstep01((d - solid) * inv_width);
}

TipImage bristle_tip() {
  const uint32_t s1 = octave_seed_1(11289), s2 = octave_seed_2(11289);
  TipImage tip{128, 128, std::vector<uint8_t>(128 * 128)};
  for (int i = 0; i < 128; ++i) {
    for (int j = 0; j < 128; ++j) {
      // Noise changes every 2.56 pixels down but only every 76.8 pixels across, which stretches it
      // into horizontal streaks.
      const float y1 = static_cast<float>(i) / 2.56f;
      const float x1 = static_cast<float>(j) / 76.8f;
      const float o1 = octave(s1, x1, y1);
      const float o2 = octave(s2, x1 * 2.03f + 11.0f, y1 * 2.03f - 7.0f);
      const float n = clamp01f((0.65f * o1 + 0.35f * o2 - 0.32f) * 2.4f);
      const float d = distance_from(static_cast<float>(j) + 0.5f, static_cast<float>(i) + 0.5f,
                                    64.0f, 64.0f);
      float mask;
      if (d <= 9.6f) {
        mask = 1.0f;
      } else if (d >= 64.0f) {
        mask = 0.0f;
      } else {
        mask = 1.0f - smoothstep01((d - 9.6f) / 54.4f);
      }
      // The noise is lifted to 0.12..1 before masking, so gaps between streaks are faint but not
      // empty inside the mask.
      tip.pixels[i * 128 + j] = unit_to_byte((n * 0.88f + 0.12f) * mask);
    }
  }
  return tip;
}

TipImage flat_tip() {
  TipImage tip{192, 64, std::vector<uint8_t>(192 * 64)};
  for (int j = 0; j < 64; ++j) {
    for (int c = 0; c < 192; ++c) {
      // The inner term is 0 at the border and 1 at the centre. Dividing by 0.22 makes the ramp
      // reach full strength after 22% of the half width, about 21 pixels; the vertical ramp takes
      // 12% of 32, about 4 pixels.
      const float wx = smoothstep01(
          clamp01f((1.0f - std::fabs((static_cast<float>(c) + 0.5f - 96.0f) / 96.0f)) / 0.22f));
      const float wy = smoothstep01(clamp01f(
          (1.0f - std::fabs((static_cast<float>(j) + 0.5f - 32.0f) * 0.03125f)) / 0.12f));
      tip.pixels[j * 192 + c] = unit_to_byte(wx * wy);
    }
  }
  return tip;
}

TipImage oval_tip() {
  TipImage tip{150, 104, std::vector<uint8_t>(150 * 104)};
  for (int k = 0; k < 104; ++k) {
    for (int c = 0; c < 150; ++c) {
      // Dividing by the half sizes turns the ellipse that touches the image borders into the
      // circle d = 1.
      const float dx = (static_cast<float>(c) + 0.5f - 75.0f) / 75.0f;
      const float dy = (static_cast<float>(k) + 0.5f - 52.0f) / 52.0f;
      const float d = std::sqrt(dx * dx + dy * dy);
      uint8_t byte;
      if (d <= 0.5f) {
        byte = 255;
      } else if (d >= 1.0f) {
        byte = 0;
      } else {
        byte = unit_to_byte(1.0f - smoothstep01((d - 0.5f) * 2.0f));
      }
      tip.pixels[k * 150 + c] = byte;
    }
  }
  return tip;
}

}  // namespace

TipImage generate_grainy_tip(uint32_t seed, float roughness) {
  const float r = clamp01f(roughness);
  // Roughness lowers the floor and steepens the noise: at 0 the base is 0.6 and the gain 1, at 1
  // they are 0.18 and 3.2. The level below then runs from base to 1.
  const float base = -0.42f * r + 0.6f;
  const float gain = 2.2f * r + 1.0f;
  const uint32_t s1 = octave_seed_1(seed), s2 = octave_seed_2(seed);
  TipImage tip{128, 128, std::vector<uint8_t>(128 * 128)};
  for (int i = 0; i < 128; ++i) {
    for (int j = 0; j < 128; ++j) {
      const float x1 = static_cast<float>(j) / 6.4f;
      const float y1 = static_cast<float>(i) / 6.4f;
      const float o1 = octave(s1, x1, y1);
      const float o2 = octave(s2, x1 * 2.03f + 11.0f, y1 * 2.03f - 7.0f);
      const float n = clamp01f((0.65f * o1 + 0.35f * o2 - 0.25f) * gain);
      const float level = n * (1.0f - base) + base;
      const float d = distance_from(static_cast<float>(j) + 0.5f, static_cast<float>(i) + 0.5f,
                                    64.0f, 64.0f);
      const float mask = round_mask(d, 32.0f, 64.0f, 0.03125f);
      tip.pixels[i * 128 + j] = unit_to_byte(level * mask);
    }
  }
  return tip;
}

std::vector<uint8_t> generate_paper_grain(int32_t cells, uint32_t seed, float offset, float gain) {
  // Zero cells would divide by zero below, and a wrap of 0 would switch tiling off.
  if (cells < 1) cells = 1;
  const float c = 256.0f / static_cast<float>(cells);
  const uint32_t s1 = octave_seed_1(seed), s2 = octave_seed_2(seed);
  std::vector<uint8_t> out(256 * 256);
  for (int i = 0; i < 256; ++i) {
    for (int j = 0; j < 256; ++j) {
      const float x = static_cast<float>(j) / c;
      const float y = static_cast<float>(i) / c;
      const float o1 = octave(s1, x, y, cells);
      // The second octave doubles the coordinates, so its wrap must double too, or the tile would
      // show a seam.
      const float o2 = octave(s2, 2.0f * x, 2.0f * y, 2 * cells);
      const float v = clamp01f((0.4f * o2 + 0.6f * o1) * gain + offset);
      out[i * 256 + j] = unit_to_byte(v);
    }
  }
  return out;
}

GrainTexture readjust_texture(const GrainTexture& texture, bool invert, float brightness,
                              float contrast) {
  GrainTexture out;
  out.width = texture.width;
  out.height = texture.height;
  out.scale = texture.scale;
  out.strength = texture.strength;
  out.mode = texture.mode;
  // Starts from the unadjusted pixels when there are any, so repeated calls replace the earlier
  // adjustment instead of adding to it.
  out.pixels = texture.source ? *texture.source : texture.pixels;
  // NaN compares unequal to 0 and so counts as an adjustment, as the stored value says.
  if (invert || brightness != 0.0f || contrast != 0.0f) {
    // A contrast of 0.5 doubles the distance from mid grey, -0.5 halves it, and -1 flattens
    // everything to mid grey.
    const float g = contrast >= 0.0f ? 1.0f + 2.0f * contrast : 1.0f + contrast;
    // Must be copied before the loop overwrites the pixels. With a neutral adjustment the source
    // stays empty and pixels hold the original.
    out.source = out.pixels;
    for (uint8_t& px : out.pixels) {
      const float x = static_cast<float>(px) / 255.0f;
      // Invert comes first, then brightness, then contrast around 0.5. A value of 0.8 at contrast
      // 0.5 gives 0.3 * 2 + 0.5 = 1.1, which is clamped to 1.
      const float v = ((invert ? 1.0f - x : x) + brightness - 0.5f) * g + 0.5f;
      px = unit_to_byte(clamp01f(v));
    }
  }
  out.brightness = brightness;
  out.contrast = contrast;
  out.invert = invert;
  return out;
}

SharedGrain make_builtin_grain(const std::vector<uint8_t>& pixels, GrainMode mode, float scale,
                               float strength, float contrast) {
  GrainTexture t;
  // The size is fixed, so the caller must pass 256 * 256 pixels, the amount generate_paper_grain
  // returns.
  t.width = 256;
  t.height = 256;
  t.pixels = pixels;
  t.scale = scale;
  t.strength = strength;
  t.mode = mode;
  if (contrast != 0.0f) return std::make_shared<const GrainTexture>(readjust_texture(t, false, 0.0f, contrast));
  return std::make_shared<const GrainTexture>(std::move(t));
}

const BuiltinBrushImages& builtin_brush_images() {
  // A function-local static: built once, concurrent first callers wait, never freed.
  static const BuiltinBrushImages images = [] {
    BuiltinBrushImages set;
    set.tips[0] = std::make_shared<const TipImage>(generate_grainy_tip(20817, 0.42f));
    set.tips[1] = std::make_shared<const TipImage>(generate_grainy_tip(31293, 0.9f));
    set.tips[2] = std::make_shared<const TipImage>(bristle_tip());
    set.tips[3] = std::make_shared<const TipImage>(flat_tip());
    set.tips[4] = std::make_shared<const TipImage>(oval_tip());
    // Fewer cells mean coarser grain: 72 gives cells of about 3.6 pixels, 30 about 8.5 and 14
    // about 18.3.
    set.grains[0] = std::make_shared<const std::vector<uint8_t>>(
        generate_paper_grain(72, 20641, 0.5f, 0.55f));
    set.grains[1] = std::make_shared<const std::vector<uint8_t>>(
        generate_paper_grain(30, 27426, 0.3f, 0.85f));
    set.grains[2] = std::make_shared<const std::vector<uint8_t>>(
        generate_paper_grain(14, 31795, 0.2f, 1.0f));
    return set;
  }();
  return images;
}

}  // namespace quoril
