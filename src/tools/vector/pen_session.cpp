/*
 * Carries a path in progress through press, drag and release. A press either appends a corner
 * anchor or marks the path for closing, and that choice decides which anchor the following drags
 * shape and what the release reports. The caller builds the sub-path from the session, which is
 * left unchanged by that.
 */
#include "tools/vector/pen_session.h"
#include "tools/vector/points.h"

#include <cmath>

namespace quoril {

namespace {

Anchor corner_at(VectorPoint p) { return Anchor{p, p, p, AnchorKind::Corner}; }

}  // namespace

PenSession start_pen_session(VectorPoint p) {
  PenSession s;
  s.anchors.push_back(corner_at(p));
  s.preview = p;
  s.pressed = true;
  return s;
}

bool pen_reaches_first_anchor(const PenSession& s, VectorPoint p, float reach) {
  // With a single anchor there is nothing to close, so a second press on the same spot adds
  // another anchor.
  return s.anchors.size() > 1 && point_distance(s.anchors.front().pos, p) <= reach;
}

void pen_session_press(PenSession& s, VectorPoint p, VectorPoint placed, float reach) {
  if (pen_reaches_first_anchor(s, p, reach)) {
    s.pressed = true;
    s.close_pending = true;
    s.preview = s.anchors.front().pos;
    return;
  }
  s.anchors.push_back(corner_at(placed));
  s.pressed = true;
  s.close_pending = false;
  s.preview = placed;
}

void pen_session_drag(PenSession& s, VectorPoint p, float corner_reach, bool cusp) {
  s.preview = p;
  if (!s.pressed || s.anchors.empty()) return;
  // A closing press appended nothing, so its drag reshapes the first anchor instead of the last.
  Anchor& a = s.close_pending ? s.anchors.front() : s.anchors.back();
  // Coming back within the reach takes the handles away again, so a small wobble during a click
  // leaves a corner.
  if (point_distance(a.pos, p) < corner_reach) {
    a.in_handle = a.out_handle = a.pos;
    a.kind = AnchorKind::Corner;
    return;
  }
  a.out_handle = p;
  if (cusp) {
    a.in_handle = a.pos;
    a.kind = AnchorKind::Corner;
  } else {
    // Point reflection through the anchor: anchor (10, 10) with the pointer at (13, 14) gives an
    // in-handle at (7, 6).
    a.in_handle = {2 * a.pos[0] - p[0], 2 * a.pos[1] - p[1]};
    a.kind = AnchorKind::Smooth;
  }
}

PenRelease pen_session_release(PenSession& s) {
  if (s.close_pending) return PenRelease::Close;
  s.pressed = false;
  return PenRelease::Shaped;
}

SubPath pen_session_subpath(const PenSession& s, bool closed) {
  SubPath sp;
  sp.anchors = s.anchors;
  sp.closed = closed;
  return sp;
}

}  // namespace quoril
