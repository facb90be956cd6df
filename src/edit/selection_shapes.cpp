#include "edit/selection_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/numeric.h"

namespace quoril {
namespace {

std::uint8_t coverage_byte(float coverage) {
  return std::uint8_t(std::clamp(coverage * 255.0f + 0.5f, 0.0f, 255.0f));
}

std::uint64_t clamp_index(float v, std::uint64_t last) {
  if (v != v) return 0;
  return std::min(last, saturating_cast<std::uint64_t>(std::max(v, 0.0f)));
}

// Floats in their total order (NaN last), so sorting crossings is well defined.
bool total_less(float a, float b) {
  if (b != b) return a == a;
  if (a != a) return false;
  return a < b;
}

void draw_polygon(SelectionMask& mask, std::span<const ShapePoint> pts) {
  const std::uint64_t w = mask.width, h = mask.height;
  float minx = NAN, miny = NAN, maxx = NAN, maxy = NAN;
  for (const auto& p : pts) {
    minx = min_keep_nan(minx, p.x);
    maxx = max_keep_nan(maxx, p.x);
    miny = min_keep_nan(miny, p.y);
    maxy = max_keep_nan(maxy, p.y);
  }
  const std::uint64_t x0 = clamp_index(std::floor(minx) - 1.0f, w - 1);
  const std::uint64_t y0 = clamp_index(std::floor(miny) - 1.0f, h - 1);
  const std::uint64_t x1 = clamp_index(std::ceil(maxx) + 1.0f, w - 1);
  const std::uint64_t y1 = clamp_index(std::ceil(maxy) + 1.0f, h - 1);
  const std::uint64_t rows = y1 - y0 + 1;

  // Edges bucketed by the rows they can cross (a compressed row table).
  const std::uint64_t n = pts.size();
  std::vector<std::uint64_t> first_row(n), last_row(n);
  std::vector<bool> takes_part(n);
  std::vector<std::uint64_t> offsets(rows + 1, 0);
  for (std::uint64_t i = 0; i < n; ++i) {
    const float ya = pts[i].y, yb = pts[(i + 1) % n].y;
    const float lo = std::min(ya, yb), hi = std::max(ya, yb);
    takes_part[i] = hi >= float(y0) && lo < float(y1) + 1.0f;
    if (!takes_part[i]) continue;
    first_row[i] = std::clamp(clamp_index(std::floor(lo), h - 1), y0, y1);
    last_row[i] = std::clamp(clamp_index(std::ceil(hi), h - 1), y0, y1);
    for (std::uint64_t y = first_row[i]; y <= last_row[i]; ++y) ++offsets[y - y0 + 1];
  }
  for (std::uint64_t r = 0; r < rows; ++r) offsets[r + 1] += offsets[r];
  std::vector<std::uint64_t> edges(offsets[rows]);
  std::vector<std::uint64_t> fill(offsets.begin(), offsets.end() - 1);
  for (std::uint64_t i = 0; i < n; ++i)
    if (takes_part[i])
      for (std::uint64_t y = first_row[i]; y <= last_row[i]; ++y) edges[fill[y - y0]++] = i;

  std::vector<float> acc(x1 - x0 + 1);
  std::vector<float> crossings;
  const float left = float(x0), right = float(x1) + 1.0f;
  for (std::uint64_t y = y0; y <= y1; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    bool filled = false;
    for (int k = 0; k < 4; ++k) {
      const float sy = float(y) + (float(k) + 0.5f) * 0.25f;
      crossings.clear();
      for (std::uint64_t e = offsets[y - y0]; e < offsets[y - y0 + 1]; ++e) {
        const ShapePoint a = pts[edges[e]], b = pts[(edges[e] + 1) % n];
        if ((sy >= a.y && sy < b.y) || (sy < a.y && sy >= b.y))
          crossings.push_back((b.x - a.x) * ((sy - a.y) / (b.y - a.y)) + a.x);
      }
      std::sort(crossings.begin(), crossings.end(), total_less);
      for (std::size_t c = 0; c + 1 < crossings.size(); c += 2) {
        const float sa = std::clamp(crossings[c], left, right);
        const float sb = std::clamp(crossings[c + 1], left, right);
        if (!(sa < sb)) continue;
        filled = true;
        const std::uint64_t c_end = std::min(std::uint64_t(std::ceil(sb)), x1 + 1);
        for (std::uint64_t col = std::uint64_t(std::floor(sa)); col < c_end; ++col) {
          const float cov = std::min(sb, float(col) + 1.0f) - std::max(sa, float(col));
          acc[col - x0] += 0.25f * std::clamp(cov, 0.0f, 1.0f);
        }
      }
    }
    if (!filled) continue;
    std::uint8_t* row = mask.shape_plane.data() + y * w;
    for (std::uint64_t x = x0; x <= x1; ++x)
      if (acc[x - x0] > 0.0f) row[x] = coverage_byte(std::min(acc[x - x0], 1.0f));
  }
  mask.shape_box = PixelRect{x0, y0, x1, y1};
}

void draw_rectangle(SelectionMask& mask, ShapePoint a, ShapePoint b) {
  const float ax = a.x != a.x ? b.x : a.x, bx = b.x != b.x ? a.x : b.x;
  const float ay = a.y != a.y ? b.y : a.y, by = b.y != b.y ? a.y : b.y;
  const float left = std::min(ax, bx), right = std::max(ax, bx);
  const float top = std::min(ay, by), bottom = std::max(ay, by);
  auto bound = [](float v) { return saturating_cast<std::uint64_t>(std::max(v, 0.0f)); };
  const std::uint64_t c0 = bound(std::floor(left));
  const std::uint64_t c1_end = std::min(mask.width, bound(std::ceil(right)));
  const std::uint64_t r0 = bound(std::floor(top));
  const std::uint64_t r1_end = std::min(mask.height, bound(std::ceil(bottom)));
  if (c0 >= c1_end || r0 >= r1_end) return;
  for (std::uint64_t y = r0; y < r1_end; ++y) {
    const float fy = std::clamp(std::min(bottom, float(y) + 1.0f) - std::max(top, float(y)), 0.0f, 1.0f);
    if (!(fy > 0.0f)) continue;
    std::uint8_t* row = mask.shape_plane.data() + y * mask.width;
    for (std::uint64_t x = c0; x < c1_end; ++x) {
      const float fx = std::clamp(std::min(right, float(x) + 1.0f) - std::max(left, float(x)), 0.0f, 1.0f);
      const float cov = fx * fy;
      if (cov > 0.0f) row[x] = coverage_byte(cov);
    }
  }
  mask.shape_box = PixelRect{c0, r0, c1_end - 1, r1_end - 1};
}

void draw_ellipse(SelectionMask& mask, ShapePoint a, ShapePoint b) {
  const float rx = std::fabs(a.x - b.x) / 2.0f, ry = std::fabs(a.y - b.y) / 2.0f;
  if (!(rx >= 0.5f) || !(ry >= 0.5f)) return;
  const float cx = (a.x + b.x) / 2.0f, cy = (a.y + b.y) / 2.0f;
  auto lower = [](float v) { return saturating_cast<std::uint64_t>(std::max(std::floor(v), 0.0f)); };
  auto upper = [](float v, std::uint64_t limit) {
    return std::min(limit, saturating_cast<std::uint64_t>(std::max(std::ceil(v), 0.0f)));
  };
  const std::uint64_t x0 = lower(cx - rx - 1.0f), x1 = upper(cx + rx + 1.0f, mask.width);
  const std::uint64_t y0 = lower(cy - ry - 1.0f), y1 = upper(cy + ry + 1.0f, mask.height);
  for (std::uint64_t j = y0; j < y1; ++j) {
    const float v = (float(j) + 0.5f - cy) / ry;
    std::uint8_t* row = mask.shape_plane.data() + j * mask.width;
    for (std::uint64_t i = x0; i < x1; ++i) {
      const float u = (float(i) + 0.5f - cx) / rx;
      const float g = std::max(std::fabs(u / rx) + std::fabs(v / ry), 0.001f);
      const float c = std::clamp((1.0f - (u * u + v * v)) / (2.0f * g) + 0.5f, 0.0f, 1.0f);
      if (c > 0.0f) row[i] = coverage_byte(c);
    }
  }
  if (x0 < x1 && y0 < y1) mask.shape_box = PixelRect{x0, y0, x1 - 1, y1 - 1};
}

}  // namespace

void erase_selection_shape(SelectionMask& mask) {
  if (mask.shape_box) {
    const PixelRect b = *mask.shape_box;
    for (std::uint64_t y = b.y0; y <= b.y1; ++y)
      std::memset(mask.shape_plane.data() + y * mask.width + b.x0, 0, b.x1 - b.x0 + 1);
  }
  mask.shape_box.reset();
}

void set_selection_polygon(SelectionMask& mask, std::span<const ShapePoint> points,
                           SelectionCombine mode, std::span<const std::uint8_t> snapshot) {
  erase_selection_shape(mask);
  if (points.size() >= 3 && mask.width != 0 && mask.height != 0) draw_polygon(mask, points);
  combine_selection_shape(mask, mode, snapshot);
}

void set_selection_rectangle(SelectionMask& mask, ShapePoint a, ShapePoint b, SelectionCombine mode,
                             std::span<const std::uint8_t> snapshot) {
  erase_selection_shape(mask);
  if (mask.width != 0 && mask.height != 0) draw_rectangle(mask, a, b);
  combine_selection_shape(mask, mode, snapshot);
}

void set_selection_ellipse(SelectionMask& mask, ShapePoint a, ShapePoint b, SelectionCombine mode,
                           std::span<const std::uint8_t> snapshot) {
  erase_selection_shape(mask);
  if (mask.width != 0 && mask.height != 0) draw_ellipse(mask, a, b);
  combine_selection_shape(mask, mode, snapshot);
}

void set_selection_shape(SelectionMask& mask, std::span<const std::uint8_t> coverage,
                         SelectionCombine mode, std::span<const std::uint8_t> snapshot) {
  erase_selection_shape(mask);
  const std::uint64_t w = std::max<std::uint64_t>(mask.width, 1);
  const std::uint64_t rows = std::min(coverage.size() / w, mask.shape_plane.size() / w);
  std::optional<PixelRect> box;
  for (std::uint64_t y = 0; y < rows; ++y)
    for (std::uint64_t x = 0; x < mask.width; ++x) {
      const std::uint8_t v = coverage[y * mask.width + x];
      if (v == 0) continue;
      mask.shape_plane[y * mask.width + x] = v;
      const PixelRect px{x, y, x, y};
      box = box ? union_rect(*box, px) : px;
    }
  mask.shape_box = box;
  combine_selection_shape(mask, mode, snapshot);
}

}  // namespace quoril
