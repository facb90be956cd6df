/*
 * Checks control grids, samples a mesh at a given point and paints it as a gradient fill. Painting
 * first has cairo rasterise the path into one coverage byte per pixel and scales that by the clip,
 * then splits the mesh into small triangles whose vertices come from evaluate_mesh_point. Two
 * buffers of pixmap size tie the triangles together: the mask says how strongly a pixel is
 * painted, and the claimed flags leave a pixel to the first triangle that reaches it.
 */
#include "vector/geometry/mesh_fill.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quoril {

namespace {

// Positive when b lies clockwise from a with y down; its size is twice the area of the triangle
// they span.
float cross2(VectorPoint a, VectorPoint b) { return a[0] * b[1] - a[1] * b[0]; }
VectorPoint minus(VectorPoint a, VectorPoint b) { return {a[0] - b[0], a[1] - b[1]}; }

// Half away from zero, as every colour byte here rounds.
float round_half_away(float v) { return std::trunc(v + std::copysign(0.49999997f, v)); }
// Clamped after rounding so that a slight overshoot cannot wrap: 127.5 gives 128 and 255.6 gives
// 255.
std::uint8_t to_byte(float v) { return std::uint8_t(std::clamp(round_half_away(v), 0.0f, 255.0f)); }

}  // namespace

std::expected<void, std::string> validate_control_grid(std::uint32_t rows, std::uint32_t columns,
                                                       std::span<const VectorPoint> p) {
  const auto bad_grid = std::unexpected(std::string("A grid needs 2 to 9 rows and columns with finite positions."));
  if (rows < 2 || rows > 9 || columns < 2 || columns > 9 || p.size() != std::size_t(rows) * columns) return bad_grid;
  for (VectorPoint q : p) {
    if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || std::fabs(q[0]) > 1e6f || std::fabs(q[1]) > 1e6f) return bad_grid;
  }
  auto at = [&](std::uint32_t i, std::uint32_t j) { return p[std::size_t(i) * columns + j]; };
  for (std::uint32_t i = 0; i + 1 < rows; ++i) {
    for (std::uint32_t j = 0; j + 1 < columns; ++j) {
      const VectorPoint tl = at(i, j), tr = at(i, j + 1), br = at(i + 1, j + 1), bl = at(i + 1, j);
      // All four corners must turn the same way, which makes the cell convex. In a unit cell the
      // first product is (1, 0) x (1, 1) = 1; with left and right swapped it is -1, so mirrored
      // grids are refused too.
      if (!(cross2(minus(tr, tl), minus(br, tl)) > 0.0001f && cross2(minus(br, tr), minus(bl, tr)) > 0.0001f &&
            cross2(minus(bl, br), minus(tl, br)) > 0.0001f && cross2(minus(tl, bl), minus(tr, bl)) > 0.0001f)) {
        return std::unexpected(std::string("Control cells must remain convex and cannot fold or collapse."));
      }
    }
  }
  // Convex cells can still curl round until distant ones overlap, so the outline is tested as
  // well. The four loops walk it in order and take each border point once: a 3 by 3 grid gives 3 +
  // 2 + 2 + 1 = 8.
  std::vector<VectorPoint> ring;
  for (std::uint32_t j = 0; j < columns; ++j) ring.push_back(at(0, j));
  for (std::uint32_t i = 1; i < rows; ++i) ring.push_back(at(i, columns - 1));
  for (std::uint32_t j = columns - 1; j-- > 0;) ring.push_back(at(rows - 1, j));
  for (std::uint32_t i = rows - 1; i-- > 1;) ring.push_back(at(i, 0));
  const std::size_t n = ring.size();
  auto orient = [](VectorPoint a, VectorPoint b, VectorPoint c) { return cross2(minus(b, a), minus(c, a)); };
  for (std::size_t e = 0; e < n; ++e) {
    for (std::size_t f = e + 1; f < n; ++f) {
      const std::size_t e1 = (e + 1) % n, f1 = (f + 1) % n;
      if (e == f1 || e1 == f || e == f || e1 == f1) continue;  // edges sharing a point
      const VectorPoint a = ring[e], b = ring[e1], c = ring[f], d = ring[f1];
      // Zero counts as straddling, so edges that touch are refused. Collinear edges give zero
      // throughout, which is why the boxes must overlap too: (0, 0) to (1, 0) and (2, 0) to (3, 0)
      // do not clash.
      const bool straddle = orient(a, b, c) * orient(a, b, d) <= 0 && orient(c, d, a) * orient(c, d, b) <= 0;
      const bool boxes = std::max(a[0], b[0]) >= std::min(c[0], d[0]) && std::max(c[0], d[0]) >= std::min(a[0], b[0]) &&
                         std::max(a[1], b[1]) >= std::min(c[1], d[1]) && std::max(c[1], d[1]) >= std::min(a[1], b[1]);
      if (straddle && boxes) return std::unexpected(std::string("The control grid boundary cannot intersect itself."));
    }
  }
  return {};
}

// Weights colour by alpha and divides it out again, so the result is not premultiplied and a
// transparent end adds no tint. Opaque red and transparent black at t 0.5 give red 255 with alpha
// 128.
Rgba8Bytes lerp_rgba_premultiplied(const Rgba8Bytes& a, const Rgba8Bytes& b, float t) {
  const float aa = float(a[3]) / 255.0f, ab = float(b[3]) / 255.0f, alpha = aa + (ab - aa) * t;
  Rgba8Bytes out{0, 0, 0, to_byte(alpha * 255.0f)};
  if (!(alpha > 0)) return out;
  for (int c = 0; c < 3; ++c) out[std::size_t(c)] = to_byte(((1 - t) * aa * a[std::size_t(c)] + t * ab * b[std::size_t(c)]) / alpha);
  return out;
}

MeshSample evaluate_mesh_point(std::uint32_t rows, std::uint32_t columns, std::span<const MeshPoint> points, float u,
                               float v) {
  if (rows < 2 || columns < 2 || points.size() < std::size_t(rows) * columns) return {};
  u = std::clamp(u != u ? 0.0f : u, 0.0f, 1.0f);
  v = std::clamp(v != v ? 0.0f : v, 0.0f, 1.0f);
  // The cap lets u = 1 land on the far edge of the last cell: with 3 columns it gives cell 1 and
  // fu = 1, while u = 0.75 gives cell 1 and fu = 0.5.
  const std::uint32_t c = std::min(std::uint32_t(std::floor(u * float(columns - 1))), columns - 2);
  const std::uint32_t r = std::min(std::uint32_t(std::floor(v * float(rows - 1))), rows - 2);
  const float fu = u * float(columns - 1) - float(c), fv = v * float(rows - 1) - float(r);
  auto at = [&](std::uint32_t i, std::uint32_t j) -> const MeshPoint& { return points[std::size_t(i) * columns + j]; };
  auto lerp_p = [](VectorPoint a, VectorPoint b, float t) { return VectorPoint{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t}; };
  const VectorPoint top = lerp_p(at(r, c).position, at(r, c + 1).position, fu);
  const VectorPoint bottom = lerp_p(at(r + 1, c).position, at(r + 1, c + 1).position, fu);
  const Rgba8Bytes ctop = lerp_rgba_premultiplied(at(r, c).color, at(r, c + 1).color, fu);
  const Rgba8Bytes cbottom = lerp_rgba_premultiplied(at(r + 1, c).color, at(r + 1, c + 1).color, fu);
  return {lerp_p(top, bottom, fv), lerp_rgba_premultiplied(ctop, cbottom, fv)};
}

namespace {

std::vector<std::uint8_t> coverage_mask(const BezPath& path, std::uint32_t w, std::uint32_t h, const VectorTransform& view,
                                        std::uint8_t fill_rule) {
  // Starts empty, so nothing is painted if cairo cannot make the surface.
  std::vector<std::uint8_t> mask(std::size_t(w) * h, 0);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, int(w), int(h));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return mask;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_matrix_t m;
  cairo_matrix_init(&m, view[0], view[1], view[2], view[3], view[4], view[5]);
  // Set before the path is built, since cairo transforms points as they are added.
  cairo_set_matrix(cr, &m);
  cairo_set_fill_rule(cr, fill_rule == 1 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  Vec2d current{};
  for (const PathElement& e : path.elements) {
    switch (e.kind) {
      case PathElementKind::Move: cairo_move_to(cr, e.p[0].x, e.p[0].y); current = e.p[0]; break;
      case PathElementKind::Line: cairo_line_to(cr, e.p[0].x, e.p[0].y); current = e.p[0]; break;
      case PathElementKind::Quad: {
        // Cairo has no quadratic segment, so it is raised to a cubic, which needs the tracked
        // current point. From (0, 0) by (3, 3) to (6, 0), the cubic controls are (2, 2) and (4,
        // 2).
        const Vec2d c1 = current + (e.p[0] - current) * (2.0 / 3), c2 = e.p[1] + (e.p[0] - e.p[1]) * (2.0 / 3);
        cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, e.p[1].x, e.p[1].y);
        current = e.p[1];
        break;
      }
      case PathElementKind::Cubic:
        cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
        current = e.p[2];
        break;
      case PathElementKind::Close: cairo_close_path(cr); break;
    }
  }
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  // Drawing must be flushed before the pixels are read directly. Rows are copied singly because
  // cairo's stride can exceed the width.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (std::uint32_t y = 0; y < h; ++y) std::copy(data + std::ptrdiff_t(y) * stride, data + std::ptrdiff_t(y) * stride + w, &mask[std::size_t(y) * w]);
  cairo_surface_destroy(surface);
  return mask;
}

struct Vertex {
  float x, y;
  std::array<float, 4> c;  // premultiplied working colour
};

void fill_triangle(Pixmap& pm, const std::vector<std::uint8_t>& mask, std::vector<std::uint8_t>& claimed, const Vertex& a,
                   const Vertex& b, const Vertex& c) {
  // Twice the signed area. Dividing the weights by it makes either winding work; slivers and
  // triangles with NaN or infinite corners stop here.
  const float d = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  if (!(std::fabs(d) >= 1e-8f) || !std::isfinite(d)) return;
  // Clamped as a float first, because converting a negative or oversized float to unsigned is
  // undefined.
  auto clampi = [](float v, std::uint32_t hi) { return std::uint32_t(std::clamp(v, 0.0f, float(hi))); };
  const std::uint32_t x0 = clampi(std::floor(std::min({a.x, b.x, c.x})), pm.width), x1 = clampi(std::ceil(std::max({a.x, b.x, c.x})), pm.width);
  const std::uint32_t y0 = clampi(std::floor(std::min({a.y, b.y, c.y})), pm.height), y1 = clampi(std::ceil(std::max({a.y, b.y, c.y})), pm.height);
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::size_t i = std::size_t(y) * pm.width + x;
      if (claimed[i] || mask[i] == 0) continue;
      const float px = float(x) + 0.5f, py = float(y) + 0.5f;
      // Barycentric weights at the pixel centre, summing to 1. With a (0, 0), b (8, 0) and c (0,
      // 8), pixel (1, 1) gets 0.625, 0.1875 and 0.1875.
      const float wa = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) / d;
      const float wb = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / d;
      const float wc = ((a.x - px) * (b.y - py) - (b.x - px) * (a.y - py)) / d;
      // The tolerance lets both neighbours accept a centre on their shared edge, so rounding
      // leaves no gap; the claim then stops the second from blending it again.
      if (wa < -0.00001f || wb < -0.00001f || wc < -0.00001f) continue;
      claimed[i] = 1;
      const float m = float(mask[i]) / 255.0f;
      std::array<float, 4> s;
      for (int k = 0; k < 4; ++k) s[std::size_t(k)] = m * (wa * a.c[std::size_t(k)] + wb * b.c[std::size_t(k)] + wc * c.c[std::size_t(k)]);
      const std::uint32_t old = pm.pixels[i];
      std::uint32_t out = 0;
      for (int k = 0; k < 4; ++k) {
        // Source over: opaque red at mask 51 over opaque blue gives red 51, blue 204 and alpha
        // 255.
        const float o = float((old >> (8 * k)) & 0xFF);
        out |= std::uint32_t(to_byte((1 - s[3]) * o + 255.0f * s[std::size_t(k)])) << (8 * k);
      }
      pm.pixels[i] = out;
    }
  }
}

}  // namespace

bool render_mesh_fill(Pixmap& pm, const BezPath& path, const AdvMesh* mesh, const VectorTransform& object,
                      const VectorTransform& view, std::optional<std::span<const std::uint8_t>> clip,
                      std::uint8_t fill_rule) {
  if (mesh == nullptr) return false;
  std::vector<std::uint8_t> mask = coverage_mask(path, pm.width, pm.height, view, fill_rule);
  if (clip) {
    // Pixels past the end of a shorter clip keep their path coverage. Adding 127 rounds the
    // division: 200 with clip 200 gives 157, not 156.
    const std::size_t n = std::min(clip->size(), mask.size());
    for (std::size_t i = 0; i < n; ++i) mask[i] = std::uint8_t((unsigned(mask[i]) * (*clip)[i] + 127) / 255);
  }
  std::vector<std::uint8_t> claimed(mask.size(), 0);
  const std::uint32_t rows = mesh->rows, columns = mesh->columns;
  if (rows < 2 || columns < 2) return true;
  // Eight steps per cell, so 3 columns give 16. The check above also keeps the subtraction from
  // wrapping.
  const std::uint32_t nr = 8 * (rows - 1), nc = 8 * (columns - 1);
  auto vertex = [&](float u, float v) {
    const MeshSample s = evaluate_mesh_point(rows, columns, mesh->points, u, v);
    const VectorPoint p = apply_transform(view, apply_transform(object, s.position));
    // Colour is premultiplied here because fill_triangle interpolates and blends it in that form.
    const float alpha = float(s.colour[3]) / 255.0f;
    return Vertex{p[0], p[1], {float(s.colour[0]) / 255 * alpha, float(s.colour[1]) / 255 * alpha, float(s.colour[2]) / 255 * alpha, alpha}};
  };
  for (std::uint32_t i = 0; i < nr; ++i) {
    for (std::uint32_t j = 0; j < nc; ++j) {
      const float u0 = float(j) / float(nc), u1 = float(j + 1) / float(nc);
      const float v0 = float(i) / float(nr), v1 = float(i + 1) / float(nr);
      const Vertex p00 = vertex(u0, v0), p01 = vertex(u1, v0), p11 = vertex(u1, v1), p10 = vertex(u0, v1);
      // The quad is split along p00 to p11. Where a mesh overlaps itself, the quad drawn earlier
      // stays visible.
      fill_triangle(pm, mask, claimed, p00, p01, p11);
      fill_triangle(pm, mask, claimed, p00, p11, p10);
    }
  }
  return true;
}

}  // namespace quoril
