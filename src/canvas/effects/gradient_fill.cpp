#include "canvas/effects/gradient_fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace quoril {

namespace {

constexpr std::array<std::array<std::uint8_t, 8>, 8> kBayer{{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

constexpr float kTwoPi = 6.2831855f;

struct Geometry {
  GradientPoint p0;
  float dx = 0, dy = 0, k = 0, theta0 = 0;
  GradientShape shape = GradientShape::Linear;
  bool dither = false;
};

float wrap_unit(float v) {
  float r = std::fmod(v, 1.0f);
  if (r < 0) r += 1.0f;
  return r >= 1.0f ? 0.0f : r;
}

float conical_t(const Geometry& g, float u, float v) {
  float a = std::fmod(gradient_angle(u, v) - g.theta0, kTwoPi);
  if (a < 0) a += kTwoPi;
  return a / kTwoPi;
}

float position(const Geometry& g, float cx, float cy) {
  const float u = cx - g.p0.x, v = cy - g.p0.y;
  switch (g.shape) {
    case GradientShape::Linear: return std::max((u * g.dx + v * g.dy) * g.k * 255.0f, 0.0f);
    case GradientShape::Reflected: return std::abs((u * g.dx + v * g.dy) * g.k) * 255.0f;
    case GradientShape::Diamond:
      return (std::abs(v * g.dx - u * g.dy) + std::abs(g.dx * u + g.dy * v)) * g.k * 255.0f;
    case GradientShape::Radial: {
      float r = std::sqrt(u * u + v * v);
      if (g.k > 0.003921569f && r < 2.0f) {
        float sum = 0;
        for (float ox : {-0.25f, 0.25f})
          for (float oy : {-0.25f, 0.25f}) sum += std::sqrt((u + ox) * (u + ox) + (v + oy) * (v + oy));
        r = sum / 4.0f;
      }
      return 255.0f * g.k * r;
    }
    case GradientShape::Conical: {
      float t = conical_t(g, u, v);
      if (std::sqrt(u * u + v * v) * kTwoPi / 255.0f < 1.0f) {
        float d = 0;
        for (float oy : {-0.25f, 0.25f})
          for (float ox : {-0.25f, 0.25f}) d += wrap_unit(conical_t(g, u + ox, v + oy) - t + 0.5f) - 0.5f;
        t = wrap_unit(t + d / 4.0f);
      }
      return 255.0f * t;
    }
  }
  return 0;
}

void fill_row(const Geometry& g, const GradientRamp& ramp, std::uint32_t y, std::uint32_t width,
              std::uint8_t* row) {
  const float cy = float(y) + 0.5f;
  for (std::uint32_t x = 0; x < width; ++x) {
    const float t = position(g, float(x) + 0.5f, cy);
    const auto px = sample_gradient_ramp(ramp, t, g.dither ? gradient_dither_offset(x, y) : 0.0f);
    std::memcpy(row + std::size_t{x} * 4, px.data(), 4);
  }
}

}  // namespace

float gradient_dither_offset(std::uint32_t x, std::uint32_t y) {
  return (float(kBayer[y % 8][x % 8]) + 0.5f) / 64.0f - 0.5f;
}

float gradient_angle(float a, float b) {
  const float p = std::abs(a), q = std::abs(b), m = std::max(p, q);
  if (m == 0) return 0;
  const float r = std::min(p, q) / m;
  float s = ((1 - r) * 0.273f + 0.7853982f) * r;
  if (p < q) s = 1.5707964f - s;
  if (a < 0) s = 3.1415927f - s;
  if (b < 0) s = -s;
  return s;
}

std::array<std::uint8_t, 4> sample_gradient_ramp(const GradientRamp& ramp, float t, float offset) {
  t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 255.0f);
  const int i = static_cast<int>(std::floor(t));
  const float f = t - float(i);
  const int j = std::min(i, 254) + 1;
  std::array<std::uint8_t, 4> out{};
  for (int c = 0; c < 4; ++c) {
    const float a = ramp[i][c], b = ramp[j][c];
    out[c] = static_cast<std::uint8_t>(std::clamp(std::round(a + (b - a) * f + offset), 0.0f, 255.0f));
  }
  return out;
}

GradientRamp gradient_ramp(const std::vector<ToolGradientStop>& stops, Rgb8 main, bool reverse) {
  GradientRamp ramp{};
  for (int i = 0; i < 256; ++i) {
    const float t = reverse ? 1.0f - float(i) / 255.0f : float(i) / 255.0f;
    ramp[i] = sample_gradient(stops, main, t);
  }
  return ramp;
}

void render_gradient_fill(std::span<std::uint8_t> buffer, std::uint32_t width, std::uint32_t height,
                          GradientPoint p0, GradientPoint p1, const GradientRamp& ramp,
                          GradientShape shape, Dither dither) {
  if (width == 0) return;
  Geometry g;
  g.p0 = p0;
  g.dx = p1.x - p0.x;
  g.dy = p1.y - p0.y;
  g.shape = shape;
  g.dither = dither == Dither::On;
  const float l2 = g.dx * g.dx + g.dy * g.dy;
  if (!(l2 >= 1.0f)) {
    std::memset(buffer.data(), 0, buffer.size());
    return;
  }
  g.k = shape == GradientShape::Radial ? 1.0f / std::sqrt(l2) : 1.0f / l2;
  g.theta0 = gradient_angle(g.dx, g.dy);
  const std::size_t rows = buffer.size() / (std::size_t{width} * 4);
  const int threads = tbb::this_task_arena::max_concurrency();
  const bool parallel = threads >= 2 && std::uint64_t{width} * height >= 262144u / unsigned(threads);
  auto row_at = [&](std::size_t y) { return buffer.data() + y * width * 4; };
  if (!parallel) {
    for (std::size_t y = 0; y < rows; ++y) fill_row(g, ramp, static_cast<std::uint32_t>(y), width, row_at(y));
    return;
  }
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows, 1), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t y = r.begin(); y < r.end(); ++y) fill_row(g, ramp, static_cast<std::uint32_t>(y), width, row_at(y));
  });
}

}  // namespace quoril
