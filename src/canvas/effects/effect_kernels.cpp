#include "canvas/effects/effect_kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "color/filters/spatial_filters.h"

namespace quoril {

namespace {

// One-dimensional lower envelope of parabolas over f[0..n) into d, with scratch v and z.
void envelope_1d(const float* f, float* d, std::size_t n, std::vector<int>& v, std::vector<double>& z) {
  v.resize(n);
  z.resize(n + 1);
  auto meet = [&](int q, int p) {
    return ((double(f[q]) + double(q) * q) - (double(f[p]) + double(p) * p)) / (2.0 * (q - p));
  };
  int k = 0;
  v[0] = 0;
  z[0] = -std::numeric_limits<double>::infinity();
  z[1] = std::numeric_limits<double>::infinity();
  for (int q = 1; q < int(n); ++q) {
    double s = meet(q, v[k]);
    while (s <= z[k]) s = meet(q, v[--k]);
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = std::numeric_limits<double>::infinity();
  }
  k = 0;
  for (int q = 0; q < int(n); ++q) {
    while (z[k + 1] < q) ++k;
    const double diff = double(q) - v[k];
    d[q] = static_cast<float>(diff * diff + f[v[k]]);
  }
}

template <class Body>
void for_chunks(std::size_t count, Body&& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 16),
                    [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
}

}  // namespace

void squared_distance_transform(CoveragePlane& plane, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || plane.size() != std::size_t{width} * height) return;
  for_chunks(width, [&](std::size_t x0, std::size_t x1) {
    std::vector<float> f(height), d(height);
    std::vector<int> v;
    std::vector<double> z;
    for (std::size_t x = x0; x < x1; ++x) {
      for (std::size_t y = 0; y < height; ++y) f[y] = plane[y * width + x];
      envelope_1d(f.data(), d.data(), height, v, z);
      for (std::size_t y = 0; y < height; ++y) plane[y * width + x] = d[y];
    }
  });
  for_chunks(height, [&](std::size_t y0, std::size_t y1) {
    std::vector<float> f(width);
    std::vector<int> v;
    std::vector<double> z;
    for (std::size_t y = y0; y < y1; ++y) {
      float* row = plane.data() + y * width;
      std::copy(row, row + width, f.begin());
      envelope_1d(f.data(), row, width, v, z);
    }
  });
}

CoveragePlane shift_plane(const CoveragePlane& in, std::uint32_t width, std::uint32_t height,
                          std::int32_t dx, std::int32_t dy) {
  CoveragePlane out(std::size_t{width} * height, 0.0f);
  const std::int64_t w = width, h = height;
  for (std::int64_t y = 0; y < h; ++y) {
    const std::int64_t sy = y - dy;
    if (sy < 0 || sy >= h) continue;
    const std::int64_t x0 = std::max<std::int64_t>(0, dx), x1 = std::min<std::int64_t>(w, w + dx);
    for (std::int64_t x = x0; x < x1; ++x) out[y * w + x] = in[sy * w + (x - dx)];
  }
  return out;
}

void spread_and_blur_alpha(CoveragePlane& plane, std::uint32_t width, std::uint32_t height, float spread,
                           float size) {
  const float clamped = std::isnan(spread) ? 0.0f : std::clamp(spread, 0.0f, 1.0f);
  const float r = std::max(clamped * size, 0.0f);
  if (r >= 0.5f) {
    CoveragePlane seeds(plane.size());
    for (std::size_t i = 0; i < plane.size(); ++i) {
      const float a = std::clamp(plane[i] * 255.0f, 0.0f, 255.0f);
      const int A = static_cast<int>(a);
      seeds[i] = A >= 128 ? 0.0f : A == 0 ? kNoFeature : (0.5f - float(A) / 255.0f) * (0.5f - float(A) / 255.0f);
    }
    squared_distance_transform(seeds, width, height);
    for (std::size_t i = 0; i < plane.size(); ++i)
      plane[i] = std::clamp(r + 0.5f - std::sqrt(std::max(seeds[i], 0.0f)), 0.0f, 1.0f);
  }
  gaussian_blur_plane(plane, width, height, std::max(size * kSigmaPerSize, 0.0f));
}

BevelPlanes render_bevel_shading(const CoveragePlane& alpha, std::uint32_t width, std::uint32_t height,
                                 const EffectBevelWire& bevel) {
  const std::size_t n = alpha.size();
  const bool inner = bevel.style == 0;
  CoveragePlane h(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int A = static_cast<int>(std::round(std::clamp(alpha[i], 0.0f, 1.0f) * 255.0f));
    float seed;
    if (inner) {
      seed = A < 128 ? 0.0f : A == 255 ? kNoFeature : (0.5f - float(255 - A) / 255.0f) * (0.5f - float(255 - A) / 255.0f);
    } else {
      seed = A >= 128 ? 0.0f : A == 0 ? kNoFeature : (0.5f - float(A) / 255.0f) * (0.5f - float(A) / 255.0f);
    }
    h[i] = seed;
  }
  squared_distance_transform(h, width, height);
  const float size = std::max(bevel.size, 0.5f);
  for (float& v : h) {
    const float t = std::clamp((std::sqrt(std::max(v, 0.0f)) - 0.5f) / size, 0.0f, 1.0f);
    const float s = (3.0f - 2.0f * t) * t * t;
    v = inner ? s : 1.0f - s;
  }
  if (bevel.soften >= 0.5f) gaussian_blur_plane(h, width, height, std::max(bevel.soften * kSigmaPerSize, 0.0f));
  const float scale = size * std::max(bevel.depth, 0.0f);
  const float A = bevel.angle * 3.14159265f / 180.0f;
  const float E = std::clamp(bevel.altitude * 3.14159265f / 180.0f, 0.0f, 1.5707964f);
  const float dir = bevel.up ? 1.0f : -1.0f;
  const float sinE = std::sin(E), cosE = std::cos(E);
  BevelPlanes out{CoveragePlane(n, 0.0f), CoveragePlane(n, 0.0f)};
  const std::int64_t w = width, hh = height;
  for_chunks(height, [&](std::size_t y0, std::size_t y1) {
    for (std::int64_t y = std::int64_t(y0); y < std::int64_t(y1); ++y) {
      const std::int64_t yu = std::max<std::int64_t>(y - 1, 0), yd = std::min<std::int64_t>(y + 1, hh - 1);
      for (std::int64_t x = 0; x < w; ++x) {
        const std::int64_t xl = std::max<std::int64_t>(x - 1, 0), xr = std::min<std::int64_t>(x + 1, w - 1);
        const float gx = (h[y * w + xr] - h[y * w + xl]) / 2.0f * scale;
        const float gy = (h[yd * w + x] - h[yu * w + x]) / 2.0f * scale;
        const float nl = (-gx * std::cos(A) * dir * cosE + gy * std::sin(A) * dir * cosE + sinE) /
                         std::sqrt(gx * gx + gy * gy + 1.0f);
        const std::size_t i = std::size_t(y * w + x);
        const float r = inner ? alpha[i] : 1.0f - alpha[i];
        out.highlight[i] = std::clamp((nl - sinE) / std::max(1.0f - sinE, 0.001f), 0.0f, 1.0f) * r;
        out.shadow[i] = std::clamp((sinE - nl) / std::max(sinE, 0.001f), 0.0f, 1.0f) * r;
      }
    }
  });
  return out;
}

EffectOutput make_effect_output(const CoveragePlane& coverage, Rgb8 color, std::string name, float opacity,
                                BlendMode blend_mode, bool clipped, bool below) {
  EffectOutput out;
  out.pixels.resize(coverage.size() * 4);
  for_chunks((coverage.size() + 4095) / 4096, [&](std::size_t b0, std::size_t b1) {
    const std::size_t end = std::min(coverage.size(), b1 * 4096);
    for (std::size_t i = b0 * 4096; i < end; ++i) {
      const float v = std::isnan(coverage[i]) ? 0.0f : std::clamp(coverage[i], 0.0f, 1.0f);
      std::uint8_t* p = out.pixels.data() + i * 4;
      p[0] = color[0], p[1] = color[1], p[2] = color[2];
      p[3] = static_cast<std::uint8_t>(v * 255.0f + 0.5f);
    }
  });
  out.name = std::move(name);
  out.opacity = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
  out.clipped = clipped;
  out.below = below;
  out.blend_mode = blend_mode;
  return out;
}

void drop_empty_effect_outputs(std::vector<EffectOutput>& outputs) {
  std::erase_if(outputs, [](const EffectOutput& o) {
    for (std::size_t i = 3; i < o.pixels.size(); i += 4) {
      if (o.pixels[i] != 0) return false;
    }
    return true;
  });
}

}  // namespace quoril
