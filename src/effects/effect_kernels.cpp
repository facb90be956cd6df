#include "effects/effect_kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>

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

// A line whose values are all equal keeps them: the nearest parabola of every sample is its
// own (the envelope's breakpoints fall on half-integers), so the transform is the identity.
bool uniform(const float* f, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i)
    if (f[i] != f[0]) return false;
  return true;
}

constexpr std::size_t kColumnBlock = 16;  // one 64-byte line of floats per row

}  // namespace

void parallel_row_blocks(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body) {
  if (count == 0) return;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 8),
                    [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
}

void squared_distance_transform(CoveragePlane& plane, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || plane.size() != std::size_t{width} * height) return;
  // Columns go in blocks of adjacent columns gathered into contiguous lines, so each row is
  // read and written one cache line at a time rather than one float per line.
  const std::size_t blocks = (std::size_t{width} + kColumnBlock - 1) / kColumnBlock;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks, 1), [&](const tbb::blocked_range<std::size_t>& r) {
    std::vector<float> lines(kColumnBlock * height), d(height);
    std::vector<int> v;
    std::vector<double> z;
    for (std::size_t b = r.begin(); b < r.end(); ++b) {
      const std::size_t x0 = b * kColumnBlock, cols = std::min<std::size_t>(kColumnBlock, width - x0);
      for (std::size_t y = 0; y < height; ++y) {
        const float* row = plane.data() + y * width + x0;
        for (std::size_t c = 0; c < cols; ++c) lines[c * height + y] = row[c];
      }
      for (std::size_t c = 0; c < cols; ++c) {
        float* f = lines.data() + c * height;
        if (uniform(f, height)) continue;
        envelope_1d(f, d.data(), height, v, z);
        std::copy(d.begin(), d.end(), f);
      }
      for (std::size_t y = 0; y < height; ++y) {
        float* row = plane.data() + y * width + x0;
        for (std::size_t c = 0; c < cols; ++c) row[c] = lines[c * height + y];
      }
    }
  });
  for_chunks(height, [&](std::size_t y0, std::size_t y1) {
    std::vector<float> f(width);
    std::vector<int> v;
    std::vector<double> z;
    for (std::size_t y = y0; y < y1; ++y) {
      float* row = plane.data() + y * width;
      if (uniform(row, width)) continue;
      std::copy(row, row + width, f.begin());
      envelope_1d(f.data(), row, width, v, z);
    }
  });
}

CoveragePlane shift_plane(const CoveragePlane& in, std::uint32_t width, std::uint32_t height,
                          std::int32_t dx, std::int32_t dy) {
  CoveragePlane out(std::size_t{width} * height);
  const std::int64_t w = width, h = height;
  const std::int64_t x0 = std::clamp<std::int64_t>(dx, 0, w), x1 = std::clamp<std::int64_t>(w + std::int64_t{dx}, 0, w);
  parallel_row_blocks(height, [&](std::size_t r0, std::size_t r1) {
    for (std::int64_t y = std::int64_t(r0); y < std::int64_t(r1); ++y) {
      float* row = out.data() + y * w;
      const std::int64_t sy = y - dy;
      if (sy < 0 || sy >= h || x0 >= x1) {
        std::fill(row, row + w, 0.0f);
        continue;
      }
      std::fill(row, row + x0, 0.0f);
      std::copy(in.data() + sy * w + (x0 - dx), in.data() + sy * w + (x1 - dx), row + x0);
      std::fill(row + x1, row + w, 0.0f);
    }
  });
  return out;
}

float outside_seed(int A) {
  const float o = 0.5f - float(A) / 255.0f;
  return A >= 128 ? 0.0f : A == 0 ? kNoFeature : o * o;
}

float inside_seed(int A) {
  const float o = 0.5f - float(255 - A) / 255.0f;
  return A < 128 ? 0.0f : A == 255 ? kNoFeature : o * o;
}

CoveredReach::CoveredReach(const std::vector<std::uint8_t>& alpha, std::uint32_t width, std::uint32_t height,
                           float edge)
    : alpha_(&alpha), width_(width), height_(height),
      edge_(std::isfinite(edge) ? std::clamp(edge, 0.0f, 1000.0f) : 0.0f) {
  // Those looked at closer lie less than edge + 1 and more than edge - 1.5 from the layer
  // and take in covered pixels up to a pixel and a half farther than that.
  const int r = static_cast<int>(std::ceil(edge_)) + 3;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const float d = std::sqrt(float(dx * dx + dy * dy));
      if (d >= edge_ - 1.6f && d <= edge_ + 2.6f) ring_.push_back({d, dx, dy});
    }
  std::ranges::sort(ring_, [](const Offset& a, const Offset& b) { return a.d < b.d; });
}

float CoveredReach::at(std::size_t x, std::size_t y, float outside_sq) const {
  // The outside distance lies within a quarter of a pixel (squared) above the distance d to
  // the nearest covered pixel, and the reach within [d, d + 1): far inside or beyond the edge
  // the distance itself tells the band as well.
  const float hi = std::sqrt(std::max(outside_sq, 0.0f));
  if (hi + 1.0f <= edge_) return hi;
  const float lo = std::sqrt(std::max(outside_sq - 0.25f, 0.0f));
  if (lo >= edge_ + 1.0f) return hi;
  float best = hi + 1.0f;
  const std::vector<std::uint8_t>& alpha = *alpha_;
  for (auto o = std::ranges::lower_bound(ring_, lo - 0.001f, {}, &Offset::d); o != ring_.end() && o->d < best; ++o) {
    const std::int64_t qx = std::int64_t(x) + o->dx, qy = std::int64_t(y) + o->dy;
    if (qx < 0 || qy < 0 || qx >= std::int64_t(width_) || qy >= std::int64_t(height_)) continue;
    const std::uint8_t a = alpha[std::size_t(qy) * width_ + std::size_t(qx)];
    if (a) best = std::min(best, o->d + (1.0f - float(a) / 255.0f));
  }
  return best;
}

CoveragePlane outside_stroke_under_cover(const std::vector<std::uint8_t>& alpha, std::uint32_t width,
                                         std::uint32_t height, float size) {
  const std::size_t n = std::size_t{width} * height;
  CoveragePlane cover(n, 0.0f);
  if (n == 0 || alpha.size() != n) return cover;
  parallel_row_blocks(height, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t i = r0 * width; i < r1 * width; ++i) cover[i] = outside_seed(alpha[i]);
  });
  squared_distance_transform(cover, width, height);
  const CoveredReach reach(alpha, width, height, size);
  const float z = reach.edge();
  parallel_row_blocks(height, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t y = r0; y < r1; ++y)
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t i = y * width + x;
        cover[i] = alpha[i] ? 1.0f : std::clamp(z + 1.0f - reach.at(x, y, cover[i]), 0.0f, 1.0f);
      }
  });
  return cover;
}

CoveragePlane outside_distance(const CoveragePlane& plane, std::uint32_t width, std::uint32_t height) {
  CoveragePlane seeds(plane.size());
  parallel_row_blocks(height, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t i = r0 * width; i < r1 * width; ++i)
      seeds[i] = outside_seed(static_cast<int>(std::clamp(plane[i] * 255.0f, 0.0f, 255.0f)));
  });
  squared_distance_transform(seeds, width, height);
  return seeds;
}

float spread_radius(float spread, float size) {
  const float clamped = std::isnan(spread) ? 0.0f : std::clamp(spread, 0.0f, 1.0f);
  return std::max(clamped * size, 0.0f);
}

void spread_and_blur_alpha(CoveragePlane& plane, std::uint32_t width, std::uint32_t height, float spread,
                           float size, const CoveragePlane* distance) {
  const float r = spread_radius(spread, size);
  if (r >= 0.5f) {
    CoveragePlane own;
    if (!distance) {
      own = outside_distance(plane, width, height);
      distance = &own;
    }
    const CoveragePlane& d = *distance;
    parallel_row_blocks(height, [&](std::size_t r0, std::size_t r1) {
      for (std::size_t i = r0 * width; i < r1 * width; ++i)
        plane[i] = std::clamp(r + 0.5f - std::sqrt(std::max(d[i], 0.0f)), 0.0f, 1.0f);
    });
  }
  gaussian_blur_plane(plane, width, height, std::max(size * kSigmaPerSize, 0.0f));
}

namespace {

float ranged_cover(float cover, float range) {
  const float c = std::isnan(cover) ? 0.0f : std::clamp(cover, 0.0f, 1.0f);
  const float r = std::isfinite(range) ? std::clamp(range, 0.01f, 1.0f) : kGlowRangeDefault;
  return std::min(1.0f, c * (kGlowRangeDefault / r));
}

// The contour's curve through its 256 points, and its running integral, so that a mean over
// any span of covers costs two look-ups.
struct ContourCurve {
  std::array<float, 256> at{};
  std::array<double, 256> integral{};  // from cover 0 to point k, in table steps
  explicit ContourCurve(const std::array<std::uint8_t, 256>& table) {
    for (std::size_t k = 0; k < 256; ++k) at[k] = float(table[k]) / 255.0f;
    for (std::size_t k = 1; k < 256; ++k) integral[k] = integral[k - 1] + 0.5 * (double(at[k - 1]) + at[k]);
  }
  // Between points, straight.
  double integral_to(double t) const {
    t = std::clamp(t, 0.0, 255.0);
    const auto k = std::min<std::size_t>(std::size_t(t), 254);
    const double f = t - double(k), a = at[k], b = at[k + 1];
    return integral[k] + f * (a + 0.5 * f * (b - a));
  }
  float mean(double lo, double hi) const {
    lo = std::clamp(lo, 0.0, 255.0);
    hi = std::clamp(hi, 0.0, 255.0);
    if (hi - lo < 1e-3) {
      const double t = std::clamp(0.5 * (lo + hi), 0.0, 255.0);
      const auto k = std::min<std::size_t>(std::size_t(t), 254);
      return float(at[k] + (t - double(k)) * (at[k + 1] - at[k]));
    }
    return float((integral_to(hi) - integral_to(lo)) / (hi - lo));
  }
};

float nearest_point(const std::array<std::uint8_t, 256>& table, float x) {
  return float(table[std::size_t(std::lround(x * 255.0f))]) / 255.0f;
}

}  // namespace

float shape_glow_value(float cover, const std::optional<EffectContourWire>& contour, float range) {
  const float x = ranged_cover(cover, range);
  return contour ? nearest_point(contour->table, x) : x;
}

void shape_glow_plane(CoveragePlane& plane, std::uint32_t width, std::uint32_t height,
                      const std::optional<EffectContourWire>& contour, float range) {
  if (!contour && range == kGlowRangeDefault) return;
  parallel_row_blocks(height, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t i = r0 * width; i < r1 * width; ++i) plane[i] = ranged_cover(plane[i], range);
  });
  if (!contour) return;
  if (!contour->anti_aliased) {
    parallel_row_blocks(height, [&](std::size_t r0, std::size_t r1) {
      for (std::size_t i = r0 * width; i < r1 * width; ++i) plane[i] = nearest_point(contour->table, plane[i]);
    });
    return;
  }
  // Anti-aliased: a pixel spans the covers between its neighbours' halfway points, along both
  // axes, and takes the curve's mean over that span.
  const ContourCurve curve(contour->table);
  const CoveragePlane x = plane;
  parallel_row_blocks(height, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t y = r0; y < r1; ++y) {
      for (std::size_t c = 0; c < width; ++c) {
        const std::size_t i = y * width + c;
        const float left = x[c > 0 ? i - 1 : i], right = x[c + 1 < width ? i + 1 : i];
        const float up = x[y > 0 ? i - width : i], down = x[y + 1 < height ? i + width : i];
        const double half = 0.25 * (std::abs(double(right) - left) + std::abs(double(down) - up)) * 255.0;
        const double t = double(x[i]) * 255.0;
        plane[i] = curve.mean(t - half, t + half);
      }
    }
  });
}

BevelPlanes render_bevel_shading(const CoveragePlane& alpha, std::uint32_t width, std::uint32_t height,
                                 const EffectBevelWire& bevel) {
  const std::size_t n = alpha.size();
  // The height is the cover blurred over the bevel's size, as Photoshop's smooth bevel rounds
  // it: steepest at the edge, and a bevel wider than the shape rounds it over as a dome where
  // heights taken from the distance to the edge would meet in a ridge.
  CoveragePlane h(n);
  parallel_row_blocks(height, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t i = r0 * width; i < r1 * width; ++i) h[i] = std::clamp(alpha[i], 0.0f, 1.0f);
  });
  const float size = std::max(bevel.size, 0.5f);
  if (bevel.technique == kBevelSmooth) {
    gaussian_blur_plane(h, width, height, size * kBevelSigmaPerSize);
  } else {
    // A chisel cuts the slope straight: the height climbs evenly with the distance across the
    // edge, half a step a size either way, so each side's facet is flat up to its ridge.
    CoveragePlane uncovered(n);
    for (std::size_t i = 0; i < n; ++i) uncovered[i] = 1.0f - h[i];
    const CoveragePlane out_sq = outside_distance(h, width, height);
    const CoveragePlane in_sq = outside_distance(uncovered, width, height);
    parallel_row_blocks(height, [&](std::size_t r0, std::size_t r1) {
      for (std::size_t i = r0 * width; i < r1 * width; ++i) {
        const float across = std::sqrt(std::max(in_sq[i], 0.0f)) - std::sqrt(std::max(out_sq[i], 0.0f));
        h[i] = std::clamp(0.5f + across / (2.0f * size), 0.0f, 1.0f);
      }
    });
    if (bevel.technique == kBevelChiselSoft) gaussian_blur_plane(h, width, height, kChiselSoftSigma);
  }
  if (bevel.soften >= 0.5f) gaussian_blur_plane(h, width, height, std::max(bevel.soften * kSigmaPerSize, 0.0f));
  const float scale = size * std::max(bevel.depth, 0.0f) * kBevelSlopePerSize;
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
        const std::size_t i = std::size_t(y * w + x);
        const float in = alpha[i], out_side = 1.0f - alpha[i];
        auto lit = [&](float side) {
          return (-gx * std::cos(A) * side * cosE + gy * std::sin(A) * side * cosE + sinE) /
                 std::sqrt(gx * gx + gy * gy + 1.0f);
        };
        auto shade = [&](float nl, float r) {
          out.highlight[i] += std::clamp((nl - sinE) / std::max(1.0f - sinE, 0.001f), 0.0f, 1.0f) * r;
          out.shadow[i] += std::clamp((sinE - nl) / std::max(sinE, 0.001f), 0.0f, 1.0f) * r;
        };
        const float nl = lit(dir);
        switch (bevel.style) {
          case kBevelInner: shade(nl, in); break;
          case kBevelOuter: shade(nl, out_side); break;
          case kBevelEmboss: shade(nl, 1.0f); break;
          default: shade(nl, in), shade(lit(-dir), out_side); break;
        }
      }
    }
  });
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

namespace {

// The colour a mode leaves its backdrop unchanged under, or none.
std::optional<float> mode_neutral(BlendMode mode) {
  switch (mode) {
    case BlendMode::LinearDodge:
    case BlendMode::ColorDodge: return 0.0f;
    case BlendMode::LinearBurn:
    case BlendMode::ColorBurn: return 255.0f;
    default: return std::nullopt;
  }
}

}  // namespace

bool effect_strength_inside_mode(BlendMode mode, bool clipped) { return clipped && mode_neutral(mode).has_value(); }

void lay_strength_inside_mode(std::span<std::uint8_t> rgba, BlendMode mode, float strength, bool linear) {
  const std::optional<float> neutral_byte = mode_neutral(mode);
  if (!neutral_byte) return;
  const float neutral = *neutral_byte / 255.0f;
  const float k = std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f);
  const auto decode = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
  const auto encode = [](float v) { return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f; };
  const std::size_t n = rgba.size() / 4;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1 << 14), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i < r.end(); ++i) {
      std::uint8_t* p = rgba.data() + i * 4;
      if (p[3] == 0) continue;
      const float s = float(p[3]) / 255.0f * k;
      for (int c = 0; c < 3; ++c) {
        const float v = float(p[c]) / 255.0f;
        const float moved = linear ? encode(neutral + (decode(v) - neutral) * s) : neutral + (v - neutral) * s;
        p[c] = static_cast<std::uint8_t>(std::lround(std::clamp(moved, 0.0f, 1.0f) * 255.0f));
      }
      p[3] = 255;
    }
  });
}

}  // namespace quoril
