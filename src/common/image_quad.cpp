#include "common/image_quad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quoril {

namespace {

constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 62;

bool area_ok(std::uint64_t w, std::uint64_t h) {
  std::uint64_t n = 0;
  return !__builtin_mul_overflow(w, h, &n) && n < kMaxPixels;
}

}  // namespace

bool image_quad_is_valid(const ImageQuad& q) {
  for (const QuadPoint& p : q) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > 1e7 || std::abs(p.y) > 1e7) return false;
  }
  const double e1x = q[1].x - q[0].x, e1y = q[1].y - q[0].y;
  const double e3x = q[3].x - q[0].x, e3y = q[3].y - q[0].y;
  const double m = std::max(e1x * e1x + e1y * e1y, e3x * e3x + e3y * e3y);
  if (!(m > 0) || !std::isfinite(m)) return false;
  const double a = std::abs(e1x * e3y - e1y * e3x);
  return a > 0 && std::isfinite(a) && a >= m * 1e-12;
}

void resample_image_into_quad(std::span<const std::uint8_t> src, std::uint64_t w, std::uint64_t h,
                              const ImageQuad& q, std::span<std::uint8_t> dst, std::uint64_t W, std::uint64_t H) {
  std::memset(dst.data(), 0, dst.size());
  if (!area_ok(W, H) || w == 0 || h == 0 || !area_ok(w, h)) return;
  if (src.size() != w * h * 4 || dst.size() != W * H * 4 || !image_quad_is_valid(q)) return;
  double minx = q[0].x, maxx = q[0].x, miny = q[0].y, maxy = q[0].y;
  for (const QuadPoint& p : q) {
    minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
    miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
  }
  const auto x_begin = static_cast<std::int64_t>(std::max(std::floor(minx), 0.0));
  const auto x_end = static_cast<std::int64_t>(std::min(double(W), std::ceil(maxx)));
  const auto y_begin = static_cast<std::int64_t>(std::max(std::floor(miny), 0.0));
  const auto y_end = static_cast<std::int64_t>(std::min(double(H), std::ceil(maxy)));
  const double e1x = q[1].x - q[0].x, e1y = q[1].y - q[0].y;
  const double e3x = q[3].x - q[0].x, e3y = q[3].y - q[0].y;
  const double det = e1x * e3y - e1y * e3x;
  const auto sw = static_cast<std::int64_t>(w), sh = static_cast<std::int64_t>(h);
  for (std::int64_t Y = y_begin; Y < y_end; ++Y) {
    for (std::int64_t X = x_begin; X < x_end; ++X) {
      const double dx = X + 0.5 - q[0].x, dy = Y + 0.5 - q[0].y;
      const double u = (e3y * dx - e3x * dy) / det;
      const double v = (e1x * dy - e1y * dx) / det;
      const double sx = u * double(w) - 0.5, sy = v * double(h) - 0.5;
      const double fi = std::floor(sx), fj = std::floor(sy);
      // Far outside the source: no neighbour can contribute.
      if (fi < -2 || fj < -2 || fi > double(w) + 1 || fj > double(h) + 1) continue;
      const auto i = static_cast<std::int64_t>(fi), j = static_cast<std::int64_t>(fj);
      const double fx = sx - fi, fy = sy - fj;
      const std::int64_t nx[4] = {i, i + 1, i, i + 1}, ny[4] = {j, j, j + 1, j + 1};
      const double wt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      double A = 0, c[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        if (nx[k] < 0 || ny[k] < 0 || nx[k] >= sw || ny[k] >= sh) continue;
        const std::uint8_t* p = src.data() + (std::uint64_t(ny[k]) * w + std::uint64_t(nx[k])) * 4;
        const double aw = p[3] * wt[k];
        A += aw;
        for (int ch = 0; ch < 3; ++ch) c[ch] += p[ch] * aw;
      }
      if (!(A > 0)) continue;
      std::uint8_t* out = dst.data() + (std::uint64_t(Y) * W + std::uint64_t(X)) * 4;
      for (int ch = 0; ch < 3; ++ch) out[ch] = static_cast<std::uint8_t>(std::clamp(c[ch] / A + 0.5, 0.0, 255.0));
      out[3] = static_cast<std::uint8_t>(std::clamp(A + 0.5, 0.0, 255.0));
    }
  }
}

}  // namespace quoril
