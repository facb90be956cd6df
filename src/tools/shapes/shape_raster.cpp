#include "tools/shapes/shape_raster.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

// A clear patch over the box (x0, y0)-(x1, y1) grown by `half` and a pixel, clipped to the
// canvas; none when it lies off the canvas.
std::optional<ShapePatch> clear_patch(float x0, float y0, float x1, float y1, float half, std::uint32_t cw,
                                      std::uint32_t ch) {
  const float left = std::floor(x0 - half - 1), top = std::floor(y0 - half - 1);
  const float right = std::ceil(x1 + half + 1), bottom = std::ceil(y1 + half + 1);
  if (right < 0 || bottom < 0 || left > float(cw - 1) || top > float(ch - 1)) return std::nullopt;
  ShapePatch p;
  p.bounds = {static_cast<std::uint32_t>(std::max(left, 0.0f)), static_cast<std::uint32_t>(std::max(top, 0.0f)),
              static_cast<std::uint32_t>(std::min(right, float(cw - 1))),
              static_cast<std::uint32_t>(std::min(bottom, float(ch - 1)))};
  p.rgba.assign(std::size_t{p.bounds.x1 - p.bounds.x0 + 1} * (p.bounds.y1 - p.bounds.y0 + 1) * 4, 0);
  return p;
}

// The colour at a pixel `half - d + 0.5` covered (d: its distance to the stroke's middle).
void cover_pixel(std::uint8_t* o, float half, float d, Rgb8 color) {
  const float cover = std::clamp(half - d + 0.5f, 0.0f, 1.0f);
  if (cover <= 0) return;
  o[0] = color[0];
  o[1] = color[1];
  o[2] = color[2];
  o[3] = static_cast<std::uint8_t>(cover * 255.0f + 0.5f);
}

}  // namespace

std::optional<ShapePatch> render_shape_border(ShapeKind kind, float ax, float ay, float bx, float by, float width,
                                              Rgb8 color, std::uint32_t cw, std::uint32_t ch) {
  if (!(width > 0) || cw == 0 || ch == 0 || !std::isfinite(ax + ay + bx + by)) return std::nullopt;
  const float x0 = std::min(ax, bx), x1 = std::max(ax, bx), y0 = std::min(ay, by), y1 = std::max(ay, by);
  const float half = width / 2.0f;
  auto patch = clear_patch(x0, y0, x1, y1, half, cw, ch);
  if (!patch) return std::nullopt;
  ShapePatch& p = *patch;
  const std::uint32_t w = p.bounds.x1 - p.bounds.x0 + 1, h = p.bounds.y1 - p.bounds.y0 + 1;
  const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
  for (std::uint32_t j = 0; j < h; ++j) {
    for (std::uint32_t i = 0; i < w; ++i) {
      const float px = float(p.bounds.x0 + i) + 0.5f - cx, py = float(p.bounds.y0 + j) + 0.5f - cy;
      float d;  // distance to the box's edge
      if (kind == ShapeKind::Rectangle) {
        const float qx = std::abs(px) - rx, qy = std::abs(py) - ry;
        const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        d = outside > 0 ? outside : -std::max(qx, qy);
      } else if (rx < 1e-3f || ry < 1e-3f) {
        // A flat ellipse is the segment between its ends.
        const float qx = std::max(std::abs(px) - rx, 0.0f), qy = std::max(std::abs(py) - ry, 0.0f);
        d = std::hypot(qx, qy);
      } else {
        // The implicit function over its gradient: the distance to the ellipse near its edge.
        const float f = (px * px) / (rx * rx) + (py * py) / (ry * ry) - 1.0f;
        const float gx = 2 * px / (rx * rx), gy = 2 * py / (ry * ry);
        const float g = std::hypot(gx, gy);
        d = g > 1e-6f ? std::abs(f) / g : std::min(rx, ry);
      }
      cover_pixel(p.rgba.data() + (std::size_t{j} * w + i) * 4, half, d, color);
    }
  }
  return patch;
}

}  // namespace quoril
