// The rasterize check of the live spatial filters, shared by the CPU reference's test and the
// GPU compositor's: Gaussian Blur and Sharpen as the adjustment filters run them on a canvas
// buffer (straight 8-bit colour, sRGB-encoded; the blur works on colour premultiplied in that
// encoded form), written here on their own so the live filters are held to them, and a scene
// whose live filter layer is compared with its rasterized picture.
#pragma once

#include "canvas/cpu/compositor_inputs.h"
#include "canvas/cpu/render_list.h"
#include "tiles/tile.h"
#include "document/layers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace quoril::testing {

using Buffer = std::vector<std::uint8_t>;

inline std::uint8_t unit_byte(float v) {
  return std::uint8_t(std::min(255.0f, std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
}
inline std::uint8_t level_byte(float v) {
  v = std::clamp(v, 0.0f, 255.0f);
  return std::uint8_t(std::clamp(std::trunc(v + 0.49999997f), 0.0f, 255.0f));
}

inline void blur_buffer(Buffer& px, int w, int h, float sigma) {
  if (!(sigma >= 0.5f)) return;
  const int half = std::max(int(std::ceil(3.0f * sigma)), 1);
  std::vector<float> k(std::size_t(2 * half + 1));
  float sum = 0;
  for (int j = 0; j <= 2 * half; ++j) sum += k[j] = std::exp(-float((j - half) * (j - half)) / (2 * sigma * sigma));
  for (float& v : k) v /= sum;
  const std::size_t n = std::size_t(w) * h;
  std::vector<std::vector<float>> planes(4, std::vector<float>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const float a = px[i * 4 + 3] / 255.0f;
    for (int c = 0; c < 3; ++c) planes[c][i] = px[i * 4 + c] / 255.0f * a;
    planes[3][i] = a;
  }
  std::vector<float> tmp(n);
  for (auto& p : planes) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float s = 0;
        for (int j = 0; j <= 2 * half; ++j) s += k[j] * p[std::size_t(y) * w + std::clamp(x - half + j, 0, w - 1)];
        tmp[std::size_t(y) * w + x] = s;
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float s = 0;
        for (int j = 0; j <= 2 * half; ++j) s += k[j] * tmp[std::size_t(std::clamp(y - half + j, 0, h - 1)) * w + x];
        p[std::size_t(y) * w + x] = s;
      }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const float a = planes[3][i];
    for (int c = 0; c < 4; ++c)
      px[i * 4 + c] = a > 0.000001f ? unit_byte(c == 3 ? a : planes[c][i] / a) : 0;
  }
}

inline void sharpen_buffer(Buffer& px, int w, int h, float amount, float radius, int threshold,
                           bool lightness) {
  if (!(amount > 0)) return;
  Buffer blurred = px;
  blur_buffer(blurred, w, h, std::max(radius, 0.5f));
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
    std::uint8_t* p = &px[i * 4];
    const std::uint8_t* b = &blurred[i * 4];
    if (lightness) {
      const float d = (299.0f * p[0] + 587.0f * p[1] + 114.0f * p[2]) / 1000.0f -
                      (299.0f * b[0] + 587.0f * b[1] + 114.0f * b[2]) / 1000.0f;
      if (std::abs(d) < float(threshold)) continue;
      for (int c = 0; c < 3; ++c) p[c] = level_byte(p[c] + amount * d);
    } else {
      for (int c = 0; c < 3; ++c) {
        const int d = int(p[c]) - int(b[c]);
        if (std::abs(d) >= threshold) p[c] = level_byte(p[c] + amount * float(d));
      }
    }
  }
}

inline constexpr std::uint32_t kSceneW = 300, kSceneH = 280;

// An opaque canvas-sized picture as layer tiles.
inline Layer layer_from_buffer(const std::shared_ptr<TileStore>& store, const Buffer& px,
                               std::uint64_t id) {
  Layer l;
  l.id = id;
  const std::uint64_t across = tiles_across_of(kSceneW);
  for (std::uint64_t cell = 0; cell < canvas_tile_total(kSceneW, kSceneH); ++cell) {
    TilePixels tile(kTileBytes, 0);
    const std::uint32_t x0 = std::uint32_t(cell % across * 256), y0 = std::uint32_t(cell / across * 256);
    for (std::uint32_t y = 0; y < 256 && y0 + y < kSceneH; ++y)
      for (std::uint32_t x = 0; x < 256 && x0 + x < kSceneW; ++x)
        std::copy_n(&px[(std::size_t(y0 + y) * kSceneW + x0 + x) * 4], 4, &tile[(std::size_t(y) * 256 + x) * 4]);
    l.tiles.push_back(tile_from_pixels(store, tile));
  }
  return l;
}

// A black and white edge, coloured stripes crossing the tile borders and a soft ramp.
inline Buffer backdrop_picture() {
  Buffer px(std::size_t(kSceneW) * kSceneH * 4);
  for (std::uint32_t y = 0; y < kSceneH; ++y)
    for (std::uint32_t x = 0; x < kSceneW; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * kSceneW + x) * 4];
      if (x < 40) {
        p[0] = p[1] = p[2] = x < 20 ? 0 : 255;
      } else if (y < 200) {
        const bool on = (x / 7 + y / 11) % 2 == 0;
        p[0] = on ? 230 : 20, p[1] = on ? 40 : 200, p[2] = 120;
      } else {
        p[0] = std::uint8_t(x * 255 / kSceneW), p[1] = std::uint8_t(y), p[2] = 255 - p[0];
      }
      p[3] = 255;
    }
  return px;
}

struct FilterCase {
  const char* name;
  LayerAdjustment adj;
  float opacity;
};

inline std::vector<FilterCase> filter_cases() {
  auto gaussian = [](float radius) {
    LayerAdjustment a;
    a.kind = AdjustmentTag::GaussianBlur;
    a.gaussian_radius = radius;
    return a;
  };
  auto sharpen = [](float amount, float radius, std::uint8_t threshold, std::uint8_t mode) {
    LayerAdjustment a;
    a.kind = AdjustmentTag::Sharpen;
    a.sharpen_amount = amount, a.sharpen_radius = radius;
    a.sharpen_threshold = threshold, a.sharpen_mode = mode;
    return a;
  };
  return {
      {"blur 2.5", gaussian(2.5f), 1.0f},
      {"blur 0.5 at 70 %", gaussian(0.5f), 0.7f},
      {"sharpen per channel", sharpen(0.8f, 1.5f, 3, 0), 1.0f},
      {"sharpen lightness, no threshold", sharpen(1.5f, 0.3f, 0, 1), 1.0f},
  };
}

// A composite of a document (premultiplied sRGB-encoded bytes, kSceneW x kSceneH).
using CompositeFn = std::function<Buffer(const DocumentLayers&, const AdjustmentMap*)>;

struct RasterizeOutcome {
  int worst = 0;          // largest byte difference, live against rasterized
  bool filtered = false;  // the live filter changed the picture
};

// The scene with the case's filter layer live, and with it rasterized: the composite below
// it, filtered on the CPU, as the layer's pixels. A layer above the filter is drawn over both.
inline RasterizeOutcome rasterize_check(const CompositeFn& composite,
                                        const std::shared_ptr<TileStore>& store,
                                        const FilterCase& c) {
  const Buffer backdrop = backdrop_picture();
  Buffer above(backdrop.size());
  for (std::size_t i = 0; i < above.size(); i += 4)
    above[i] = 40, above[i + 1] = 90, above[i + 2] = 250, above[i + 3] = 255;
  DocumentLayers live;
  live.layers.push_back(layer_from_buffer(store, backdrop, 1));
  Layer filter;
  filter.id = 2;
  filter.opacity = c.opacity;
  live.layers.push_back(filter);
  live.layers.push_back(layer_from_buffer(store, above, 3));
  live.layers.back().opacity = 0.25f;
  live.layers.back().blend_mode = BlendMode::Multiply;
  const AdjustmentMap adj{{2, c.adj}};
  const Buffer shown = composite(live, &adj);

  DocumentLayers below;
  below.layers.push_back(live.layers[0]);
  Buffer pixels = composite(below, nullptr);
  if (c.adj.kind == AdjustmentTag::GaussianBlur)
    blur_buffer(pixels, kSceneW, kSceneH, c.adj.gaussian_radius);
  else
    sharpen_buffer(pixels, kSceneW, kSceneH, c.adj.sharpen_amount, c.adj.sharpen_radius,
                   c.adj.sharpen_threshold, c.adj.sharpen_mode & 1);
  DocumentLayers rasterized = live;
  rasterized.layers[1] = layer_from_buffer(store, pixels, 2);
  rasterized.layers[1].opacity = c.opacity;
  const Buffer baked = composite(rasterized, nullptr);

  RasterizeOutcome out;
  for (std::size_t i = 0; i < shown.size() && i < baked.size(); ++i)
    out.worst = std::max(out.worst, std::abs(int(shown[i]) - int(baked[i])));
  if (shown.size() != baked.size()) out.worst = 999;
  out.filtered = shown != composite(live, nullptr);
  return out;
}

}  // namespace quoril::testing
