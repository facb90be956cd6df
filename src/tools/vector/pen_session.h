// The Pen tool's path in progress, anchor by anchor, in document space: a press places a
// corner anchor, a drag pulls its handles (mirrored into a smooth anchor, or only the
// out-handle with Alt), a press on the first anchor closes the path on release.
#pragma once

#include <vector>

#include "vector/vector_node.h"

namespace quoril {

struct PenSession {
  std::vector<Anchor> anchors;
  VectorPoint preview{};       // where the rubber band from the last anchor ends
  bool pressed = false;        // the button is down on the anchor being shaped
  bool close_pending = false;  // the press landed on the first anchor
};

// A session of one corner anchor at `p`, pressed.
PenSession start_pen_session(VectorPoint p);

// Whether `p` lies within `reach` of the first anchor of a path of more than one anchor.
bool pen_reaches_first_anchor(const PenSession& s, VectorPoint p, float reach);

// A press in an open session: on the first anchor (within `reach`) the path closes on
// release; elsewhere a corner anchor goes at `placed` (the constrained point).
void pen_session_press(PenSession& s, VectorPoint p, VectorPoint placed, float reach);

// The pointer moved to `p`. While pressed, the anchor being shaped takes handles: none
// within `corner_reach`, only the out-handle with `cusp`, else mirrored ones.
void pen_session_drag(PenSession& s, VectorPoint p, float corner_reach, bool cusp);

enum class PenRelease : unsigned char { Shaped, Close };
PenRelease pen_session_release(PenSession& s);

// The sub-path the session has drawn.
SubPath pen_session_subpath(const PenSession& s, bool closed);

}  // namespace quoril
