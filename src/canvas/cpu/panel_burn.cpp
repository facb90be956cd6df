#include "canvas/cpu/panel_burn.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

// The rasteriser works on tiles of at most this many pixels a side (cairo's surfaces stop at
// 32767, and a tile keeps the masks small on huge pictures).
constexpr std::uint32_t kTile = 2048;

std::array<float, 256> linear_table() {
  std::array<float, 256> t{};
  for (int v = 0; v < 256; ++v) {
    const double c = v / 255.0;
    t[v] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return t;
}

std::uint8_t to_byte(double v) { return std::uint8_t(std::trunc(std::min(std::max(v * 255.0 + 0.5, 0.0), 255.0))); }

std::uint8_t encode_linear(float x) {
  const double c = std::clamp(double(x), 0.0, 1.0);
  return to_byte(c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055);
}

std::uint8_t encode_alpha(float a) { return to_byte(a); }

// Calls fn(tile) for the box cut into tiles.
template <class F>
void for_each_tile(const PanelPixelBox& b, F&& fn) {
  for (std::uint32_t y = 0; y < b.h; y += kTile)
    for (std::uint32_t x = 0; x < b.w; x += kTile)
      fn(PanelPixelBox{b.x + x, b.y + y, std::min(kTile, b.w - x), std::min(kTile, b.h - y)});
}

void add_outline(cairo_t* cr, const Panel& p, float scale, float ox, float oy) {
  const auto c = panel_corners(p);
  cairo_move_to(cr, double(c[0][0] * scale - ox), double(c[0][1] * scale - oy));
  for (int i = 1; i < 4; ++i) cairo_line_to(cr, double(c[i][0] * scale - ox), double(c[i][1] * scale - oy));
  cairo_close_path(cr);
}

bool finite_panel(const Panel& p) {
  return std::isfinite(p.x0) && std::isfinite(p.y0) && std::isfinite(p.x1) && std::isfinite(p.y1) &&
         std::isfinite(p.rotation);
}

// The alpha of the panel's outline stroked in opaque white at `width` into a w x h tile whose
// origin is (ox, oy) in scaled pixels: butt caps, mitred joins (limit 4), anti-aliased.
std::optional<std::vector<std::uint8_t>> stroke_coverage(const Panel& p, float scale, float width, float ox, float oy,
                                                         std::uint32_t w, std::uint32_t h) {
  if (!finite_panel(p) || w == 0 || h == 0) return std::nullopt;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_set_line_width(cr, double(width));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 4.0);
  add_outline(cr, p, scale, ox, oy);
  cairo_stroke(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint8_t> out(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
    for (std::uint32_t x = 0; x < w; ++x) out[std::size_t{y} * w + x] = std::uint8_t(row[x] >> 24);
  }
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace

std::array<PanelPoint, 4> panel_corners(const Panel& p) {
  const float lx = std::min(p.x0, p.x1), hx = std::max(p.x0, p.x1), ly = std::min(p.y0, p.y1), hy = std::max(p.y0, p.y1);
  const float cx = (lx + hx) * 0.5f, cy = (ly + hy) * 0.5f, hw = (hx - lx) * 0.5f, hh = (hy - ly) * 0.5f;
  const float c = std::cos(p.rotation), s = std::sin(p.rotation);
  auto turn = [&](float u, float v) { return PanelPoint{cx + u * c - v * s, cy + u * s + v * c}; };
  return {turn(-hw, -hh), turn(hw, -hh), turn(hw, hh), turn(-hw, hh)};
}

std::optional<PanelPixelBox> panel_pixel_bounds(const Panel& p, float scale, float margin, std::uint32_t width,
                                                std::uint32_t height) {
  if (!finite_panel(p) || !std::isfinite(scale) || !std::isfinite(margin)) return std::nullopt;
  float lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  for (const PanelPoint& c : panel_corners(p)) {
    lx = std::min(lx, c[0] * scale), ly = std::min(ly, c[1] * scale);
    hx = std::max(hx, c[0] * scale), hy = std::max(hy, c[1] * scale);
  }
  auto clamp_to = [](double v, std::uint32_t limit) {
    return std::uint32_t(std::clamp(v, 0.0, double(limit)));
  };
  const std::uint32_t x = clamp_to(std::floor(double(lx) - margin), width), y = clamp_to(std::floor(double(ly) - margin), height);
  const std::uint32_t x1 = clamp_to(std::ceil(double(hx) + margin), width), y1 = clamp_to(std::ceil(double(hy) + margin), height);
  if (x < x1 && y < y1) return PanelPixelBox{x, y, x1 - x, y1 - y};
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> panel_coverage_mask(std::span<const Panel> panels, float scale, float ox,
                                                             float oy, std::uint32_t w, std::uint32_t h) {
  if (panels.empty() || w == 0 || h == 0 || w > 32767 || h > 32767) return std::nullopt;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, int(w), int(h));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  bool any = false;
  for (const Panel& p : panels) {
    if (!finite_panel(p)) continue;
    add_outline(cr, p, scale, ox, oy);
    any = true;
  }
  if (any) cairo_fill(cr);
  cairo_destroy(cr);
  if (!any) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint8_t> out(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y) std::copy_n(data + std::size_t(y) * stride, w, out.data() + std::size_t{y} * w);
  cairo_surface_destroy(surface);
  return out;
}

void burn_panels_into_image(std::span<std::uint8_t> image, std::uint32_t width, std::uint32_t height,
                            std::span<const Panel> panels, float scale, float min_border_width, std::uint32_t paper) {
  if (width == 0 || height == 0 || panels.empty() || image.size() / 4 / width < height) return;
  static const std::array<float, 256> L = linear_table();
  const std::size_t row_bytes = std::size_t{width} * 4;
  auto px = [&](std::uint32_t x, std::uint32_t y) { return image.data() + std::size_t{y} * row_bytes + std::size_t{x} * 4; };

  // Fill pass: with two or more filled panels the artwork is read from a copy, so a later
  // panel's fill replaces an earlier one's under the same artwork.
  const auto filled = std::count_if(panels.begin(), panels.end(), [](const Panel& p) { return p.fill_rgba.has_value(); });
  std::vector<std::uint8_t> snapshot;
  if (filled >= 2) snapshot.assign(image.begin(), image.begin() + std::ptrdiff_t(row_bytes * height));
  for (const Panel& p : panels) {
    if (!p.fill_rgba || (snapshot.empty() && (*p.fill_rgba)[3] == 0)) continue;
    const auto region = panel_pixel_bounds(p, scale, 1.0f, width, height);
    if (!region) continue;
    const float fa = (*p.fill_rgba)[3] / 255.0f;
    const float F[3] = {L[(*p.fill_rgba)[0]], L[(*p.fill_rgba)[1]], L[(*p.fill_rgba)[2]]};
    for_each_tile(*region, [&](const PanelPixelBox& t) {
      const auto cover = panel_coverage_mask(std::span(&p, 1), scale, float(t.x), float(t.y), t.w, t.h);
      if (!cover) return;
      for (std::uint32_t y = 0; y < t.h; ++y)
        for (std::uint32_t x = 0; x < t.w; ++x) {
          const float m = (*cover)[std::size_t{y} * t.w + x] / 255.0f;
          if (m <= 0.0f) continue;
          std::uint8_t* cur = px(t.x + x, t.y + y);
          const std::uint8_t* orig =
              snapshot.empty() ? cur : snapshot.data() + std::size_t{t.y + y} * row_bytes + std::size_t{t.x + x} * 4;
          const float ac = cur[3] / 255.0f, ao = orig[3] / 255.0f;
          if (ao >= 1.0f) continue;
          const float u = ao + (1.0f - ao) * fa, a = (1.0f - m) * ac + m * u;
          if (a <= 0.0f) {
            cur[0] = cur[1] = cur[2] = cur[3] = 0;
            continue;
          }
          std::uint8_t next[3];
          for (int k = 0; k < 3; ++k)
            next[k] = encode_linear(((1.0f - m) * ac * L[cur[k]] + m * (ao * L[orig[k]] + (1.0f - ao) * fa * F[k])) / a);
          std::copy_n(next, 3, cur);
          cur[3] = encode_alpha(a);
        }
    });
  }

  // Paper pass: opaque paper outside every panel, mixed with the artwork along the edges.
  const float P[3] = {L[paper & 0xFF], L[(paper >> 8) & 0xFF], L[(paper >> 16) & 0xFF]};
  for_each_tile(PanelPixelBox{0, 0, width, height}, [&](const PanelPixelBox& t) {
    const auto cover = panel_coverage_mask(panels, scale, float(t.x), float(t.y), t.w, t.h);
    if (!cover) return;
    for (std::uint32_t y = 0; y < t.h; ++y)
      for (std::uint32_t x = 0; x < t.w; ++x) {
        const float c = (*cover)[std::size_t{y} * t.w + x] / 255.0f;
        if (c >= 1.0f) continue;
        std::uint8_t* cur = px(t.x + x, t.y + y);
        const float a = cur[3] / 255.0f, out = c * a + (1.0f - c);
        for (int k = 0; k < 3; ++k) cur[k] = encode_linear((c * a * L[cur[k]] + (1.0f - c) * P[k]) / out);
        cur[3] = encode_alpha(out);
      }
  });

  // Border pass, over everything.
  for (const Panel& p : panels) {
    if (!(p.border_width > 0.0f) || p.border_rgba[3] == 0) continue;
    const float w = std::max(p.border_width * scale, min_border_width);
    if (!(w > 0.0f) || !std::isfinite(w)) continue;
    const auto region = panel_pixel_bounds(p, scale, 2.0f * w + 2.0f, width, height);
    if (!region) continue;
    const float ba = p.border_rgba[3] / 255.0f;
    const float B[3] = {L[p.border_rgba[0]], L[p.border_rgba[1]], L[p.border_rgba[2]]};
    for_each_tile(*region, [&](const PanelPixelBox& t) {
      const auto stroke = stroke_coverage(p, scale, w, float(t.x), float(t.y), t.w, t.h);
      if (!stroke) return;
      for (std::uint32_t y = 0; y < t.h; ++y)
        for (std::uint32_t x = 0; x < t.w; ++x) {
          const float s = (*stroke)[std::size_t{y} * t.w + x] / 255.0f * ba;
          if (s <= 0.0f) continue;
          std::uint8_t* cur = px(t.x + x, t.y + y);
          const float a = cur[3] / 255.0f, out = s + (1.0f - s) * a;
          if (out <= 0.0f) continue;
          for (int k = 0; k < 3; ++k) cur[k] = encode_linear(((1.0f - s) * a * L[cur[k]] + s * B[k]) / out);
          cur[3] = encode_alpha(out);
        }
    });
  }
}

}  // namespace quoril
