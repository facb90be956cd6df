/*
 * Bends raw stroke points toward a line or circle, one point per call. The caller keeps the state
 * between calls: phase 0 starts it afresh, later phases reuse the constraint stored there, and
 * phase 2 ends it, so a stroke must open with phase 0 for its later points to snap. Rulers, guides
 * and grid lines all become one constraint value, which a single projection and blend then
 * applies. Perspective snapping runs on its own state and moves points fully onto its line, with
 * no magnetism.
 */
#include "tools/paint/stroke_snap.h"

#include <algorithm>
#include <cmath>

namespace quoril {
namespace {

// A non-finite zoom counts as 1, and the floor of 0.05 keeps the 6-pixel reach from growing past
// 120 canvas pixels or dividing by zero.
double zoom_floor(const SnapAids& aids) { return std::max(std::isfinite(aids.zoom) ? aids.zoom : 1.0, 0.05); }

std::optional<SnapLine> line_through(SnapPoint q, double dx, double dy, double min_length) {
  const double len = std::hypot(dx, dy);
  // The negated test also turns away a NaN length, which a plain less-than would let through.
  if (!(len >= min_length)) return std::nullopt;
  return SnapLine{q, {dx / len, dy / len}};
}

SnapPoint project(const SnapConstraint& c, SnapPoint p) {
  if (const auto* line = std::get_if<SnapLine>(&c)) {
    // The direction has unit length, so the dot product is already the signed distance along the
    // line and needs no division.
    const double t = (p.x - line->through.x) * line->direction.x + (p.y - line->through.y) * line->direction.y;
    return {line->through.x + line->direction.x * t, line->through.y + line->direction.y * t};
  }
  if (const auto* circle = std::get_if<SnapCircle>(&c)) {
    const double dx = p.x - circle->centre.x, dy = p.y - circle->centre.y, d = std::hypot(dx, dy);
    // A point on the centre has no direction to push along, so it goes to the circle's rightmost
    // point instead of dividing by zero.
    if (d < 1e-6) return {circle->centre.x + circle->radius, circle->centre.y};
    return {circle->centre.x + circle->radius * dx / d, circle->centre.y + circle->radius * dy / d};
  }
  return p;
}

SnapPoint blended(const SnapAids& aids, const SnapConstraint& c, SnapPoint p) {
  if (std::holds_alternative<std::monostate>(c)) return p;
  // At magnetism 0.5, a point at y = 10 with its projection at y = 20 comes out at y = 15. A
  // non-finite magnetism leaves the point raw.
  const double m = std::isfinite(aids.magnetism) ? std::clamp(aids.magnetism, 0.0, 1.0) : 0.0;
  const SnapPoint q = project(c, p);
  if (m >= 1.0) return q;
  if (m <= 0.0) return p;
  return {p.x + m * (q.x - p.x), p.y + m * (q.y - p.y)};
}

double round_to_grid(double v, double spacing) { return std::round(v / spacing) * spacing; }

}  // namespace

SnapConstraint ruler_constraint_at(const SnapAids& aids, SnapPoint p) {
  if (!aids.ruler_snapping) return {};
  if (aids.ruler) {
    const SnapRuler& r = *aids.ruler;
    std::optional<SnapLine> line;
    switch (r.kind) {
      case 1: line = line_through(r.a, r.b.x - r.a.x, r.b.y - r.a.y, 1e-6); break;
      // The parallel line passes through the queried point itself, so it only restrains a stroke
      // when kept from the start and applied to later points. The radial and concentric cases
      // depend on that point in the same way.
      case 2: line = line_through(p, r.b.x - r.a.x, r.b.y - r.a.y, 1e-6); break;
      case 3: line = line_through(r.a, p.x - r.a.x, p.y - r.a.y, 1e-6); break;
      case 4: {
        const double d = std::hypot(p.x - r.a.x, p.y - r.a.y);
        if (d >= 0.001) return SnapCircle{r.a, d};
        break;
      }
      default: break;
    }
    // A ruler too short to give a direction, or a point on the ruler's centre, falls through to
    // the guides.
    if (line) return *line;
  }
  const double reach = 6.0 / zoom_floor(aids);
  const SnapGuide* best = nullptr;
  double best_d = 0;
  for (const SnapGuide& g : aids.guides) {
    if (!g.visible) continue;
    const double d = std::abs((g.vertical ? p.x : p.y) - g.position);
    // The strict comparison keeps the earlier of two equally near guides.
    if (d <= reach && (!best || d < best_d)) best = &g, best_d = d;
  }
  if (!best) return {};
  if (best->vertical) return SnapLine{{best->position, p.y}, {0, 1}};
  return SnapLine{{p.x, best->position}, {1, 0}};
}

SnapPoint snap_stroke_point(StrokeSnapState& state, const SnapAids& aids, std::uint8_t phase, SnapPoint p) {
  const bool in_play = (aids.ruler_snapping && (aids.ruler || !aids.guides.empty())) || aids.grid_railing;
  if (!in_play) {
    // Forgetting the stroke here means that aids switched on again halfway do not catch it; its
    // points stay raw until the next phase 0.
    state = {};
    return p;
  }
  if (phase == 0) {
    state.active = true;
    // The start is stored raw, not blended, so later decisions measure from where the pointer
    // really was.
    state.start = p;
    const SnapConstraint c = ruler_constraint_at(aids, p);
    state.constraint.reset();
    if (!std::holds_alternative<std::monostate>(c)) state.constraint = c;
    return blended(aids, c, p);
  }
  if (!state.active) return p;
  SnapPoint out = p;
  if (!state.constraint) {
    // Asks again from the start point, not the current one, so an aid that became usable after the
    // press still gives the constraint it would have given there.
    const SnapConstraint at_start = ruler_constraint_at(aids, state.start);
    if (!std::holds_alternative<std::monostate>(at_start)) {
      state.constraint = at_start;
    } else if (aids.grid_railing && std::hypot(p.x - state.start.x, p.y - state.start.y) >= 6.0 / zoom_floor(aids)) {
      const double spacing = std::max(std::isfinite(aids.grid_spacing) ? aids.grid_spacing : 1.0, 1.0);
      // The larger movement picks the axis, and a tie goes horizontal. With spacing 10, a start at
      // (13, 27) and a point at (33, 25), the rail is y = 30, and full magnetism returns (33, 30).
      if (std::abs(p.x - state.start.x) >= std::abs(p.y - state.start.y))
        state.constraint = SnapLine{{state.start.x, round_to_grid(state.start.y, spacing)}, {1, 0}};
      else
        state.constraint = SnapLine{{round_to_grid(state.start.x, spacing), state.start.y}, {0, 1}};
    }
  }
  if (state.constraint) out = blended(aids, *state.constraint, p);
  // Cleared only after the last point has been projected, since that point still needs the
  // constraint.
  if (phase == 2) state = {};
  return out;
}

SnapPoint snap_point_to_perspective(PerspectiveSnapState& state, std::span<const SnapPoint> vanishing_points, bool on,
                                    double zoom, std::uint8_t phase, SnapPoint p) {
  if (vanishing_points.empty() || !on) {
    state.state = 2;
    return p;
  }
  if (phase == 0) {
    state = {0, p, {}};
    return p;
  }
  const auto along = [&state](SnapPoint q) {
    const double t = (q.x - state.start.x) * state.direction.x + (q.y - state.start.y) * state.direction.y;
    return SnapPoint{state.start.x + state.direction.x * t, state.start.y + state.direction.y * t};
  };
  SnapPoint out = p;
  if (state.state == 1) {
    out = along(p);
  } else if (state.state == 0) {
    out = state.start;
    const double dx = p.x - state.start.x, dy = p.y - state.start.y, d = std::hypot(dx, dy);
    const double reach = 6.0 / std::max(std::isfinite(zoom) ? zoom : 1.0, 0.05);
    if (d >= reach) {
      double best = -1;
      for (const SnapPoint& v : vanishing_points) {
        const double vx = v.x - state.start.x, vy = v.y - state.start.y, vd = std::hypot(vx, vy);
        // A vanishing point on top of the start gives no direction to follow, so it is passed
        // over.
        if (!(vd >= 0.001)) continue;
        // The absolute cosine makes moving away from a vanishing point count as much as moving
        // toward it. From (0, 0) to (10, 1), a point at (100, 0) scores about 0.995 and one at (0,
        // 100) about 0.1, so the stroke follows the x axis and returns (10, 0).
        const double score = std::abs((dx / d) * (vx / vd) + (dy / d) * (vy / vd));
        if (score > best) {
          best = score;
          state.direction = {vx / vd, vy / vd};
        }
      }
      // With no usable vanishing point the state stays undecided, and the next point tries again.
      if (best >= 0) {
        state.state = 1;
        out = along(p);
      }
    }
  }
  if (phase == 2) state.state = 2;
  return out;
}

}  // namespace quoril
