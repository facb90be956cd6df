/*
 * Draws shapes, text, shadows and images into an ImGui draw list, and records text as data in a
 * second painter that needs no font. Both painters place text through `anchored_box`, fed by their
 * own `text_size`, so drawn and recorded boxes follow one rule and differ only in how text is
 * measured. Shadows are first worked out as plain rectangles by `shadow_layers`, then filled one
 * by one. Colours pass through `straight_color` on their way into the draw list, and the list
 * paints in call order, so a shadow has to be drawn before what lies on it.
 */
#include "ui/gui/painter.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

ImVec2 v(UiPoint p) { return {p.x, p.y}; }

}  // namespace

// With y growing downwards, a positive angle turns clockwise on screen: (1, 0) about the origin by
// a quarter turn lands on (0, 1), below it.
UiPoint rotate_about(UiPoint p, UiPoint pivot, float radians) {
  const float c = std::cos(radians), s = std::sin(radians);
  const float dx = p.x - pivot.x, dy = p.y - pivot.y;
  return {pivot.x + dx * c - dy * s, pivot.y + dx * s + dy * c};
}

// A blur of 24 makes `shadow_layers` use its full 8 layers. The alpha is about 22% in the light
// theme (55 of 255) and 51% otherwise (130 of 255).
ShadowStyle window_shadow_style(bool light) {
  return ShadowStyle{{0, 8}, 24, 0, Rgba8{0, 0, 0, static_cast<std::uint8_t>(light ? 55 : 130)}};
}

std::vector<ShadowLayer> shadow_layers(UiRect rect, float rounding, const ShadowStyle& style) {
  std::vector<ShadowLayer> layers;
  if (style.color.a == 0 || !rect.is_finite() || rect.is_empty()) return layers;
  // Finiteness is tested before clamping because `std::clamp` lets a NaN through, and the cast to
  // int below would then be undefined.
  const float blur = std::isfinite(style.blur) ? std::clamp(style.blur, 0.0f, 256.0f) : 0.0f;
  const float spread = std::isfinite(style.spread) ? std::clamp(style.spread, -256.0f, 256.0f) : 0.0f;
  const UiPoint offset{std::isfinite(style.offset.x) ? style.offset.x : 0.0f,
                       std::isfinite(style.offset.y) ? style.offset.y : 0.0f};
  const UiRect base = UiRect::from_min_max(rect.min.x + offset.x, rect.min.y + offset.y, rect.max.x + offset.x,
                                           rect.max.y + offset.y);
  // One layer per 3 points of blur (at most 8); n layers of alpha a stacked inside the
  // innermost give 1 − (1 − a)^n = the shadow's alpha.
  const int n = std::clamp(static_cast<int>(std::ceil(blur / 3.0f)), 1, 8);
  const float target = static_cast<float>(style.color.a) / 255.0f;
  // The cap at 0.999 keeps an opaque shadow soft: at 1 the power is 0 and every layer would be
  // opaque. For alpha 130 and n = 8, each layer gets about 0.085.
  const float each = 1.0f - std::pow(1.0f - std::min(target, 0.999f), 1.0f / static_cast<float>(n));
  // The division is sound because a zero alpha has already returned.
  const Rgba8 color = scale_channels(style.color, each / target);
  for (int i = 0; i < n; ++i) {
    // Layers run from widest to narrowest, each at the middle of its share of the blur: blur 24
    // with 8 layers grows by 22.5, 19.5, down to 1.5. Points further out lie under fewer layers,
    // which makes the fade.
    const float grow = spread + blur * (1.0f - (static_cast<float>(i) + 0.5f) / static_cast<float>(n));
    const UiRect r = base.expand(grow);
    // A negative spread can shrink a small rectangle away; that layer is left out and the others
    // stay.
    if (r.is_empty()) continue;
    layers.push_back({r, std::max(0.0f, rounding + grow), color});
  }
  return layers;
}

// The anchor counts half sizes: a box 40 wide at x = 100 starts at 100 for h = 0, 80 for 1
// (centred) and 60 for 2.
UiRect anchored_box(UiPoint pos, TextAnchor anchor, UiPoint size) {
  const float x = pos.x - size.x * 0.5f * anchor.h;
  const float y = pos.y - size.y * 0.5f * anchor.v;
  return UiRect::from_min_size(x, y, size.x, size.y);
}

// The path moves in by half the width so the stroke's outer edge falls on r, and the radius drops
// by the same amount to keep the outer corners at `rounding`.
void Painter::rect_stroke_inside(UiRect r, float rounding, Stroke stroke) {
  const float h = stroke.width * 0.5f;
  rect_stroke(r.shrink(h), std::max(0.0f, rounding - h), stroke);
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
  // Written as a negation so that a NaN radius is refused too.
  if (fill.a == 0 || !(r > 0)) return;
  list_->AddCircleFilled(v(c), r, straight_color(fill));
}

void DrawListPainter::circle_stroke(UiPoint c, float r, Stroke s) {
  if (!s.is_visible() || !(r > 0)) return;
  // Zero segments lets ImGui pick the count from the radius.
  list_->AddCircle(v(c), r, straight_color(s.color), 0, s.width);
}

UiPoint DrawListPainter::text_size(std::string_view text, const TextStyle& style) {
  ImFont* font = context_.font(style.family, style.size_pt);
  if (!font) return {0, 0};
  // No width limit and a wrap width of 0: only line breaks in the text start a new line.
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

// Lays the text out upright, then turns its vertices about `pos`, so the anchor point stays put.
// The returned box is the upright one, not the bounds of the turned text.
UiRect DrawListPainter::text_rotated(UiPoint pos, TextAnchor anchor, std::string_view text, const TextStyle& style,
                                     float radians) {
  // Vertices before this index belong to earlier shapes and must not turn.
  const int first = list_->VtxBuffer.Size;
  const UiRect box = this->text(pos, anchor, text, style);
  if (radians == 0 || !std::isfinite(radians)) return box;
  for (int i = first; i < list_->VtxBuffer.Size; ++i) {
    ImDrawVert& vert = list_->VtxBuffer[i];
    const UiPoint p = rotate_about({vert.pos.x, vert.pos.y}, pos, radians);
    vert.pos = v(p);
  }
  return box;
}

void DrawListPainter::shadow(UiRect rect, float rounding, const ShadowStyle& style) {
  for (const ShadowLayer& layer : shadow_layers(rect, rounding, style))
    list_->AddRectFilled(v(layer.rect.min), v(layer.rect.max), straight_color(layer.color), layer.rounding);
}

void DrawListPainter::image(UiRect r, void* texture, UiPoint uv0, UiPoint uv1) {
  if (!texture || r.is_empty()) return;
  list_->AddImage(texture, v(r.min), v(r.max), v(uv0), v(uv1));
}

UiRect RecordingPainter::text_rotated(UiPoint pos, TextAnchor anchor, std::string_view text, const TextStyle& style,
                                      float radians) {
  const UiRect box = anchored_box(pos, anchor, text_size(text, style));
  shapes.push_back(paint::Text{pos, anchor, std::string(text), style, box, radians});
  return box;
}

UiPoint RecordingPainter::text_size(std::string_view text, const TextStyle& style) {
  if (measure) return measure(text, style);
  // Without `measure`, each byte counts as half the font size: "abcd" at 10 points is 20 by 10. A
  // multi-byte character counts once per byte.
  return {static_cast<float>(text.size()) * style.size_pt * 0.5f, style.size_pt};
}

UiRect RecordingPainter::text(UiPoint pos, TextAnchor anchor, std::string_view text, const TextStyle& style) {
  const UiRect box = anchored_box(pos, anchor, text_size(text, style));
  shapes.push_back(paint::Text{pos, anchor, std::string(text), style, box});
  return box;
}

}  // namespace quoril
