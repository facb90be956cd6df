// The angle handles of live ellipses and arcs on the canvas: where they sit, the angle a
// dragged handle reads, and the shape the drag leaves. A live ellipse has one handle (its
// end, at angle 0) and turns into an arc slice once dragged; an arc has its start and end.
#pragma once

#include <optional>
#include <vector>

#include "vector/geometry/live_shapes.h"
#include "vector/vector_node.h"

namespace quoril {

// The handles sit inside the outline (at 0.82 of the radii) so that they never cover the
// anchors on it.
inline constexpr float kArcHandleInset = 0.82f;

struct ArcHandleSpot {
  ArcHandleKind kind = ArcHandleKind::End;
  VectorPoint point{};  // under `world`
};
// The object's handles in order (start before end) under its world transform; none for an
// object that is neither a live ellipse nor a live arc.
std::vector<ArcHandleSpot> arc_handle_spots(const VectorObject& object, const VectorTransform& world);

// The handle within `reach` of `p`: the first in order, replaced only by a strictly nearer one.
std::optional<ArcHandleKind> arc_handle_at(const VectorObject& object, const VectorTransform& world, VectorPoint p,
                                           float reach);

// The angle in degrees (0..360, clockwise on screen from +x) that pointer `p` gives on the
// object's ellipse; with `snap45` the nearest multiple of 45.
float arc_handle_angle(const VectorObject& object, const VectorTransform& world, VectorPoint p, bool snap45);

// The object after its `kind` handle went to `angle`: an ellipse becomes a slice from 0 (or
// stays an ellipse within 2 degrees of 0); an arc end closer than 2 degrees to the other
// end meets it; a sweep under 0.5 or above 359.5 degrees is a whole ellipse again. False
// when the object has no such handle or nothing changed.
bool drag_arc_handle_to(VectorObject& object, ArcHandleKind kind, float angle);

}  // namespace quoril
