#include "io/psd/psd_fill_render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "common/tool_gradient.h"
#include "effects/pattern_fill.h"

namespace quoril {

namespace {

constexpr int kSubrows = 4;
constexpr int kCurveSteps = 16;

struct Point {
  double x, y;
};

// One subpath as a polygon: every segment a cubic from an anchor's out handle to the next
// one's in handle. An open subpath is filled as Photoshop fills it, closed by a straight line
// from its last anchor to its first.
std::vector<Point> flatten(const PsdPathSubpath& sub) {
  std::vector<Point> out;
  const std::size_t n = sub.anchors.size();
  const std::size_t segments = sub.closed ? n : (n > 0 ? n - 1 : 0);
  for (std::size_t i = 0; i < segments; ++i) {
    const PsdPathAnchor& a = sub.anchors[i];
    const PsdPathAnchor& b = sub.anchors[(i + 1) % n];
    const Point p0{a.pos[0], a.pos[1]}, p1{a.out_handle[0], a.out_handle[1]}, p2{b.in_handle[0], b.in_handle[1]},
        p3{b.pos[0], b.pos[1]};
    out.push_back(p0);
    for (int k = 1; k < kCurveSteps; ++k) {
      const double t = double(k) / kCurveSteps, u = 1 - t;
      out.push_back({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                     u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
    }
  }
  if (!sub.closed && n > 0) out.push_back({sub.anchors[n - 1].pos[0], sub.anchors[n - 1].pos[1]});
  return out;
}

// Even-odd coverage of one polygon over pixel row `y`, 0..1 a pixel, added into `row` (zeroed
// first): four sample rows a pixel, each span's ends counted by the part of the pixel they
// cover.
void cover_row(const std::vector<Point>& poly, int y, std::uint32_t width, std::vector<float>& row,
               std::vector<double>& xs) {
  std::fill(row.begin(), row.end(), 0.0f);
  for (int s = 0; s < kSubrows; ++s) {
    const double sy = y + (s + 0.5) / kSubrows;
    xs.clear();
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const Point a = poly[i], b = poly[(i + 1) % poly.size()];
      if ((a.y <= sy) == (b.y <= sy)) continue;
      xs.push_back(a.x + (sy - a.y) * (b.x - a.x) / (b.y - a.y));
    }
    std::sort(xs.begin(), xs.end());
    const float w = 1.0f / kSubrows;
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
      const double l = std::clamp(xs[i], 0.0, double(width)), r = std::clamp(xs[i + 1], 0.0, double(width));
      if (r <= l) continue;
      const int xl = std::min(int(width) - 1, int(l)), xr = std::min(int(width) - 1, int(r));
      if (xl == xr) {
        row[xl] += float(r - l) * w;
        continue;
      }
      row[xl] += float(xl + 1 - l) * w;
      for (int x = xl + 1; x < xr; ++x) row[x] += w;
      row[xr] += float(r - xr) * w;
    }
  }
}

// The colour of a stop list at `t`, straight between the stops around it.
std::array<std::uint8_t, 4> gradient_at(const std::vector<ToolGradientStop>& stops, float t) {
  if (stops.empty()) return {0, 0, 0, 0};
  const auto of = [](const ToolGradientStop& s) {
    return std::array<std::uint8_t, 4>{s.color[0], s.color[1], s.color[2], s.alpha};
  };
  if (t <= stops.front().pos) return of(stops.front());
  for (std::size_t i = 1; i < stops.size(); ++i) {
    const ToolGradientStop &a = stops[i - 1], &b = stops[i];
    if (t > b.pos) continue;
    const float f = b.pos > a.pos ? (t - a.pos) / (b.pos - a.pos) : 1.0f;
    std::array<std::uint8_t, 4> out{};
    const auto ca = of(a), cb = of(b);
    for (int k = 0; k < 4; ++k) out[k] = std::uint8_t(std::lround(ca[k] + (cb[k] - ca[k]) * f));
    return out;
  }
  return of(stops.back());
}

// Where a pixel centre falls on the gradient, 0 at its start and 1 at its end, for each of the
// five shapes; the start is the centre of every shape but the linear one.
float gradient_position(const FillGradient& g, double x, double y) {
  const double dx = double(g.end[0]) - g.start[0], dy = double(g.end[1]) - g.start[1];
  const double length2 = dx * dx + dy * dy;
  if (!(length2 > 1e-12)) return 0.0f;
  const double px = x - g.start[0], py = y - g.start[1];
  const double along = (px * dx + py * dy) / length2, across = (px * -dy + py * dx) / length2;
  double t = 0;
  switch (static_cast<ToolGradientShape>(g.shape)) {
    case ToolGradientShape::Linear: t = along; break;
    case ToolGradientShape::Radial: t = std::sqrt(px * px + py * py) / std::sqrt(length2); break;
    case ToolGradientShape::Reflected: t = std::fabs(along); break;
    case ToolGradientShape::Conical: {
      const double turn = std::atan2(across, along) / (2.0 * 3.14159265358979323846);
      t = turn < 0 ? turn + 1.0 : turn;
      break;
    }
    case ToolGradientShape::Diamond: t = std::fabs(along) + std::fabs(across); break;
  }
  t = std::clamp(t, 0.0, 1.0);
  return float(g.gradient.reverse ? 1.0 - t : t);
}

}  // namespace

bool paint_psd_fill(const FillKind& fill, std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const std::size_t pixels = std::size_t{width} * height;
  if (rgba.size() < pixels * 4) return false;
  if (const auto* colour = std::get_if<Rgba8Bytes>(&fill)) {
    for (std::size_t i = 0; i < pixels; ++i) std::copy(colour->begin(), colour->end(), rgba.begin() + i * 4);
    return true;
  }
  if (const auto* gradient = std::get_if<FillGradient>(&fill)) {
    if (gradient->shape > 4 || gradient->gradient.stops.empty()) return false;
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        const auto c = gradient_at(gradient->gradient.stops, gradient_position(*gradient, x + 0.5, y + 0.5));
        std::copy(c.begin(), c.end(), rgba.begin() + (std::size_t{y} * width + x) * 4);
      }
    return true;
  }
  const auto* pattern = std::get_if<PatternFillData>(&fill);
  if (!pattern || pattern->width == 0 || pattern->height == 0 || pattern->width > 8192 || pattern->height > 8192 ||
      pattern->pixels.size() != std::size_t{pattern->width} * pattern->height * 4)
    return false;
  if (std::abs(pattern->scale - 100.0) > 1e-6) {
    // Scaled, it is drawn as the program draws the fill once edited.
    if (!(pattern->scale >= 1.0 && pattern->scale <= 1000.0) || !(std::abs(pattern->phase[0]) <= 1e6) ||
        !(std::abs(pattern->phase[1]) <= 1e6))
      return false;
    fill_with_pattern_tile(rgba.first(pixels * 4), width, height,
                           PatternTile{pattern->width, pattern->height, pattern->pixels},
                           PatternPlacement{pattern->scale, pattern->phase[0], pattern->phase[1]});
    return true;
  }
  const auto offset = [](double phase, std::uint32_t size) {
    const long long p = std::llround(phase) % static_cast<long long>(size);
    return static_cast<std::uint32_t>(p < 0 ? p + size : p);
  };
  const std::uint32_t ox = offset(pattern->phase[0], pattern->width), oy = offset(pattern->phase[1], pattern->height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t ty = (y + pattern->height - oy) % pattern->height;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t tx = (x + pattern->width - ox) % pattern->width;
      const std::uint8_t* src = &pattern->pixels[(std::size_t{ty} * pattern->width + tx) * 4];
      std::copy(src, src + 4, rgba.begin() + (std::size_t{y} * width + x) * 4);
    }
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> rasterize_psd_vector_mask(const PsdVectorMask& mask, std::uint32_t width,
                                                                   std::uint32_t height) {
  const std::size_t pixels = std::size_t{width} * height;
  std::vector<std::vector<Point>> polygons;
  std::vector<std::pair<int, int>> rows;  // each polygon's pixel rows
  std::uint64_t work = 0;
  for (const PsdPathSubpath& sub : mask.subpaths) {
    polygons.push_back(flatten(sub));
    const auto& poly = polygons.back();
    if (poly.size() < 3) {
      rows.emplace_back(0, 0);
      continue;
    }
    double top = poly[0].y, bottom = poly[0].y;
    for (const Point& p : poly) {
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    const int y0 = int(std::clamp(std::floor(top), 0.0, double(height)));
    const int y1 = int(std::clamp(std::ceil(bottom) + 1, 0.0, double(height)));
    rows.emplace_back(y0, y1);
    work += std::uint64_t(y1 - y0) * kSubrows * poly.size() + std::uint64_t(y1 - y0) * width;
  }
  if (work > kPsdRasterWorkMax) return std::nullopt;
  std::vector<std::uint8_t> total(pixels, mask.initial_fill ? 255 : 0);
  std::vector<float> row(width), part(width);
  std::vector<double> xs;
  // A component and the subpaths that continue it are one shape, combined with what is
  // there by the component's operation. Within it the subpaths fill even-odd: the inner
  // outlines of a ring or a letter are its holes.
  for (std::size_t s = 0; s < polygons.size();) {
    const std::uint16_t op = s < mask.component_ops.size() ? mask.component_ops[s] : 1;
    std::size_t e = s + 1;
    while (e < polygons.size() && e < mask.component_ops.size() && mask.component_ops[e] == kPsdPathContinues) ++e;
    int y0 = int(height), y1 = 0;
    for (std::size_t k = s; k < e; ++k)
      if (rows[k].second > rows[k].first) {
        y0 = std::min(y0, rows[k].first);
        y1 = std::max(y1, rows[k].second);
      }
    // Outside its rows a component covers nothing: only an intersection changes anything there.
    if (op == 3)
      for (int y = 0; y < int(height); ++y)
        if (y < y0 || y >= y1) std::fill_n(total.begin() + std::ptrdiff_t(std::size_t(y) * width), width, 0);
    for (int y = y0; y < y1; ++y) {
      std::fill(row.begin(), row.end(), 0.0f);
      for (std::size_t k = s; k < e; ++k) {
        if (y < rows[k].first || y >= rows[k].second) continue;
        cover_row(polygons[k], y, width, part, xs);
        for (std::uint32_t x = 0; x < width; ++x) {
          const float c = std::min(part[x], 1.0f);
          row[x] = row[x] + c - 2 * row[x] * c;
        }
      }
      std::uint8_t* out = total.data() + std::size_t(y) * width;
      for (std::uint32_t x = 0; x < width; ++x) {
        const float a = out[x] / 255.0f, c = row[x];
        float v = a + c - a * c;  // union
        if (op == 0) v = a + c - 2 * a * c;  // exclude
        else if (op == 2) v = a * (1 - c);   // subtract
        else if (op == 3) v = a * c;         // intersect
        out[x] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
      }
    }
    s = e;
  }
  if (mask.flags & 1)
    for (std::uint8_t& v : total) v = std::uint8_t(255 - v);
  return total;
}

}  // namespace quoril
