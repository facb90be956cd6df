#include "color/filters/filter_pixels.h"

#include "tiles/tile.h"
#include "color/adjustments/color_lanes.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quoril {

void run_filter_chunks(std::size_t count, std::size_t work_pixels,
                       const std::function<void(std::size_t, std::size_t)>& fn) {
  if (count == 0) return;
  // A chunk is worked in pieces of about kParallelFilterPixels, and stops between pieces once
  // the work it belongs to was cancelled (a newer preview, a closed session): a slow filter
  // on a loaded machine would otherwise run its whole chunk for a result nobody takes.
  const std::size_t per_item = std::max<std::size_t>(work_pixels / count, 1);
  const std::size_t piece = std::max<std::size_t>(kParallelFilterPixels / per_item, 1);
  const auto run_pieces = [&](std::size_t begin, std::size_t end) {
    for (std::size_t at = begin; at < end && !tbb::is_current_task_group_canceling(); at += piece)
      fn(at, std::min(end, at + piece));
  };
  if (work_pixels >= kParallelFilterPixels && pool_is_parallel()) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count),
                      [&](const tbb::blocked_range<std::size_t>& r) { run_pieces(r.begin(), r.end()); });
  } else {
    run_pieces(0, count);
  }
}

namespace {

std::uint8_t unit_byte(float v) { return unit_to_byte(v); }

// Runs fn(pixel, coverage) over every pixel whose mask byte is not 0.
template <class Fn>
void for_each_pixel(Pixels px, Mask mask, Fn&& fn) {
  const std::size_t n = px.size() / 4;
  run_filter_chunks(n, n, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint8_t m = mask.empty() ? 255 : mask[i];
      if (m == 0) continue;
      fn(px.data() + i * 4, m);
    }
  });
}

// Per-pixel colour replacement with the integer mask blend; alpha kept.
template <class Fn>
void map_colors(Pixels px, Mask mask, Fn&& fn) {
  for_each_pixel(px, mask, [&](std::uint8_t* p, std::uint8_t m) {
    const std::array<std::uint8_t, 3> n = fn(p[0], p[1], p[2]);
    for (int k = 0; k < 3; ++k) p[k] = mask_blend(p[k], n[k], m);
  });
}

}  // namespace

void blend_filtered_pixel(std::uint8_t* px, const std::array<std::uint8_t, 4>& f,
                          std::uint8_t coverage) {
  if (coverage == 255) {
    std::copy(f.begin(), f.end(), px);
    return;
  }
  const float t = coverage / 255.0f, an = f[3] / 255.0f, ao = px[3] / 255.0f;
  const float a = ao + (an - ao) * t;
  std::array<std::uint8_t, 4> out{};
  for (int k = 0; k < 3; ++k) {
    const float cn = f[k] / 255.0f, co = px[k] / 255.0f;
    out[k] = unit_byte(a > 0 ? (t * cn * an + (1 - t) * co * ao) / a : co);
  }
  out[3] = unit_byte(a);
  std::copy(out.begin(), out.end(), px);
}

std::uint8_t byte_units_to_byte(float v) {
  if (!(v == v)) return 0;
  v = std::clamp(v, 0.0f, 255.0f);
  return static_cast<std::uint8_t>(std::clamp(std::trunc(v + 0.49999997f), 0.0f, 255.0f));
}

float srgb_decode_byte(std::uint8_t v) {
  const float x = v / 255.0f;
  return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

std::uint8_t srgb_encode_byte(float y) {
  return unit_byte(y <= 0.0031308f ? 12.92f * y : 1.055f * std::pow(y, 0.41666666f) - 0.055f);
}

std::array<float, 3> rgb_to_hsl(float r, float g, float b) {
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float c = mx - mn, l = (mx + mn) / 2;
  if (c < 0.000001f) return {0, 0, l};
  const float s = l > 0.5f ? c / (2 - mx - mn) : c / (mx + mn);
  float h;
  if (r == mx) {
    h = (g - b) / c;  // within -1..1, where taking it modulo 6 changes nothing
    if (h < 0) h += 6;
  } else if (g == mx) {
    h = (b - r) / c + 2;
  } else {
    h = (r - g) / c + 4;
  }
  return {h / 6, s, l};
}

std::array<float, 3> hsl_to_rgb(float h, float s, float l) {
  if (s <= 0.000001f) return {l, l, l};
  const float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
  const float p = 2 * l - q;
  auto channel = [&](float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
  };
  return {channel(h + 1.0f / 3), channel(h), channel(h - 1.0f / 3)};
}

std::array<std::uint8_t, 3> hsl_to_rgb8(float h, float s, float l) {
  const auto c = hsl_to_rgb(h, s, l);
  return {unit_byte(c[0]), unit_byte(c[1]), unit_byte(c[2])};
}

void apply_tone_table_masked(Pixels px, Mask mask, const ByteTable& t) {
  map_colors(px, mask, [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return std::array<std::uint8_t, 3>{t[r], t[g], t[b]};
  });
}

void apply_channel_tables(Pixels px, Mask mask, const std::array<ByteTable, 3>& t) {
  if (mask.empty()) {
    // Every pixel takes its new colour whole: three lookups, no per-pixel blend.
    const std::size_t n = px.size() / 4;
    run_filter_chunks(n, n, [&](std::size_t begin, std::size_t end) {
      for (std::uint8_t *p = px.data() + begin * 4, *stop = px.data() + end * 4; p != stop; p += 4) {
        p[0] = t[0][p[0]];
        p[1] = t[1][p[1]];
        p[2] = t[2][p[2]];
      }
    });
    return;
  }
  map_colors(px, mask, [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return std::array<std::uint8_t, 3>{t[0][r], t[1][g], t[2][b]};
  });
}

void invert_colors(Pixels px, Mask mask) {
  map_colors(px, mask, [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return std::array<std::uint8_t, 3>{std::uint8_t(255 - r), std::uint8_t(255 - g),
                                       std::uint8_t(255 - b)};
  });
}

void threshold_filter(Pixels px, Mask mask, float level) {
  const int t = level == level ? static_cast<int>(std::clamp(level, 0.0f, 1.0f) * 255.0f + 0.5f) : 0;
  map_colors(px, mask, [t](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const int luma = (299 * r + 587 * g + 114 * b) / 1000;
    const std::uint8_t v = luma < t ? 0 : 255;
    return std::array<std::uint8_t, 3>{v, v, v};
  });
}

void apply_posterize(Pixels px, Mask mask, std::uint32_t levels) {
  const std::uint32_t n = std::min<std::uint32_t>(levels < 3 ? 2 : levels, 256);
  ByteTable t{};
  for (std::uint32_t v = 0; v < 256; ++v)
    t[v] = static_cast<std::uint8_t>(std::min(n - 1, (v * n) >> 8) * 255 / (n - 1));
  apply_tone_table_masked(px, mask, t);
}

void apply_brightness_contrast(Pixels px, Mask mask, float brightness, float contrast) {
  const float b = std::max(brightness, -1.0f);
  float c = std::max(contrast, -1.0f);
  const float offset = b > 1 ? 127.5f : b * 127.5f;
  c = std::min(c, 1.0f);
  const float factor = c >= 0 ? 1 / (1 - 0.99f * c) : c + 1;
  ByteTable t{};
  for (int v = 0; v < 256; ++v)
    t[v] = unit_byte(std::clamp(((v - 127.5f) * factor + 127.5f + offset) / 255.0f, 0.0f, 1.0f));
  apply_tone_table_masked(px, mask, t);
}

std::array<Rgb8, 256> gradient_map_table(const GradientMapData& map) {
  std::array<Rgb8, 256> t{};
  for (int j = 0; j < 256; ++j) t[j] = sample_gradient_map(map, static_cast<float>(j) / 255.0f);
  return t;
}

void apply_gradient_map(Pixels px, Mask mask, const std::array<Rgb8, 256>& table) {
  std::array<float, 256> lin{};
  for (int v = 0; v < 256; ++v) lin[v] = srgb_decode_byte(static_cast<std::uint8_t>(v));
  map_colors(px, mask, [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const float y = (0.2126f * lin[r] + 0.7152f * lin[g]) + 0.0722f * lin[b];
    return table[srgb_encode_byte(y)];
  });
}

void apply_color_balance(Pixels px, Mask mask, const ColorBalanceData& cb) {
  const auto f = build_color_balance_tables(cb);
  std::array<ByteTable, 3> t{};
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) t[c][v] = unit_byte(f[c][v]);
  if (!cb.preserve_luminosity) {
    apply_channel_tables(px, mask, t);
    return;
  }
  map_colors(px, mask, [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const auto mapped = rgb_to_hsl(t[0][r] / 255.0f, t[1][g] / 255.0f, t[2][b] / 255.0f);
    const float l = (std::max({r, g, b}) + std::min({r, g, b})) / 255.0f / 2;
    return hsl_to_rgb8(mapped[0], mapped[1], l);
  });
}

void apply_hue_saturation(Pixels px, Mask mask, const HslData& a) {
  const float h0 = a.hue / 360.0f;
  auto formula = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const auto hsl = rgb_to_hsl(r / 255.0f, g / 255.0f, b / 255.0f);
    const float s = std::clamp((a.saturation + 1) * hsl[1], 0.0f, 1.0f);
    const float t = hsl[0] + h0;
    // The fractional part of t, without a library call in the usual range.
    float h = t >= 0.0f && t < 1.0f ? t : t >= 1.0f && t < 2.0f ? t - 1.0f : t - std::trunc(t);
    if (h < 0) h += 1;
    float l = a.lightness >= 0 ? hsl[2] + (1 - hsl[2]) * a.lightness : hsl[2] * (a.lightness + 1);
    l = std::clamp(l, 0.0f, 1.0f);
    return hsl_to_rgb8(h, s, l);
  };
  // Blocks of pixels, eight at a time where the processor allows and the rest one by one; a
  // selection takes the block's result through a copy and blends it in.
  const std::size_t n = px.size() / 4;
  run_filter_chunks(n, n, [&](std::size_t begin, std::size_t end) {
    constexpr std::size_t kBlock = 256;
    std::array<std::uint8_t, kBlock * 4> copy;
    for (std::size_t at = begin; at < end; at += kBlock) {
      const std::size_t count = std::min(kBlock, end - at);
      std::uint8_t* p = px.data() + at * 4;
      std::uint8_t* work = mask.empty() ? p : copy.data();
      if (!mask.empty()) std::memcpy(work, p, count * 4);
      for (std::size_t i = hue_saturation_lanes(work, count, h0, a.saturation, a.lightness); i < count; ++i) {
        const auto c = formula(work[i * 4], work[i * 4 + 1], work[i * 4 + 2]);
        std::copy(c.begin(), c.end(), work + i * 4);
      }
      if (mask.empty()) continue;
      for (std::size_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) p[i * 4 + k] = mask_blend(p[i * 4 + k], work[i * 4 + k], mask[at + i]);
    }
  });
}

void apply_color_to_alpha(Pixels px, Mask mask, float transparency, float opacity, Rgb8 color) {
  const float T = std::clamp(transparency, 0.0f, 1.0f), O = std::clamp(opacity, 0.0f, 1.0f);
  const float k[3] = {color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f};
  for_each_pixel(px, mask, [&](std::uint8_t* p, std::uint8_t m) {
    float c[3], D = 0;
    for (int i = 0; i < 3; ++i) {
      c[i] = p[i] / 255.0f;
      const float d = c[i] > k[i] ? (c[i] - k[i]) / (1 - k[i]) : c[i] < k[i] ? (k[i] - c[i]) / k[i] : 0.0f;
      if (d > D) D = d;  // a NaN distance never wins
    }
    std::array<std::uint8_t, 4> out{p[0], p[1], p[2], 0};
    if (!(D <= T)) {
      const float alpha = D >= O ? 1.0f : (D - T) / (O - T);
      for (int i = 0; i < 3; ++i)
        out[i] = unit_byte(std::clamp((c[i] - k[i]) / alpha + k[i], 0.0f, 1.0f));
      out[3] = unit_byte(std::clamp(p[3] / 255.0f * alpha, 0.0f, 1.0f));
    }
    blend_filtered_pixel(p, out, m);
  });
}

void halftone_filter(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                     float resolution_dpi, const HalftoneParams& hp) {
  if (width == 0 || height == 0) return;
  const float dpi = std::isfinite(resolution_dpi) && resolution_dpi > 0 ? resolution_dpi : 96.0f;
  const float lpi = std::clamp(hp.frequency, 5.0f, 400.0f);
  const float cell = std::clamp(dpi / lpi, 2.0f, 512.0f);
  const float s = std::sin(hp.angle * 0.017453292f), c = std::cos(hp.angle * 0.017453292f);
  const float density = std::clamp(hp.density, 0.1f, 3.0f);
  const float edge = std::min(1.0f / cell, 0.25f);
  constexpr float kPi = 3.14159265f;
  const std::size_t n = std::min<std::size_t>(px.size() / 4, std::size_t{width} * height);
  run_filter_chunks(n, n, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint8_t m = mask.empty() ? 255 : mask[i];
      if (m == 0) continue;
      std::uint8_t* p = px.data() + i * 4;
      const float x = static_cast<float>(i % width), y = static_cast<float>(i / width);
      const float coverage = std::clamp(
          (1 - (299.0f * p[0] + 587.0f * p[1] + 114.0f * p[2]) / 255000.0f) * density, 0.0f, 1.0f);
      float u = (c * x + s * y) / cell, v = (c * y - s * x) / cell;
      u = u - std::floor(u) - 0.5f;
      v = v - std::floor(v) - 0.5f;
      float R, d;
      if (hp.shape == 0) R = std::sqrt(coverage / kPi), d = std::sqrt(u * u + v * v);
      else if (hp.shape == 1) R = std::sqrt(coverage) / 2, d = std::max(std::abs(u), std::abs(v));
      else R = coverage / 2, d = std::abs(v);
      const float ink = R <= 0 ? 0.0f : std::clamp(1 - (d - R) / edge, 0.0f, 1.0f);
      const std::uint8_t grey = unit_byte(1 - ink);
      for (int k = 0; k < 3; ++k) p[k] = mask_blend(p[k], grey, m);
    }
  });
}

}  // namespace quoril
