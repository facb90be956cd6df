/*
 * Turns a press, pointer moves and a release into at most one list edit, carrying the state
 * between the steps in an ArtboardDrag value. The press picks a mode and records the rectangle it
 * began on, moves recompute the current rectangle from that recorded one, and the release compares
 * the two. Because a move starts again from the press, clamping at a canvas edge does not build
 * up. The deliverables are read at the press and not changed here.
 */
#include "vector/artboard_drag.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

bool rect_holds(const ArtboardRect& r, std::array<float, 2> p) {
  return p[0] >= r[0] && p[0] <= r[2] && p[1] >= r[1] && p[1] <= r[3];
}

// Held inside the canvas: the min within 0 .. canvas - 1, the max within min + 1 .. canvas,
// so the rectangle is at least one unit wide and high.
ArtboardRect clamp_rect_to_canvas(ArtboardRect r, CanvasBounds canvas) {
  const float w = float(canvas.width), h = float(canvas.height);
  // std::clamp needs its low bound at or below its high one, which the std::max calls ensure even
  // for a canvas of width 0. On a canvas 100 wide, 120 .. 150 becomes 99 .. 100.
  r[0] = std::clamp(r[0], 0.0f, std::max(w - 1, 0.0f));
  r[1] = std::clamp(r[1], 0.0f, std::max(h - 1, 0.0f));
  r[2] = std::clamp(r[2], r[0] + 1, std::max(w, r[0] + 1));
  r[3] = std::clamp(r[3], r[1] + 1, std::max(h, r[1] + 1));
  return r;
}

// Min and max in order on each axis, then held inside the canvas.
ArtboardRect normalised_in_canvas(ArtboardRect r, CanvasBounds canvas) {
  // A left edge dragged past the right one arrives as 30 .. 10 and leaves as 10 .. 30.
  if (r[0] > r[2]) std::swap(r[0], r[2]);
  if (r[1] > r[3]) std::swap(r[1], r[3]);
  return clamp_rect_to_canvas(r, canvas);
}

}  // namespace

std::array<std::array<float, 2>, 8> artboard_handles(const ArtboardRect& r) {
  const float cx = (r[0] + r[2]) * 0.5f, cy = (r[1] + r[3]) * 0.5f;
  // The order is a contract: the Resize case of update_artboard_drag turns these indices into
  // edges.
  return {{{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}, {cx, r[1]}, {r[2], cy}, {cx, r[3]}, {r[0], cy}}};
}

ArtboardDrag begin_artboard_drag(const Deliverables& d, std::array<float, 2> p, float tolerance) {
  ArtboardDrag drag;
  drag.start = p;
  const auto begin_on = [&](const Artboard& a, ArtboardDrag::Mode mode) {
    drag.mode = mode;
    drag.artboard_id = a.id;
    drag.press_rect = drag.current_rect = a.rect;
  };
  const auto active = std::find_if(d.artboards.begin(), d.artboards.end(),
                                   [&](const Artboard& a) { return d.active == a.id; });
  // The active artboard is tried first, so it wins over one that overlaps it.
  if (active != d.artboards.end()) {
    const auto handles = artboard_handles(active->rect);
    for (std::uint8_t i = 0; i < handles.size(); ++i) {
      // Where pick circles overlap on a small artboard, the first in handle order wins, so corners
      // beat edge middles.
      if (std::hypot(handles[i][0] - p[0], handles[i][1] - p[1]) <= tolerance) {
        begin_on(*active, ArtboardDrag::Mode::Resize);
        drag.handle = i;
        return drag;
      }
    }
    if (rect_holds(active->rect, p)) {
      begin_on(*active, ArtboardDrag::Mode::Move);
      return drag;
    }
  }
  // Walked backwards, so of overlapping artboards the last in the list is picked.
  for (auto it = d.artboards.rbegin(); it != d.artboards.rend(); ++it) {
    if (rect_holds(it->rect, p)) {
      begin_on(*it, ArtboardDrag::Mode::Move);
      drag.activated = true;
      return drag;
    }
  }
  drag.press_rect = drag.current_rect = {p[0], p[1], p[0], p[1]};
  return drag;
}

void update_artboard_drag(ArtboardDrag& drag, std::array<float, 2> p, CanvasBounds canvas) {
  const float dx = p[0] - drag.start[0], dy = p[1] - drag.start[1];
  const ArtboardRect& r = drag.press_rect;
  switch (drag.mode) {
    case ArtboardDrag::Mode::Move: {
      const float w = r[2] - r[0], h = r[3] - r[1];
      // The size is kept and the position gives way: on a canvas 100 wide, 20 .. 50 moved by 60
      // stops at 70 .. 100. An artboard wider than the canvas is pinned at 0.
      const float x = std::clamp(r[0] + dx, 0.0f, std::max(float(canvas.width) - w, 0.0f));
      const float y = std::clamp(r[1] + dy, 0.0f, std::max(float(canvas.height) - h, 0.0f));
      drag.current_rect = {x, y, x + w, y + h};
      break;
    }
    case ArtboardDrag::Mode::Resize: {
      ArtboardRect n = r;
      const std::uint8_t h = drag.handle;
      // A corner appears in two of these tests and an edge middle in one: handle 3 moves left and
      // bottom.
      if (h == 0 || h == 3 || h == 7) n[0] += dx;
      if (h == 0 || h == 1 || h == 4) n[1] += dy;
      if (h == 1 || h == 2 || h == 5) n[2] += dx;
      if (h == 2 || h == 3 || h == 6) n[3] += dy;
      drag.current_rect = normalised_in_canvas(n, canvas);
      break;
    }
    case ArtboardDrag::Mode::New:
      drag.current_rect = normalised_in_canvas({drag.start[0], drag.start[1], p[0], p[1]}, canvas);
      break;
  }
  // Latched, so returning to the press point does not turn the drag back into a click.
  drag.moved = drag.moved || std::fabs(dx) > 0.5f || std::fabs(dy) > 0.5f;
}

std::optional<DeliverableEdit> finish_artboard_drag(const ArtboardDrag& drag) {
  const ArtboardRect& r = drag.current_rect;
  if (drag.mode == ArtboardDrag::Mode::New) {
    if (!drag.moved || r[2] - r[0] < kMinDrawnArtboard || r[3] - r[1] < kMinDrawnArtboard) return std::nullopt;
    return PlaceArtboard{std::nullopt, r};
  }
  // A move held back by the canvas edge can end on the press rectangle; it then counts as a click
  // and falls through to the activation.
  if (drag.moved && r != drag.press_rect) return PlaceArtboard{drag.artboard_id, r};
  if (drag.activated) return SetActiveArtboard{drag.artboard_id};
  return std::nullopt;
}

}  // namespace quoril
