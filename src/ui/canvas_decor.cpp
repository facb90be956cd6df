/*
 * Paints the text of an empty canvas and the outline view straight through the Painter, keeping no
 * state between frames. Viewports arrive in points, while outline and page coordinates arrive in
 * physical pixels and are scaled on the way.
 */
#include "ui/canvas_decor.h"

#include <algorithm>
#include <cmath>

#include "ui/commands/localisation.h"

namespace quoril {

void paint_empty_canvas_placeholder(Painter& painter, const UiRect& viewport, const UiPalette& palette) {
  // The first line is centred on this point and the second 26 points lower, so the pair sits
  // slightly below the middle.
  const UiPoint c = viewport.center();
  // The Japanese glyphs are baked at the body size only: a Japanese interface draws both
  // lines at that size rather than as missing-glyph boxes.
  const bool body_only = current_ui_language() == "ja";
  painter.text(c, TextAnchor::center(), tr("canvas.no_project_open"),
               {FontFamily::Proportional, body_only ? kTextBody : 20.0f, palette.text_color});
  painter.text({c.x, c.y + 26.0f}, TextAnchor::center(), tr("canvas.no_project_hint"),
               {FontFamily::Proportional, body_only ? kTextBody : 13.0f, palette.text_weak_color});
}

void paint_outline_view(Painter& painter, const OutlineView& view, const UiRect& viewport, float ppp,
                        const UiPalette& palette) {
  // A scale that is zero, negative or not finite counts as 1. At 2 pixels per point, x = 300 is
  // drawn at 150.
  const float s = ppp > 0 && std::isfinite(ppp) ? 1.0f / ppp : 1.0f;
  auto pt = [s](UiPoint p) { return UiPoint{p.x * s, p.y * s}; };
  std::string_view label = tr("canvas.outline_limit");
  // Past the limit neither page nor paths are drawn, and the label says so.
  if (!view.limit_reached) {
    std::array<UiPoint, 4> quad;
    for (int i = 0; i < 4; ++i) quad[i] = pt(view.page_quad[i]);
    painter.convex_filled(quad, opaque(238, 238, 238));
    for (const OutlinePolyline& line : view.outlines) {
      if (line.points.size() < 2) continue;
      const Stroke stroke{1.0f, line.selected ? palette.accent_color : opaque(48, 48, 48)};
      // The last point is not joined to the first, so a closed path has to repeat its starting
      // point.
      for (std::size_t i = 1; i < line.points.size(); ++i) painter.line(pt(line.points[i - 1]), pt(line.points[i]), stroke);
    }
    label = tr("canvas.outline_view");
  }
  const TextStyle style{FontFamily::Proportional, 12.0f, opaque(255, 255, 255)};
  const UiPoint p{viewport.min.x + 12.0f, viewport.min.y + 12.0f};
  // Measured first so the backing fits the label: a text of 100 by 14 gets a box of 110 by 20.
  const UiPoint size = painter.text_size(label, style);
  painter.rect_filled(UiRect::from_min_size(p.x - 5, p.y - 3, size.x + 10, size.y + 6), 3.0f, Rgba8{0, 0, 0, 210});
  painter.text(p, TextAnchor::left_top(), label, style);
}

}  // namespace quoril
