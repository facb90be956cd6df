#include "ui/color_panels/canvas_overlays.h"

#include <cmath>

namespace quoril {

namespace {

const Rgba8 kSky = opaque(60, 200, 255);
const Rgba8 kWhite = opaque(255, 255, 255);

UiPoint midpoint(UiPoint a, UiPoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

}  // namespace

void no_project_placeholder(Painter& painter, const UiPalette& palette, UiRect canvas) {
  const UiPoint c = canvas.center();
  painter.text(c, TextAnchor::center(), "No project open", TextStyle{FontFamily::Proportional, 20, palette.text_color});
  painter.text({c.x, c.y + 26}, TextAnchor::center(),
               "File > New\xE2\x80\xA6 to create one, or File > Open\xE2\x80\xA6 for an existing file",
               TextStyle{FontFamily::Proportional, 13, palette.text_weak_color});
}

std::size_t nearest_quad_side(const std::array<UiPoint, 4>& p, UiPoint h) {
  std::size_t best = 0;
  float best_d = INFINITY;
  for (std::size_t i = 0; i < 4; ++i) {
    const UiPoint m = midpoint(p[i], p[(i + 1) % 4]);
    const float d = std::hypot(m.x - h.x, m.y - h.y);
    if (d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

void quad_handle_overlay(Painter& painter, float ppp, const std::array<UiPoint, 4>& px, UiPoint handle_px) {
  if (!(ppp > 0)) ppp = 1;
  auto pt = [ppp](UiPoint p) { return UiPoint{p.x / ppp, p.y / ppp}; };
  const Stroke sky{1.5f, kSky}, white{1.5f, kWhite};
  for (std::size_t i = 0; i < 4; ++i) painter.line(pt(px[i]), pt(px[(i + 1) % 4]), sky);
  const std::size_t side = nearest_quad_side(px, handle_px);
  painter.line(pt(midpoint(px[side], px[(side + 1) % 4])), pt(handle_px), sky);
  painter.circle_filled(pt(handle_px), 6, kSky);
  painter.circle_stroke(pt(handle_px), 6, white);
  for (const UiPoint& c : px) {
    painter.circle_filled(pt(c), 6, kWhite);
    painter.circle_stroke(pt(c), 6, sky);
  }
}

}  // namespace quoril
