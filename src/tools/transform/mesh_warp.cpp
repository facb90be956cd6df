#include "tools/transform/mesh_warp.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

float fraction(std::uint64_t k, std::uint64_t n) { return n >= 2 ? float(k) / float(n - 1) : 0.0f; }

struct Triangle {
  Vec2 d[3];  // destination corners
  Vec2 s[3];  // source corners
  float inv_area;
  float min_y, max_y;
};

}  // namespace

Vec2 mesh_grid_point(float x0, float y0, float x1, float y1, std::uint64_t columns, std::uint64_t rows,
                     std::uint64_t column, std::uint64_t row) {
  return {x0 + (x1 - x0) * fraction(column, columns), y0 + (y1 - y0) * fraction(row, rows)};
}

MeshGrid build_mesh_grid_points(float x0, float y0, float x1, float y1, std::uint64_t columns, std::uint64_t rows) {
  MeshGrid g{{}, columns, rows, x0, y0, x1, y1};
  if (columns == 0 || rows == 0) return g;
  for (std::uint64_t j = 0; j < rows; ++j)
    for (std::uint64_t i = 0; i < columns; ++i) g.points.push_back(mesh_grid_point(x0, y0, x1, y1, columns, rows, i, j));
  return g;
}

std::vector<std::uint32_t> mesh_grid_indices(std::uint64_t columns, std::uint64_t rows) {
  std::vector<std::uint32_t> out;
  if (columns < 2 || rows < 2) return out;
  for (std::uint64_t r = 0; r + 1 < rows; ++r) {
    for (std::uint64_t c = 0; c + 1 < columns; ++c) {
      const auto a = static_cast<std::uint32_t>(r * columns + c), w = static_cast<std::uint32_t>(columns);
      out.insert(out.end(), {a, a + 1, a + w, a + 1, a + w + 1, a + w});
    }
  }
  return out;
}

std::optional<PixelBox> mesh_dest_bounds(std::span<const Vec2> moved, std::uint32_t width, std::uint32_t height) {
  if (moved.empty() || width == 0 || height == 0) return std::nullopt;
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Vec2& p : moved) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return PixelBox{0, 0, width - 1, height - 1};
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  if (x1 < 0 || y1 < 0 || x0 > float(width) || y0 > float(height)) return std::nullopt;
  auto c = [](float v, std::uint32_t hi) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, float(hi))); };
  return PixelBox{c(std::floor(x0), width - 1), c(std::floor(y0), height - 1), c(std::ceil(x1), width - 1),
                  c(std::ceil(y1), height - 1)};
}

std::vector<std::uint8_t> render_mesh_warp(const TransformSource& src, const MeshGrid& rest,
                                           std::span<const Vec2> moved, const PixelBox& dest) {
  const std::uint32_t w = dest.x1 - dest.x0 + 1, h = dest.y1 - dest.y0 + 1;
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4, 0);
  const auto idx = mesh_grid_indices(rest.columns, rest.rows);
  if (moved.size() != rest.points.size()) return out;
  std::vector<Triangle> tris;
  for (std::size_t k = 0; k + 2 < idx.size(); k += 3) {
    Triangle t;
    for (int i = 0; i < 3; ++i) {
      t.d[i] = moved[idx[k + i]];
      t.s[i] = rest.points[idx[k + i]];
    }
    const float area = (t.d[1].x - t.d[0].x) * (t.d[2].y - t.d[0].y) - (t.d[2].x - t.d[0].x) * (t.d[1].y - t.d[0].y);
    if (!(std::abs(area) > 1e-9f)) continue;
    t.inv_area = 1.0f / area;
    t.min_y = std::min({t.d[0].y, t.d[1].y, t.d[2].y});
    t.max_y = std::max({t.d[0].y, t.d[1].y, t.d[2].y});
    tris.push_back(t);
  }
  // Each destination pixel centre is looked up in the triangles that span its row; the first
  // triangle that holds it gives the source point through its barycentric weights.
  tbb::parallel_for(std::uint32_t{0}, h, [&](std::uint32_t row) {
    const float py = float(dest.y0 + row) + 0.5f;
    std::uint8_t* o = out.data() + std::size_t{row} * w * 4;
    for (const Triangle& t : tris) {
      if (py < t.min_y || py > t.max_y) continue;
      const float xs[3] = {t.d[0].x, t.d[1].x, t.d[2].x};
      const std::int64_t xa = std::max<std::int64_t>(dest.x0, std::int64_t(std::floor(std::min({xs[0], xs[1], xs[2]}))));
      const std::int64_t xb = std::min<std::int64_t>(dest.x1, std::int64_t(std::ceil(std::max({xs[0], xs[1], xs[2]}))));
      for (std::int64_t x = xa; x <= xb; ++x) {
        std::uint8_t* px = o + std::size_t(x - dest.x0) * 4;
        if (px[3] != 0) continue;
        const float pxf = float(x) + 0.5f;
        const float w0 = ((t.d[1].x - pxf) * (t.d[2].y - py) - (t.d[2].x - pxf) * (t.d[1].y - py)) * t.inv_area;
        const float w1 = ((t.d[2].x - pxf) * (t.d[0].y - py) - (t.d[0].x - pxf) * (t.d[2].y - py)) * t.inv_area;
        const float w2 = 1.0f - w0 - w1;
        constexpr float e = -1e-5f;
        if (w0 < e || w1 < e || w2 < e) continue;
        const Vec2 s{w0 * t.s[0].x + w1 * t.s[1].x + w2 * t.s[2].x, w0 * t.s[0].y + w1 * t.s[1].y + w2 * t.s[2].y};
        // A map that sends this pixel's centre to s samples the source there.
        const Projective shift{1, 0, s.x - pxf, 0, 1, s.y - py, 0, 0, 1};
        sample_transformed_pixel(src, shift, static_cast<std::uint32_t>(x), dest.y0 + row, TransformFilter::Bilinear, px);
      }
    }
  });
  return out;
}

}  // namespace quoril
