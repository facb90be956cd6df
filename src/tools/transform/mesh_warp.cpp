#include "tools/transform/mesh_warp.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

float fraction(std::uint64_t k, std::uint64_t n) { return n >= 2 ? float(k) / float(n - 1) : 0.0f; }

// The moved points with one ring of ghost points around them, each continuing its row or
// column in a straight line: the spline then reproduces an undisturbed (affine) grid exactly,
// up to its outer edge.
struct Surface {
  std::vector<Vec2> ext;  // (columns + 2) x (rows + 2)
  std::int64_t columns = 0, rows = 0;

  Surface(std::span<const Vec2> moved, std::uint64_t c, std::uint64_t r)
      : columns(std::int64_t(c)), rows(std::int64_t(r)) {
    const std::int64_t ew = columns + 2, eh = rows + 2;
    ext.resize(std::size_t(ew * eh));
    auto in = [&](std::int64_t i, std::int64_t j) { return moved[std::size_t(j * columns + i)]; };
    auto line = [](Vec2 a, Vec2 b) { return Vec2{2 * a.x - b.x, 2 * a.y - b.y}; };
    for (std::int64_t j = 0; j < rows; ++j) {
      for (std::int64_t i = 0; i < columns; ++i) ext[std::size_t((j + 1) * ew + i + 1)] = in(i, j);
      ext[std::size_t((j + 1) * ew)] = columns >= 2 ? line(in(0, j), in(1, j)) : in(0, j);
      ext[std::size_t((j + 1) * ew + columns + 1)] =
          columns >= 2 ? line(in(columns - 1, j), in(columns - 2, j)) : in(columns - 1, j);
    }
    for (std::int64_t i = 0; i < ew; ++i) {
      const Vec2 top = ext[std::size_t(ew + i)], bottom = ext[std::size_t(rows * ew + i)];
      ext[std::size_t(i)] = rows >= 2 ? line(top, ext[std::size_t(2 * ew + i)]) : top;
      ext[std::size_t((rows + 1) * ew + i)] = rows >= 2 ? line(bottom, ext[std::size_t((rows - 1) * ew + i)]) : bottom;
    }
  }

  Vec2 at(float u, float v) const {
    const std::int64_t ew = columns + 2;
    auto cell = [](float x, std::int64_t count, float& t) {
      const std::int64_t c = std::clamp<std::int64_t>(std::int64_t(std::floor(x)), 0, std::max<std::int64_t>(count - 2, 0));
      t = count >= 2 ? std::clamp(x - float(c), 0.0f, 1.0f) : 0.0f;
      return c;
    };
    float tu = 0, tv = 0, wu[4], wv[4];
    const std::int64_t cu = cell(u, columns, tu), cv = cell(v, rows, tv);
    catmull_rom_weights(tu, wu);
    catmull_rom_weights(tv, wv);
    double x = 0, y = 0;
    for (int j = 0; j < 4; ++j) {
      const std::int64_t ej = std::min(cv + j, rows + 1);
      for (int i = 0; i < 4; ++i) {
        const std::int64_t ei = std::min(cu + i, columns + 1);
        const Vec2 p = ext[std::size_t(ej * ew + ei)];
        const double w = double(wu[i]) * wv[j];
        x += w * p.x;
        y += w * p.y;
      }
    }
    return {float(x), float(y)};
  }
};

// Fine vertices sample the surface a few pixels apart, so the straight pieces between them
// show no bend; the count stays within a memory budget whatever the grid's size.
constexpr float kFineStep = 6.0f;
constexpr std::uint64_t kMaxSplit = 128, kMaxFineVertices = std::uint64_t{1} << 20;

struct FineMesh {
  std::vector<Vec2> dest, source;
  std::uint64_t width = 0, height = 0;  // vertices per row and per column
};

bool grid_matches(const MeshGrid& rest, std::span<const Vec2> moved) {
  return rest.columns >= 1 && rest.rows >= 1 && rest.points.size() == rest.columns * rest.rows &&
         moved.size() == rest.points.size();
}

// The surface sampled on a fine grid: none when the grid is unusable or a point is not finite.
std::optional<FineMesh> fine_mesh(const MeshGrid& rest, std::span<const Vec2> moved) {
  if (!grid_matches(rest, moved) || rest.columns < 2 || rest.rows < 2) return std::nullopt;
  for (const Vec2& p : moved)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  const std::uint64_t cols = rest.columns, rows = rest.rows;
  float longest = 0;
  auto edge = [&](std::span<const Vec2> p, std::uint64_t a, std::uint64_t b) {
    longest = std::max(longest, std::hypot(p[b].x - p[a].x, p[b].y - p[a].y));
  };
  for (const std::span<const Vec2> p : {std::span<const Vec2>(rest.points), moved})
    for (std::uint64_t j = 0; j < rows; ++j)
      for (std::uint64_t i = 0; i < cols; ++i) {
        if (i + 1 < cols) edge(p, j * cols + i, j * cols + i + 1);
        if (j + 1 < rows) edge(p, j * cols + i, (j + 1) * cols + i);
      }
  if (!std::isfinite(longest)) return std::nullopt;
  std::uint64_t split = std::clamp<std::uint64_t>(std::uint64_t(std::ceil(longest / kFineStep)), 1, kMaxSplit);
  while (split > 1 && ((cols - 1) * split + 1) * ((rows - 1) * split + 1) > kMaxFineVertices) --split;
  if (((cols - 1) * split + 1) * ((rows - 1) * split + 1) > kMaxFineVertices) return std::nullopt;
  const Surface surface(moved, cols, rows);
  FineMesh m;
  m.width = (cols - 1) * split + 1;
  m.height = (rows - 1) * split + 1;
  m.dest.resize(m.width * m.height);
  m.source.resize(m.width * m.height);
  tbb::parallel_for(std::uint64_t{0}, m.height, [&](std::uint64_t b) {
    const float v = float(b) / float(split);
    for (std::uint64_t a = 0; a < m.width; ++a) {
      const float u = float(a) / float(split);
      m.dest[b * m.width + a] = surface.at(u, v);
      m.source[b * m.width + a] = {rest.x0 + (rest.x1 - rest.x0) * u / float(cols - 1),
                                   rest.y0 + (rest.y1 - rest.y0) * v / float(rows - 1)};
    }
  });
  return m;
}

double orient(Vec2 a, Vec2 b, double px, double py) {
  return (double(b.x) - a.x) * (py - a.y) - (double(b.y) - a.y) * (px - a.x);
}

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

Vec2 mesh_surface_point(const MeshGrid& rest, std::span<const Vec2> moved, float u, float v) {
  if (!grid_matches(rest, moved)) return {0, 0};
  return Surface(moved, rest.columns, rest.rows).at(u, v);
}

std::optional<PixelBox> mesh_dest_bounds(const MeshGrid& rest, std::span<const Vec2> moved, std::uint32_t width,
                                         std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  const auto fine = fine_mesh(rest, moved);
  if (!fine) return std::nullopt;
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Vec2& p : fine->dest) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  if (x1 < 0 || y1 < 0 || x0 > float(width) || y0 > float(height)) return std::nullopt;
  // The spline's weights sum to one only up to rounding: a straight edge at x = 192 comes
  // out a hair beyond it, which must not widen the box by a pixel.
  constexpr float kSlack = 1e-3f;
  auto c = [](float v, std::uint32_t hi) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, float(hi))); };
  return PixelBox{c(std::floor(x0 + kSlack), width - 1), c(std::floor(y0 + kSlack), height - 1),
                  c(std::ceil(x1 - kSlack), width - 1), c(std::ceil(y1 - kSlack), height - 1)};
}

std::vector<std::uint8_t> render_mesh_warp(const TransformSource& src, const MeshGrid& rest,
                                           std::span<const Vec2> moved, const PixelBox& dest) {
  const std::uint32_t w = dest.x1 - dest.x0 + 1, h = dest.y1 - dest.y0 + 1;
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4, 0);
  const auto fine = fine_mesh(rest, moved);
  if (!fine || dest.x1 < dest.x0 || dest.y1 < dest.y0) return out;
  const std::vector<Vec2>& V = fine->dest;
  const std::vector<Vec2>& S = fine->source;
  const std::uint64_t fw = fine->width, cells = (fine->width - 1) * (fine->height - 1);
  // Triangle t of sub-cell k (top-left vertex a): a, a + 1, a + fw and a + 1, a + fw + 1, a + fw.
  auto corners = [&](std::uint64_t id, std::uint64_t c[3]) {
    const std::uint64_t cell = id / 2, a = (cell / (fw - 1)) * fw + cell % (fw - 1);
    if (id % 2 == 0) c[0] = a, c[1] = a + 1, c[2] = a + fw;
    else c[0] = a + 1, c[1] = a + fw + 1, c[2] = a + fw;
  };
  // Triangles binned by bands of destination rows; each band is drawn by one task.
  constexpr std::uint32_t kBand = 16;
  const std::uint32_t bands = (h + kBand - 1) / kBand;
  std::vector<std::vector<std::uint32_t>> bins(bands);
  for (std::uint64_t id = 0; id < cells * 2; ++id) {
    std::uint64_t c[3];
    corners(id, c);
    const float lo = std::min({V[c[0]].y, V[c[1]].y, V[c[2]].y}), hi = std::max({V[c[0]].y, V[c[1]].y, V[c[2]].y});
    // Rows whose pixel centres (y + 0.5) may lie in the triangle.
    const double r0 = std::ceil(double(lo) - 0.5) - dest.y0, r1 = std::floor(double(hi) - 0.5) - dest.y0;
    if (r1 < 0 || r0 > double(h - 1) || r1 < r0) continue;
    const auto b0 = std::uint32_t(std::max(r0, 0.0)) / kBand, b1 = std::uint32_t(std::min(r1, double(h - 1))) / kBand;
    for (std::uint32_t b = b0; b <= b1; ++b) bins[b].push_back(std::uint32_t(id));
  }
  tbb::parallel_for(std::uint32_t{0}, bands, [&](std::uint32_t band) {
    const std::uint32_t row0 = band * kBand, row1 = std::min(h, row0 + kBand);
    // A pixel belongs to the first triangle that holds it, even where its sample is clear.
    std::vector<std::uint8_t> taken(std::size_t{row1 - row0} * w, 0);
    for (const std::uint32_t id : bins[band]) {
      std::uint64_t c[3];
      corners(id, c);
      const Vec2 d0 = V[c[0]], d1 = V[c[1]], d2 = V[c[2]];
      const double area = orient(d0, d1, d2.x, d2.y);
      if (!(std::abs(area) > 1e-12)) continue;
      const bool positive = area > 0;
      // Each edge's function is computed from its lower-numbered end, so the two triangles
      // that share an edge see exactly opposite values: no pixel centre near it is missed or
      // drawn twice. A centre exactly on an edge (or a corner) goes by the edge's direction
      // taken around its triangle the same way for every triangle: opposite for the two sides.
      auto edge = [&](std::uint64_t from, std::uint64_t to, double px, double py, bool& inside) {
        const double e = from < to ? orient(V[from], V[to], px, py) : -orient(V[to], V[from], px, py);
        const double s = positive ? e : -e;
        if (s != 0) {
          inside = s > 0;
        } else {
          const Vec2 a = positive ? V[from] : V[to], b = positive ? V[to] : V[from];
          const float dx = b.x - a.x, dy = b.y - a.y;
          inside = dy > 0 || (dy == 0 && dx < 0);
        }
        return e;
      };
      const float xs_lo = std::min({d0.x, d1.x, d2.x}), xs_hi = std::max({d0.x, d1.x, d2.x});
      const float ys_lo = std::min({d0.y, d1.y, d2.y}), ys_hi = std::max({d0.y, d1.y, d2.y});
      const std::int64_t xa = std::max<std::int64_t>(dest.x0, std::int64_t(std::ceil(double(xs_lo) - 0.5)));
      const std::int64_t xb = std::min<std::int64_t>(dest.x1, std::int64_t(std::floor(double(xs_hi) - 0.5)));
      const std::int64_t ya = std::max<std::int64_t>(dest.y0 + row0, std::int64_t(std::ceil(double(ys_lo) - 0.5)));
      const std::int64_t yb = std::min<std::int64_t>(dest.y0 + row1 - 1, std::int64_t(std::floor(double(ys_hi) - 0.5)));
      for (std::int64_t y = ya; y <= yb; ++y) {
        const double py = double(y) + 0.5;
        const std::size_t r = std::size_t(y - dest.y0);
        for (std::int64_t x = xa; x <= xb; ++x) {
          std::uint8_t& mark = taken[(r - row0) * w + std::size_t(x - dest.x0)];
          if (mark) continue;
          const double px = double(x) + 0.5;
          bool in0, in1, in2;
          const double e0 = edge(c[1], c[2], px, py, in0), e1 = edge(c[2], c[0], px, py, in1),
                       e2 = edge(c[0], c[1], px, py, in2);
          if (!in0 || !in1 || !in2) continue;
          mark = 1;
          const double sum = e0 + e1 + e2;
          const double w0 = e0 / sum, w1 = e1 / sum, w2 = 1.0 - w0 - w1;
          const double sx = w0 * S[c[0]].x + w1 * S[c[1]].x + w2 * S[c[2]].x;
          const double sy = w0 * S[c[0]].y + w1 * S[c[1]].y + w2 * S[c[2]].y;
          // A map that sends this pixel's centre to the source point samples the source there.
          const Projective shift{1, 0, float(sx - px), 0, 1, float(sy - py), 0, 0, 1};
          sample_transformed_pixel(src, shift, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                   TransformFilter::Bilinear, out.data() + (r * w + std::size_t(x - dest.x0)) * 4);
        }
      }
    }
  });
  return out;
}

}  // namespace quoril
