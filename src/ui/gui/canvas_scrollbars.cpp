/*
 * Turns the part of the document in view into two scrollbar thumbs, and a pull on a thumb into a
 * new centre for the view. canvas_scrollbars lets the toolkit sense both thumbs first and then
 * hands their states to paint_canvas_scrollbars, so the colours and the answer belong to the same
 * frame. Nothing is kept here between frames: each frame's pointer movement is added to the centre
 * of the region passed in. Placing a thumb and dragging it use the same Axis scale, which keeps
 * the thumb moving with the pointer.
 */
#include "ui/gui/canvas_scrollbars.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace quoril {

namespace {

constexpr float kMinThumb = 18.0f;
constexpr float kThumbInset = 3.0f;
constexpr float kThumbRounding = 3.0f;
constexpr Rgba8 kStripColor{0, 0, 0, 255};
constexpr Rgba8 kThumbColor{92, 92, 92, 255};
constexpr Rgba8 kThumbHoverColor{128, 128, 128, 255};

// One axis of the visible region against the document: the span in view and the travel.
struct Axis {
  float low = 0;     // smallest region coordinate
  float span = 1;    // max(visible extent, 1)
  float total = 1;   // span + document edge
  float extent = 1;  // document edge (at least 1)
};

// Takes the extent of all four corners along one axis, so a rotated view counts with its full
// bounding width or height. Span and document edge are both held to at least 1, which keeps the
// divisions by total away from zero.
Axis axis_of(const VisibleRegionQuad& quad, bool vertical, std::uint32_t doc) {
  float lo = vertical ? quad[0].y : quad[0].x, hi = lo;
  for (const UiPoint& p : quad) {
    const float c = vertical ? p.y : p.x;
    lo = std::min(lo, c);
    hi = std::max(hi, c);
  }
  Axis a;
  a.low = lo;
  a.extent = static_cast<float>(doc == 0 ? 1 : doc);
  a.span = std::max(hi - lo, 1.0f);
  a.total = std::max(a.span + a.extent, 1.0f);
  return a;
}

// Start and length of the thumb on a track from t0 to t1.
std::pair<float, float> thumb_on_track(const Axis& a, float t0, float t1) {
  const float track = t1 - t0;
  // The thumb gets span / total of the track, but at least kMinThumb and at most the track itself.
  // A region from 250 to 750 on a 1000-pixel document has total 1500, so a 300-point track gives a
  // thumb 100 long.
  const float length = std::min(track, std::max(std::min(track, kMinThumb), a.span / a.total * track));
  // The start follows the middle of the view: here (250 + 250) / 1500 * 300 = 100. A view centred
  // on 0 starts the thumb at t0, one centred on 1000 ends it at t1.
  const float start = t0 + ((a.low + a.span / 2) / a.total) * track;
  // A thumb lengthened to kMinThumb, or a view centred outside the document, could otherwise leave
  // the track.
  return {std::min(std::max(t1 - length, t0), std::max(t0, start)), length};
}

UiPoint region_mean(const VisibleRegionQuad& quad) {
  UiPoint m;
  for (const UiPoint& p : quad) {
    m.x += p.x * 0.25f;
    m.y += p.y * 0.25f;
  }
  return m;
}

Rgba8 thumb_color(ThumbState s, Rgba8 accent) {
  if (s.dragged) return accent;
  return s.hovered ? kThumbHoverColor : kThumbColor;
}

}  // namespace

bool canvas_scrollbars_shown(const CanvasScrollbarsInput& in) {
  return in.scrollbars && in.document_open && in.region.has_value();
}

CanvasScrollbarsLayout canvas_scrollbars_layout(const CanvasScrollbarsInput& in) {
  const UiRect& r = in.viewport;
  const UiRect& f = in.full_viewport;
  CanvasScrollbarsLayout out;
  out.horizontal.strip = UiRect::from_min_max(r.min.x, r.max.y, r.max.x, f.max.y);
  out.vertical.strip = UiRect::from_min_max(r.max.x, r.min.y, f.max.x, r.max.y);
  out.corner = UiRect::from_min_max(r.max.x, r.max.y, f.max.x, f.max.y);
  if (!in.region) return out;
  const auto [hs, hl] = thumb_on_track(axis_of(*in.region, false, in.doc_width), r.min.x, r.max.x);
  out.horizontal.thumb = UiRect::from_min_max(hs, r.max.y + kThumbInset, hs + hl, f.max.y - kThumbInset);
  const auto [vs, vl] = thumb_on_track(axis_of(*in.region, true, in.doc_height), r.min.y, r.max.y);
  out.vertical.thumb = UiRect::from_min_max(r.max.x + kThumbInset, vs, f.max.x - kThumbInset, vs + vl);
  return out;
}

std::optional<UiPoint> paint_canvas_scrollbars(Painter& painter, const CanvasScrollbarsInput& in, ThumbState h,
                                               ThumbState v) {
  if (!canvas_scrollbars_shown(in)) return std::nullopt;
  const CanvasScrollbarsLayout layout = canvas_scrollbars_layout(in);
  painter.rect_filled(layout.horizontal.strip, 0, kStripColor);
  painter.rect_filled(layout.horizontal.thumb, kThumbRounding, thumb_color(h, in.accent));
  painter.rect_filled(layout.vertical.strip, 0, kStripColor);
  painter.rect_filled(layout.vertical.thumb, kThumbRounding, thumb_color(v, in.accent));
  painter.rect_filled(layout.corner, 0, kStripColor);

  std::optional<UiPoint> centre;
  const UiPoint mean = region_mean(*in.region);
  // A drag moves the view centre by the drag's share of the track in document units,
  // clamped to the document's edges.
  auto target = [](float m, float drag, const Axis& a, float track) {
    // Without a track or a finite drag the centre is only held to the document, so nothing is
    // divided by zero.
    if (!(track > 0) || !std::isfinite(drag)) return std::clamp(m, 0.0f, a.extent);
    return std::clamp(m + drag * a.total / track, 0.0f, a.extent);
  };
  if (h.dragged)
    centre = UiPoint{target(mean.x, h.drag, axis_of(*in.region, false, in.doc_width), in.viewport.width()), mean.y};
  // This replaces the whole point, x included, so a horizontal drag in the same frame is dropped,
  // not combined.
  if (v.dragged)
    centre = UiPoint{mean.x, target(mean.y, v.drag, axis_of(*in.region, true, in.doc_height), in.viewport.height())};
  return centre;
}

std::optional<UiPoint> canvas_scrollbars(const UiContext&, Painter& painter, const CanvasScrollbarsInput& in) {
  if (!canvas_scrollbars_shown(in)) return std::nullopt;
  const CanvasScrollbarsLayout layout = canvas_scrollbars_layout(in);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  auto sense = [&](const UiRect& thumb, const char* name, bool vertical) {
    ThumbState s;
    ImRect bb(thumb.min.x, thumb.min.y, thumb.max.x, thumb.max.y);
    bb.ClipWithFull(window->ClipRect);
    const ImGuiID id = window->GetID(name);
    // A thumb clipped to nothing, or one ItemAdd rejects, keeps the default state and is painted
    // as idle.
    if (bb.GetWidth() <= 0 || bb.GetHeight() <= 0 || !ImGui::ItemAdd(bb, id)) return s;
    bool held = false;
    ImGui::ButtonBehavior(bb, id, &s.hovered, &held, ImGuiButtonFlags_PressedOnClick);
    s.dragged = held;
    if (held) s.drag = vertical ? ImGui::GetIO().MouseDelta.y : ImGui::GetIO().MouseDelta.x;
    return s;
  };
  const ThumbState h = sense(layout.horizontal.thumb, "##canvas_hscroll", false);
  const ThumbState v = sense(layout.vertical.thumb, "##canvas_vscroll", true);
  return paint_canvas_scrollbars(painter, in, h, v);
}

}  // namespace quoril
