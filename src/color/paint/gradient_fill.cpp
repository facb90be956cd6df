#include "color/paint/gradient_fill.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace quoril {

namespace {

constexpr float kTurn = 6.2831855f;

// The 8 x 8 Bayer matrix by the recursive rule B(2n) = [4B, 4B+2; 4B+3, 4B+1].
constexpr std::array<std::array<std::uint8_t, 8>, 8> make_bayer() {
  std::array<std::array<std::uint8_t, 8>, 8> m{};
  m[0][0] = 0;
  for (int n = 1; n < 8; n *= 2) {
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        const std::uint8_t b = static_cast<std::uint8_t>(4 * m[y][x]);
        m[y][x] = b;
        m[y][x + n] = static_cast<std::uint8_t>(b + 2);
        m[y + n][x] = static_cast<std::uint8_t>(b + 3);
        m[y + n][x + n] = static_cast<std::uint8_t>(b + 1);
      }
    }
  }
  return m;
}
constexpr auto kBayer = make_bayer();
static_assert(kBayer[0][1] == 32 && kBayer[1][0] == 48 && kBayer[1][7] == 26);

float wrap_turn(float w) {
  w = std::fmod(w, kTurn);
  if (w < 0) w += kTurn;
  return w / kTurn;
}

float wrap_unit(float t) {
  t = std::fmod(t, 1.0f);
  if (t < 0) t += 1.0f;
  return t;
}

// Every shape as a position function t(ux, uy) in 0..1 (before the lookup's clamp), with the
// per-fill constants computed once.
struct Shape {
  GradientGeometry g;
  // ramp_per_l2 = 255 / L2 turns a projection straight into ramp units, so a position that
  // is exactly half a ramp step stays exact.
  float dx, dy, ramp_per_l2, inv_len, a0;

  explicit Shape(const GradientGeometry& geo) : g(geo) {
    dx = g.x1 - g.x0;
    dy = g.y1 - g.y0;
    const float l2 = dx * dx + dy * dy;
    ramp_per_l2 = 255.0f / l2;
    inv_len = 1.0f / std::sqrt(l2);
    a0 = fast_atan2(dy, dx);
  }

  float radial(float ux, float uy) const { return std::sqrt(ux * ux + uy * uy) * inv_len; }
  // Radial and conical work in turns and fractions of the radius (0..1).
  float conical(float ux, float uy) const { return wrap_turn(fast_atan2(uy, ux) - a0); }

  // Positions in ramp units (0..255).
  float linear(float ux, float uy) const { return std::clamp((ux * dx + uy * dy) * ramp_per_l2, 0.0f, 255.0f); }
  float reflected(float ux, float uy) const { return std::min(std::fabs(ux * dx + uy * dy) * ramp_per_l2, 255.0f); }
  float diamond(float ux, float uy) const {
    return std::clamp((std::fabs(dx * uy - dy * ux) + std::fabs(dx * ux + dy * uy)) * ramp_per_l2, 0.0f, 255.0f);
  }
  // Within 2 pixels of a small circle's centre: the mean of four sub-points.
  float radial_smoothed(float ux, float uy) const {
    if (inv_len > 1.0f / 255.0f && ux * ux + uy * uy < 4.0f) {
      float sum = 0;
      for (float oy : {-0.25f, 0.25f})
        for (float ox : {-0.25f, 0.25f}) sum += radial(ux + ox, uy + oy);
      return sum / 4;
    }
    return radial(ux, uy);
  }
  // Near the centre the seam and the fast angle shimmer: average the wrapped differences
  // of four sub-points.
  float conical_smoothed(float ux, float uy) const {
    float t = conical(ux, uy);
    if (std::sqrt(ux * ux + uy * uy) * kTurn / 255.0f < 1.0f) {
      float e = 0;
      for (float oy : {-0.25f, 0.25f})
        for (float ox : {-0.25f, 0.25f}) e += wrap_unit(conical(ux + ox, uy + oy) - t + 0.5f) - 0.5f;
      t = wrap_unit(t + e / 4);
    }
    return t;
  }
};

}  // namespace

float fast_atan2(float v, float u) {
  const float a = std::fabs(u), b = std::fabs(v);
  const float m = std::max(a, b);
  if (m == 0) return 0;
  const float r = std::min(a, b) / m;
  float q = r * (0.7853982f + 0.273f * (1 - r));
  if (a < b) q = 1.5707964f - q;
  if (u < 0) q = 3.1415927f - q;
  if (v < 0) q = -q;
  return q;
}

float gradient_dither_offset(std::uint32_t x, std::uint32_t y) {
  return (static_cast<float>(kBayer[y % 8][x % 8]) + 0.5f) / 64.0f - 0.5f;
}

Rgba8Bytes ramp_lookup(const GradientRamp& ramp, float p, float o) {
  p = std::isnan(p) ? 0.0f : std::clamp(p, 0.0f, 255.0f);
  const int i = static_cast<int>(p);
  const float f = p - static_cast<float>(i);
  const Rgba8Bytes& a = ramp[i];
  const Rgba8Bytes& b = ramp[std::min(i, 254) + 1];
  Rgba8Bytes out;
  for (int c = 0; c < 4; ++c) {
    // Clamping first and adding a half before truncating rounds halves away from zero for
    // every value the clamp keeps, without a call per channel.
    const float v = std::clamp(a[c] + f * (static_cast<float>(b[c]) - a[c]) + o, 0.0f, 255.0f);
    out[c] = static_cast<std::uint8_t>(v + 0.5f);
  }
  return out;
}

bool gradient_degenerate(const GradientGeometry& g) {
  const float dx = g.x1 - g.x0, dy = g.y1 - g.y0;
  return !(dx * dx + dy * dy >= 1.0f);  // NaN too
}

void gradient_fill_rows(std::uint8_t* rows_bytes, std::uint32_t first_row, std::uint32_t rows,
                        std::uint32_t width, const GradientGeometry& g, const GradientRamp& ramp, bool dither) {
  const Shape shape(g);
  // The shape is chosen once per call; the pixel loop is the same for every shape.
  auto run = [&](auto position) {
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::uint32_t y = first_row + r;
      std::uint8_t* out = rows_bytes + static_cast<std::size_t>(r) * width * 4;
      const float uy = static_cast<float>(y) + 0.5f - g.y0;
      for (std::uint32_t x = 0; x < width; ++x, out += 4) {
        const float p = position(static_cast<float>(x) + 0.5f - g.x0, uy);
        const Rgba8Bytes c = ramp_lookup(ramp, p, dither ? gradient_dither_offset(x, y) : 0.0f);
        out[0] = c[0], out[1] = c[1], out[2] = c[2], out[3] = c[3];
      }
    }
  };
  switch (g.shape) {
    case ToolGradientShape::Linear: return run([&](float ux, float uy) { return shape.linear(ux, uy); });
    case ToolGradientShape::Reflected: return run([&](float ux, float uy) { return shape.reflected(ux, uy); });
    case ToolGradientShape::Diamond: return run([&](float ux, float uy) { return shape.diamond(ux, uy); });
    case ToolGradientShape::Radial: return run([&](float ux, float uy) { return shape.radial_smoothed(ux, uy) * 255.0f; });
    case ToolGradientShape::Conical: return run([&](float ux, float uy) { return shape.conical_smoothed(ux, uy) * 255.0f; });
  }
}

bool fill_gradient(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                   const GradientGeometry& g, const GradientRamp& ramp, bool dither) {
  if (gradient_degenerate(g) || width == 0 || height == 0) return false;
  if (pixels.size() / 4 / width < height) return false;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  const int threads = tbb::this_task_arena::max_concurrency();
  const std::uint64_t total = std::uint64_t{width} * height;
  if (threads >= 2 && total >= 262'144u / static_cast<std::uint64_t>(threads)) {
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, height), [&](const tbb::blocked_range<std::uint32_t>& r) {
      gradient_fill_rows(pixels.data() + r.begin() * row_bytes, r.begin(), r.end() - r.begin(), width, g, ramp,
                         dither);
    });
  } else {
    gradient_fill_rows(pixels.data(), 0, height, width, g, ramp, dither);
  }
  return true;
}

}  // namespace quoril
