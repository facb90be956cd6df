/*
 * Places the angle handles of a live ellipse or arc, finds the one under the pointer and rebuilds
 * the shape as it is dragged. Angles are degrees in the object's own space, measured with the
 * radii divided out, so placing a handle and reading its angle back agree on stretched shapes.
 * Dragging turns an ellipse into an arc, and closing the sweep turns it back.
 */
#include "tools/vector/arc_handles.h"

#include <cmath>

#include <algorithm>

#include "vector/width_profiles.h"

namespace quoril {

namespace {

// fmod keeps the sign of its input, so -30 stays -30 and then becomes 330.
float wrap_degrees(float a) {
  a = std::fmod(a, 360.0f);
  return a < 0 ? a + 360.0f : a;
}

// The sweep is measured forwards through zero: 350 to 10 is 20 and passes, 350 to 351 is 1 and
// fails.
bool within_sweep_limits(float from, float to) {
  const float d = wrap_degrees(to - from);
  return d >= 2.0f && d <= 358.0f;
}

// The subpaths are built from the live data, so both are replaced together.
void set_live_geometry(VectorObject& object, LiveData live, VectorPoint centre) {
  object.live = std::move(live);
  object.subpaths = live_shape_subpaths(object.live, {centre[0] - 1, centre[1] - 1}, {centre[0] + 1, centre[1] + 1});
}

}  // namespace

std::vector<ArcHandleSpot> arc_handle_spots(const VectorObject& object, const VectorTransform& world) {
  std::vector<ArcHandleSpot> out;
  const auto h = arc_angle_handles(object);
  if (!h) return out;
  for (const auto& [kind, degrees] : h->handles) {
    const float a = degrees * 0.017453292f;
    const VectorPoint local{h->centre[0] + kArcHandleInset * h->radii[0] * std::cos(a),
                            h->centre[1] + kArcHandleInset * h->radii[1] * std::sin(a)};
    out.push_back({kind, apply_transform(world, local)});
  }
  return out;
}

std::optional<ArcHandleKind> arc_handle_at(const VectorObject& object, const VectorTransform& world, VectorPoint p,
                                           float reach) {
  std::optional<ArcHandleKind> best;
  float best_d = 0;
  for (const ArcHandleSpot& s : arc_handle_spots(object, world)) {
    const float d = std::hypot(s.point[0] - p[0], s.point[1] - p[1]);
    // The nearest handle wins and a tie keeps the earlier one. The negated test also drops a NaN
    // distance.
    if (!(d <= reach) || (best && !(d < best_d))) continue;
    best = s.kind;
    best_d = d;
  }
  return best;
}

float arc_handle_angle(const VectorObject& object, const VectorTransform& world, VectorPoint p, bool snap45) {
  const auto h = arc_angle_handles(object);
  if (!h) return 0.0f;
  // A singular transform leaves the pointer where it is rather than throwing it to infinity.
  const VectorPoint local = apply_transform(invert_affine_2d(world).value_or(kIdentityTransform), p);
  // Dividing by the radii makes the ellipse a circle: with radii 100 and 50, an offset of (100,50)
  // reads as 45 degrees.
  const float nx = (local[0] - h->centre[0]) / std::max(h->radii[0], 0.001f);
  const float ny = (local[1] - h->centre[1]) / std::max(h->radii[1], 0.001f);
  // At the centre there is no direction to read, so the angle is 0.
  if (!(std::fabs(nx) >= 1e-6f) && !(std::fabs(ny) >= 1e-6f)) return 0.0f;
  float a = wrap_degrees(std::atan2(ny, nx) * 57.29578f);
  // Wraps again because rounding can reach a full turn: 350 rounds to 360, which becomes 0.
  if (snap45) a = wrap_degrees(std::round(a / 45.0f) * 45.0f);
  return a;
}

bool drag_arc_handle_to(VectorObject& object, ArcHandleKind kind, float angle) {
  const auto h = arc_angle_handles(object);
  if (!h || !std::isfinite(angle)) return false;
  LiveArc arc;
  if (std::holds_alternative<LiveEllipse>(*object.live)) {
    if (kind != ArcHandleKind::End) return false;
    arc = LiveArc{h->centre[0], h->centre[1], h->radii[0], h->radii[1], 0.0f, 0.0f, 2};
    // An end too near the start falls onto it, giving a sweep of 0 that counts as whole below.
    arc.end = within_sweep_limits(0.0f, angle) ? angle : 0.0f;
  } else {
    arc = std::get<LiveArc>(*object.live);
    if (kind == ArcHandleKind::End) arc.end = within_sweep_limits(arc.start, angle) ? angle : arc.start;
    else arc.start = within_sweep_limits(arc.end, angle) ? angle : arc.end;
  }
  const float sweep = wrap_degrees(arc.end - arc.start);
  const VectorPoint centre{arc.cx, arc.cy};
  const bool whole = sweep < 0.5f || sweep > 359.5f;
  // An ellipse that would stay whole, or an arc equal to the present one, is left as it is and
  // reported as no change.
  if (whole && std::holds_alternative<LiveEllipse>(*object.live)) return false;
  if (!whole && std::holds_alternative<LiveArc>(*object.live) && std::get<LiveArc>(*object.live) == arc) return false;
  if (whole) set_live_geometry(object, LiveEllipse{arc.rx, arc.ry}, centre);
  else set_live_geometry(object, arc, centre);
  return true;
}

}  // namespace quoril
