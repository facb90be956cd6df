/*
 * Turns pointer events into selection shapes. A press stores a copy of the plane and fixes the
 * combine mode, and each later drawing combines the current shape with that copy instead of with
 * the previous preview. Marquee and lasso moves only set a pending flag, which the frame step
 * consumes, while the release draws the final shape itself; the polygon draws directly on a press
 * once it has three corners. Finishing hands the stored copy to the undo history and empties it,
 * while stepping back restores the plane from it and records nothing.
 */
#include "edit/selection_gesture.h"

#include <cmath>

namespace quoril {

namespace {

std::span<const std::uint8_t> snapshot_of(const SelectionGesture& g) {
  return g.snapshot ? std::span<const std::uint8_t>(*g.snapshot) : std::span<const std::uint8_t>{};
}

// Has to run before the gesture draws anything, because the copy is both the base for combining
// and the undo state. The mode is settled here, so modifier keys changed during the drag have no
// effect on it.
void begin_gesture(SelectionGesture& g, const SelectionSession& s, SelectionTool tool, const SelectionPointer& p) {
  g.snapshot.emplace(s.mask.selection_plane.begin(), s.mask.selection_plane.end());
  g.mode = p.override_mode.value_or(p.option_mode);
  g.tool = tool;
}

void end_gesture(SelectionGesture& g, SelectionSession& s, UndoHistory& h) {
  // Taking the snapshot out marks the gesture as recorded: a second call finds none and pushes
  // nothing.
  auto snapshot = std::exchange(g.snapshot, std::nullopt);
  if (snapshot) push_selection_delta_undo(h, s.mask, *snapshot);
  update_selection_anchor(s);
}

// Returns 0 for an unknown zoom, which callers test for before dividing.
float usable_zoom(float zoom) { return std::isfinite(zoom) && zoom > 0.0f ? zoom : 0.0f; }

// The longer side wins and each axis keeps its own direction: from (10, 10) to (30, 15) the end
// becomes (30, 30). A zero difference counts as positive.
ShapePoint constrained_end(ShapePoint start, ShapePoint end, bool square) {
  if (!square) return end;
  const float dx = end.x - start.x, dy = end.y - start.y;
  const float d = std::max(std::fabs(dx), std::fabs(dy));
  return {start.x + (dx < 0 ? -d : d), start.y + (dy < 0 ? -d : d)};
}

void apply_marquee(SelectionGesture& g, SelectionSession& s) {
  if (!g.marquee_start) return;
  if (g.tool == SelectionTool::Ellipse) {
    set_selection_ellipse(s.mask, *g.marquee_start, g.marquee_end, g.mode, snapshot_of(g));
  } else {
    set_selection_rectangle(s.mask, *g.marquee_start, g.marquee_end, g.mode, snapshot_of(g));
  }
}

void marquee_event(SelectionGesture& g, SelectionSession& s, UndoHistory& h, SelectionTool tool,
                   const SelectionPointer& p) {
  if (p.phase == 0) {
    begin_gesture(g, s, tool, p);
    g.marquee_start = p.at;
    g.marquee_end = p.at;
    return;
  }
  if (!g.marquee_start) return;
  g.marquee_end = constrained_end(*g.marquee_start, p.at, p.shift);
  if (p.phase == 1) {
    g.marquee_pending = true;
    return;
  }
  g.marquee_pending = false;
  const float zoom = usable_zoom(p.zoom);
  // Two screen pixels expressed in canvas pixels, but at least half a canvas pixel: 4 at zoom 0.5,
  // 2 at zoom 1, 0.5 at zoom 8. Both sides must stay below it to count as a click.
  const float t = zoom > 0.0f ? std::max(2.0f / zoom, 0.5f) : 2.0f;
  const bool click = std::fabs(g.marquee_end.x - g.marquee_start->x) < t &&
                     std::fabs(g.marquee_end.y - g.marquee_start->y) < t;
  if (click) {
    // A plain click deselects in Replace mode; in the other modes it draws no shape.
    if (g.mode == SelectionCombine::Replace) clear_selection_mask(s.mask);
  } else {
    apply_marquee(g, s);
  }
  // Reset only after the shape is drawn, since drawing needs the start point. From here on, moves
  // without a new press are ignored.
  g.marquee_start.reset();
  end_gesture(g, s, h);
}

void lasso_event(SelectionGesture& g, SelectionSession& s, UndoHistory& h, const SelectionPointer& p) {
  if (p.phase == 0) {
    begin_gesture(g, s, SelectionTool::Lasso, p);
    g.lasso_points = {p.at};
    return;
  }
  if (g.lasso_points.empty()) return;
  if (p.phase == 1) {
    const float zoom = usable_zoom(p.zoom);
    const float spacing = zoom > 0.0f ? std::max(3.0f / zoom, 0.5f) : 3.0f;
    const ShapePoint last = g.lasso_points.back();
    // Measured from the last point kept, not the last event, so a slow drag still adds points once
    // it has gone far enough. At zoom 2 the spacing is 1.5 canvas pixels.
    if (std::hypot(p.at.x - last.x, p.at.y - last.y) > spacing) g.lasso_points.push_back(p.at);
    if (g.lasso_points.size() >= 3) g.lasso_pending = true;
    return;
  }
  g.lasso_pending = false;
  // The release position is not added. Fewer than three points enclose no area, so they are
  // treated like a click.
  if (g.lasso_points.size() >= 3) {
    set_selection_polygon(s.mask, g.lasso_points, g.mode, snapshot_of(g));
  } else if (g.mode == SelectionCombine::Replace) {
    clear_selection_mask(s.mask);
  }
  g.lasso_points.clear();
  end_gesture(g, s, h);
}

void polygon_event(SelectionGesture& g, SelectionSession& s, UndoHistory& h, const SelectionPointer& p) {
  if (p.phase != 0) return;
  auto& corners = g.polygon_points;
  if (corners.empty()) {
    begin_gesture(g, s, SelectionTool::Polygon, p);
    corners.push_back(p.at);
    return;
  }
  // The closing test starts only with three corners in place, so an early press near the first
  // corner still adds one.
  if (corners.size() < 3) {
    corners.push_back(p.at);
    if (corners.size() == 3) {
      set_selection_polygon(s.mask, corners, g.mode, snapshot_of(g));
      update_selection_anchor(s);
    }
    return;
  }
  // The distance is in canvas pixels whatever the zoom, and the closing press itself does not
  // become a corner.
  if (std::hypot(p.at.x - corners.front().x, p.at.y - corners.front().y) < kPolygonCloseDistance) {
    set_selection_polygon(s.mask, corners, g.mode, snapshot_of(g));
    corners.clear();
    end_gesture(g, s, h);
    return;
  }
  // At the cap further presses add nothing, but the polygon can still be closed.
  if (corners.size() < kMaxPolygonCorners) corners.push_back(p.at);
  set_selection_polygon(s.mask, corners, g.mode, snapshot_of(g));
  update_selection_anchor(s);
}

}  // namespace

std::optional<SelectionCombine> combine_override(bool shift, bool control_or_alt) {
  if (shift && control_or_alt) return SelectionCombine::Intersect;
  if (shift) return SelectionCombine::Add;
  if (control_or_alt) return SelectionCombine::Subtract;
  return std::nullopt;
}

void selection_pointer_event(SelectionGesture& g, SelectionSession& s, UndoHistory& h, SelectionTool tool,
                             const SelectionPointer& p) {
  switch (tool) {
    case SelectionTool::Rect:
    case SelectionTool::Ellipse: marquee_event(g, s, h, tool, p); break;
    case SelectionTool::Lasso: lasso_event(g, s, h, p); break;
    case SelectionTool::Polygon: polygon_event(g, s, h, p); break;
  }
}

bool step_selection_preview(SelectionGesture& g, SelectionSession& s) {
  bool drew = false;
  // The flag is cleared even if the gesture has gone, so a stale request is not drawn later.
  if (std::exchange(g.marquee_pending, false) && g.marquee_start) {
    apply_marquee(g, s);
    drew = true;
  }
  if (std::exchange(g.lasso_pending, false) && g.lasso_points.size() >= 3) {
    set_selection_polygon(s.mask, g.lasso_points, g.mode, snapshot_of(g));
    drew = true;
  }
  return drew;
}

void commit_pending_selection_shape(SelectionGesture& g, SelectionSession& s, UndoHistory& h) {
  // Read first, because `busy()` looks at the very points cleared below. The preview step then
  // draws moves still waiting, so the recorded result includes them.
  const bool busy = g.busy();
  step_selection_preview(g, s);
  g.marquee_start.reset();
  g.lasso_points.clear();
  g.polygon_points.clear();
  if (busy) end_gesture(g, s, h);
}

bool undo_selection_gesture_step(SelectionGesture& g, SelectionSession& s) {
  if (const std::size_t n = g.polygon_points.size(); n > 0) {
    g.polygon_points.pop_back();
    // `n` is the count before the removal. From 4 corners, 3 remain and are redrawn; from 3 or
    // fewer no polygon is left, so the original plane returns. Removing the only corner ends the
    // gesture and drops the snapshot.
    if (n > 3) {
      set_selection_polygon(s.mask, g.polygon_points, g.mode, snapshot_of(g));
    } else if (g.snapshot) {
      replace_selection_mask(s.mask, *g.snapshot);
      if (n == 1) g.snapshot.reset();
    }
  } else if (g.marquee_start || !g.lasso_points.empty()) {
    g.marquee_start.reset();
    g.marquee_pending = false;
    g.lasso_points.clear();
    g.lasso_pending = false;
    if (auto snapshot = std::exchange(g.snapshot, std::nullopt)) replace_selection_mask(s.mask, *snapshot);
  } else {
    return false;
  }
  update_selection_anchor(s);
  return true;
}

}  // namespace quoril
