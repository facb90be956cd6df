#include "ui/gui/painter.h"

#include <imgui.h>

#include <cmath>

#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

ImVec2 v(UiPoint p) { return {p.x, p.y}; }

}  // namespace

UiRect anchored_box(UiPoint pos, TextAnchor anchor, UiPoint size) {
  const float x = pos.x - size.x * 0.5f * anchor.h;
  const float y = pos.y - size.y * 0.5f * anchor.v;
  return UiRect::from_min_size(x, y, size.x, size.y);
}

void Painter::dashed_line(UiPoint a, UiPoint b, float dash, float gap, Stroke stroke) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0) || !(dash > 0) || !(gap >= 0) || !std::isfinite(length)) return;
  const float ux = dx / length, uy = dy / length;
  for (float s = 0; s < length; s += dash + gap) {
    const float e = std::min(s + dash, length);
    line({a.x + ux * s, a.y + uy * s}, {a.x + ux * e, a.y + uy * e}, stroke);
  }
}

void Painter::rect_stroke_inside(UiRect r, float rounding, Stroke stroke) {
  const float h = stroke.width * 0.5f;
  rect_stroke(r.shrink(h), std::max(0.0f, rounding - h), stroke);
}

void Painter::rect_stroke_outside(UiRect r, float rounding, Stroke stroke) {
  const float h = stroke.width * 0.5f;
  rect_stroke(r.expand(h), rounding + h, stroke);
}

void DrawListPainter::line(UiPoint a, UiPoint b, Stroke s) {
  if (!s.is_visible()) return;
  list_->AddLine(v(a), v(b), straight_color(s.color), s.width);
}

void DrawListPainter::polyline(std::span<const UiPoint> points, bool closed, Stroke s) {
  if (!s.is_visible() || points.size() < 2) return;
  std::vector<ImVec2> pts;
  pts.reserve(points.size());
  for (UiPoint p : points) pts.push_back(v(p));
  list_->AddPolyline(pts.data(), static_cast<int>(pts.size()), straight_color(s.color),
                     closed ? ImDrawFlags_Closed : ImDrawFlags_None, s.width);
}

void DrawListPainter::rect_filled(UiRect r, float rounding, Rgba8 fill) {
  if (fill.a == 0) return;
  list_->AddRectFilled(v(r.min), v(r.max), straight_color(fill), rounding);
}

void DrawListPainter::rect_stroke(UiRect r, float rounding, Stroke s) {
  if (!s.is_visible()) return;
  list_->AddRect(v(r.min), v(r.max), straight_color(s.color), rounding, ImDrawFlags_None, s.width);
}

void DrawListPainter::convex_filled(std::span<const UiPoint> points, Rgba8 fill) {
  if (fill.a == 0 || points.size() < 3) return;
  std::vector<ImVec2> pts;
  pts.reserve(points.size());
  for (UiPoint p : points) pts.push_back(v(p));
  list_->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()), straight_color(fill));
}

void DrawListPainter::circle_filled(UiPoint c, float r, Rgba8 fill) {
  if (fill.a == 0 || !(r > 0)) return;
  list_->AddCircleFilled(v(c), r, straight_color(fill));
}

void DrawListPainter::circle_stroke(UiPoint c, float r, Stroke s) {
  if (!s.is_visible() || !(r > 0)) return;
  list_->AddCircle(v(c), r, straight_color(s.color), 0, s.width);
}

UiPoint DrawListPainter::text_size(std::string_view text, const TextStyle& style) {
  ImFont* font = context_.font(style.family, style.size_pt);
  if (!font) return {0, 0};
  const ImVec2 size = font->CalcTextSizeA(style.size_pt, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  return {size.x, size.y};
}

UiRect DrawListPainter::text(UiPoint pos, TextAnchor anchor, std::string_view text, const TextStyle& style) {
  ImFont* font = context_.font(style.family, style.size_pt);
  if (!font) return UiRect::nothing();
  const UiRect box = anchored_box(pos, anchor, text_size(text, style));
  list_->AddText(font, style.size_pt, v(box.min), straight_color(style.color), text.data(), text.data() + text.size());
  return box;
}

UiPoint RecordingPainter::text_size(std::string_view text, const TextStyle& style) {
  if (measure) return measure(text, style);
  return {static_cast<float>(text.size()) * style.size_pt * 0.5f, style.size_pt};
}

UiRect RecordingPainter::text(UiPoint pos, TextAnchor anchor, std::string_view text, const TextStyle& style) {
  const UiRect box = anchored_box(pos, anchor, text_size(text, style));
  shapes.push_back(paint::Text{pos, anchor, std::string(text), style, box});
  return box;
}

}  // namespace quoril
