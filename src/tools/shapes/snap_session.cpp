/*
 * Holds a recognised or drawn shape while it is adjusted, and watches a stroke for the pause that
 * asks for recognition. arm_hold, track_hold_point and held_stroke_shape work on one HoldRecorder
 * in that order, and the last hands the points to fit_shape. make_snap_session then wraps a shape
 * in a SnapShapeSession, where a press picks the kind of drag, moves apply it and a release ends
 * it. Outlines, handles, boxes and extents are derived from the shape on each call, so the shape
 * in the session is the single source for them.
 */
#include "tools/shapes/snap_session.h"
#include "common/numeric.h"
#include "common/overloaded.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quoril {

namespace {

constexpr float kStep15 = kPi / 12.0f;
// Points in a full turn, one every 3.75 degrees. Arcs take their share of it.
constexpr int kEllipseSegments = 96;

ShapePoint add(ShapePoint a, ShapePoint b) { return {a.x + b.x, a.y + b.y}; }
ShapePoint sub(ShapePoint a, ShapePoint b) { return {a.x - b.x, a.y - b.y}; }
ShapePoint scale(ShapePoint a, float k) { return {a.x * k, a.y * k}; }
ShapePoint turn(ShapePoint p, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {p.x * c - p.y * s, p.x * s + p.y * c};
}
ShapePoint turn_about(ShapePoint p, ShapePoint pivot, float angle) { return add(pivot, turn(sub(p, pivot), angle)); }
float length(ShapePoint p) { return std::hypot(p.x, p.y); }
float round_to_15(float angle) { return std::round(angle / kStep15) * kStep15; }

// The first point is not repeated at the end; the closed flag of the outline stands for the
// joining edge.
std::vector<ShapePoint> ellipse_points(ShapePoint c, float rx, float ry, float angle) {
  std::vector<ShapePoint> out;
  out.reserve(kEllipseSegments);
  const ShapePoint u{std::cos(angle), std::sin(angle)}, v{-u.y, u.x};
  for (int i = 0; i < kEllipseSegments; ++i) {
    const float t = 2.0f * kPi * float(i) / float(kEllipseSegments);
    out.push_back(add(c, add(scale(u, rx * std::cos(t)), scale(v, ry * std::sin(t)))));
  }
  return out;
}

// Samples the circle through the three points, from start to end by way of the middle one.
std::vector<ShapePoint> arc_points(const snap::Arc& a) {
  const ShapePoint p0 = a.start, p1 = a.middle, p2 = a.end;
  const double d = 2.0 * (double(p0.x) * (p1.y - p2.y) + double(p1.x) * (p2.y - p0.y) + double(p2.x) * (p0.y - p1.y));
  // Points nearly on one line have no usable circle, so they are joined directly. The negated test
  // also catches NaN.
  if (!(std::abs(d) >= 1e-4)) return {p0, p1, p2};
  const double s0 = double(p0.x) * p0.x + double(p0.y) * p0.y, s1 = double(p1.x) * p1.x + double(p1.y) * p1.y,
               s2 = double(p2.x) * p2.x + double(p2.y) * p2.y;
  const double cx = (s0 * (p1.y - p2.y) + s1 * (p2.y - p0.y) + s2 * (p0.y - p1.y)) / d;
  const double cy = (s0 * (p2.x - p1.x) + s1 * (p0.x - p2.x) + s2 * (p1.x - p0.x)) / d;
  const double r = std::hypot(p0.x - cx, p0.y - cy);
  const auto angle = [&](ShapePoint p) { return std::atan2(p.y - cy, p.x - cx); };
  const auto wrap = [](double x) {
    x = std::fmod(x, 2.0 * std::numbers::pi);
    return x < 0 ? x + 2.0 * std::numbers::pi : x;
  };
  // mid and end are angles from the start, both in 0 to one full turn. If the middle comes after
  // the end, the arc must run the other way: with the middle at 270 degrees and the end at 180,
  // the sweep is 180 - 360 = -180, which does pass the middle.
  const double a0 = angle(p0), mid = wrap(angle(p1) - a0), end = wrap(angle(p2) - a0);
  const double sweep = mid <= end ? end : end - 2.0 * std::numbers::pi;
  const int segments =
      std::clamp(int(std::ceil(std::abs(sweep) / (2.0 * std::numbers::pi) * kEllipseSegments)), 8, kEllipseSegments);
  std::vector<ShapePoint> out;
  // Runs to segments inclusive, so both ends of the arc are in the result.
  for (int k = 0; k <= segments; ++k) {
    const double t = a0 + sweep * k / segments;
    out.push_back({float(cx + r * std::cos(t)), float(cy + r * std::sin(t))});
  }
  return out;
}

// Four points are a cubic that passes through all of them; with another number they are returned
// as a plain polyline.
std::vector<ShapePoint> curve_points(const snap::Curve& c) {
  if (c.points.size() != 4) return c.points;
  const ShapePoint p0 = c.points[0], p1 = c.points[1], p2 = c.points[2], p3 = c.points[3];
  // The Bezier whose points at one and two thirds are p1 and p2.
  const ShapePoint c1 = scale(add(add(scale(p0, -5), scale(p1, 18)), add(scale(p2, -9), scale(p3, 2))), 1.0f / 6);
  // The weights solve the cubic for its inner control points. For positions 0, 1, 2, 3 on a line
  // they give 1 and 2, so evenly spaced points stay straight.
  const ShapePoint c2 = scale(add(add(scale(p0, 2), scale(p1, -9)), add(scale(p2, 18), scale(p3, -5))), 1.0f / 6);
  // The control polygon is at least as long as the curve, so this length sets a segment count of
  // about one per 3 pixels: 300 gives 100. A length that is not finite has no such count and falls
  // back to the straight line.
  const float len = length(sub(c1, p0)) + length(sub(c2, c1)) + length(sub(p3, c2));
  if (!std::isfinite(len)) return {p0, p3};
  const int segments = std::clamp(int(std::ceil(len / 3.0f)), 16, 192);
  std::vector<ShapePoint> out;
  for (int k = 0; k <= segments; ++k) {
    const float t = float(k) / float(segments), m = 1 - t;
    out.push_back(add(add(scale(p0, m * m * m), scale(c1, 3 * m * m * t)), add(scale(c2, 3 * m * t * t), scale(p3, t * t * t))));
  }
  return out;
}

// Corners in a fixed order round the box, whichever way a and b lie. Index i and (i + 2) % 4 are
// opposite corners, which snap_session_press relies on.
std::array<ShapePoint, 4> box_corners(ShapePoint a, ShapePoint b) {
  const float x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
  return {ShapePoint{x0, y0}, ShapePoint{x1, y0}, ShapePoint{x1, y1}, ShapePoint{x0, y1}};
}

snap::Ellipse ellipse_in_box(ShapePoint a, ShapePoint b) {
  return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, std::abs(b.x - a.x) * 0.5f, std::abs(b.y - a.y) * 0.5f};
}

// Keeps the corner order of box_corners, in the ellipse's own frame, so opposite corners are again
// two apart.
std::array<ShapePoint, 4> rotated_corners(const snap::RotatedEllipse& e) {
  const ShapePoint c{e.cx, e.cy}, u = scale({std::cos(e.angle), std::sin(e.angle)}, e.rx),
                   v = scale({-std::sin(e.angle), std::cos(e.angle)}, e.ry);
  return {sub(sub(c, u), v), sub(add(c, u), v), add(add(c, u), v), add(sub(c, u), v)};
}

}  // namespace

// Turns p about the anchor to the nearest multiple of 15 degrees and keeps its distance. From (0,
// 0), the point (10, 3) lies at 16.7 degrees and moves to about (10.08, 2.70).
ShapePoint snap_to_15_degrees(ShapePoint anchor, ShapePoint p) {
  const ShapePoint d = sub(p, anchor);
  const float r = length(d);
  // So close to the anchor the direction means nothing, so p is left alone.
  if (!(r >= 0.001f)) return p;
  const float a = round_to_15(std::atan2(d.y, d.x));
  return {anchor.x + r * std::cos(a), anchor.y + r * std::sin(a)};
}

// The flag is true where the last point joins back to the first, and false for lines, arcs and
// curves.
SnapOutline snap_shape_outline(const SnapShape& shape) {
  return std::visit(
      Overloaded{
          [](const snap::Line& l) { return SnapOutline{{l.a, l.b}, false}; },
          [](const snap::Ellipse& e) { return SnapOutline{ellipse_points({e.cx, e.cy}, e.rx, e.ry, 0), true}; },
          [](const snap::Rectangle& r) {
            const auto c = box_corners(r.min, r.max);
            return SnapOutline{{c.begin(), c.end()}, true};
          },
          [](const snap::Polygon& p) { return SnapOutline{p.vertices, true}; },
          [](const snap::RotatedEllipse& e) { return SnapOutline{ellipse_points({e.cx, e.cy}, e.rx, e.ry, e.angle), true}; },
          [](const snap::Arc& a) { return SnapOutline{arc_points(a), false}; },
          [](const snap::Curve& c) { return SnapOutline{curve_points(c), false}; },
      },
      shape);
}

// The order is part of the contract: a press stores an index into this list, and a move uses it to
// find the end, vertex or point to change.
std::vector<ShapePoint> snap_shape_control_points(const SnapShape& shape) {
  return std::visit(Overloaded{
                        [](const snap::Line& l) { return std::vector<ShapePoint>{l.a, l.b}; },
                        [](const snap::Ellipse& e) {
                          const auto c = box_corners({e.cx - e.rx, e.cy - e.ry}, {e.cx + e.rx, e.cy + e.ry});
                          return std::vector<ShapePoint>(c.begin(), c.end());
                        },
                        [](const snap::Rectangle& r) {
                          const auto c = box_corners(r.min, r.max);
                          return std::vector<ShapePoint>(c.begin(), c.end());
                        },
                        [](const snap::Polygon& p) { return p.vertices; },
                        [](const snap::RotatedEllipse& e) {
                          const auto c = rotated_corners(e);
                          return std::vector<ShapePoint>(c.begin(), c.end());
                        },
                        [](const snap::Arc& a) { return std::vector<ShapePoint>{a.start, a.middle, a.end}; },
                        [](const snap::Curve& c) { return c.points; },
                    },
                    shape);
}

// Lines snap to 15 degrees about a, ellipses become circles of the mean radius, and rectangles
// become squares of the shorter side with min held: 40 by 30 becomes 30 by 30. Polygons, arcs and
// curves come back unchanged.
SnapShape constrain_snap_shape(SnapShape shape) {
  if (auto* l = std::get_if<snap::Line>(&shape)) {
    l->b = snap_to_15_degrees(l->a, l->b);
  } else if (auto* e = std::get_if<snap::Ellipse>(&shape)) {
    e->rx = e->ry = (e->rx + e->ry) * 0.5f;
  } else if (auto* r = std::get_if<snap::Rectangle>(&shape)) {
    const float side = std::min(r->max.x - r->min.x, r->max.y - r->min.y);
    r->max = {r->min.x + side, r->min.y + side};
  } else if (auto* re = std::get_if<snap::RotatedEllipse>(&shape)) {
    re->rx = re->ry = (re->rx + re->ry) * 0.5f;
  }
  return shape;
}

// The box around the stroked outline, tilted by box_rotation. The points are turned back by that
// angle, boxed upright, and the corners turned forward again; both turns are about the origin, so
// no pivot is needed.
std::optional<std::array<ShapePoint, 4>> snap_shape_box(const SnapShape& shape, float width, float box_rotation) {
  const SnapOutline outline = snap_shape_outline(shape);
  if (outline.points.empty()) return std::nullopt;
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const ShapePoint& p : outline.points) {
    const ShapePoint q = turn(p, -box_rotation);
    x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
  }
  // The stroke is centred on the outline, so half its width lies outside.
  const float g = std::max(width, 0.0f) * 0.5f;
  if (!std::isfinite(x0 + y0 + x1 + y1 + g)) return std::nullopt;
  const auto c = box_corners({x0 - g, y0 - g}, {x1 + g, y1 + g});
  return std::array<ShapePoint, 4>{turn(c[0], box_rotation), turn(c[1], box_rotation), turn(c[2], box_rotation),
                                   turn(c[3], box_rotation)};
}

// Whole-pixel bounds as left, top, right, bottom. Arcs and curves are measured on their sampled
// outline because they can bulge past their control points.
std::array<std::uint32_t, 4> snap_shape_extent(const SnapShape& shape, float width) {
  std::vector<ShapePoint> pts = std::visit(
      Overloaded{
          [](const snap::Line& l) { return std::vector<ShapePoint>{l.a, l.b}; },
          [](const snap::Ellipse& e) {
            return std::vector<ShapePoint>{{e.cx - e.rx, e.cy - e.ry}, {e.cx + e.rx, e.cy + e.ry}};
          },
          [](const snap::Rectangle& r) { return std::vector<ShapePoint>{r.min, r.max}; },
          [&](const snap::Polygon&) { return snap_shape_control_points(shape); },
          [&](const snap::RotatedEllipse&) { return snap_shape_control_points(shape); },
          [&](const snap::Arc&) { return snap_shape_outline(shape).points; },
          [&](const snap::Curve&) { return snap_shape_outline(shape).points; },
      },
      shape);
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const ShapePoint& p : pts)
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  // Grows by the full width and two more pixels, which leaves a margin beyond the half width the
  // stroke needs.
  const float grow = width + 2;
  // Low sides round down and high sides round up, so the bounds never cut into the shape; negative
  // values become 0. With a width of 3, a left edge at 10.4 gives 5.4 and then 5.
  const auto whole = [](float v, bool up) {
    if (!std::isfinite(v) || v <= 0) return std::uint32_t{0};
    return static_cast<std::uint32_t>(std::min(up ? std::ceil(v) : std::floor(v), 4294967295.0f));
  };
  if (pts.empty()) return {0, 0, 0, 0};
  return {whole(x0 - grow, false), whole(y0 - grow, false), whole(x1 + grow, true), whole(y1 + grow, true)};
}

SnapShapeSession make_snap_session(SnapShape shape, SnapTarget target, float width) {
  SnapShapeSession s;
  s.shape = std::move(shape);
  s.target = target;
  // A width that is not finite becomes 1, as does anything below 1.
  s.width = std::max(std::isfinite(width) ? width : 1.0f, 1.0f);
  return s;
}

std::optional<SnapShape> line_tool_shape(bool curve, ShapePoint s, ShapePoint e, bool shift) {
  // A drag shorter than 3 makes no shape. Written as a negation so that NaN ends here too.
  if (!(length(sub(e, s)) >= 3.0f)) return std::nullopt;
  if (!curve) return SnapShape{snap::Line{s, shift ? snap_to_15_degrees(s, e) : e}};
  const ShapePoint d = sub(e, s);
  // A new curve starts straight, with its inner points at one and two thirds, where curve_points
  // expects them. Shift has no effect on it.
  return SnapShape{snap::Curve{{s, add(s, scale(d, 1.0f / 3)), add(s, scale(d, 2.0f / 3)), e}}};
}

std::optional<ShapePoint> snap_rotate_handle(const SnapShapeSession& s, const SnapToView& to_view) {
  const auto box = snap_shape_box(s.shape, s.width, s.box_rotation);
  if (!box) return std::nullopt;
  std::array<ShapePoint, 4> v;
  // From here on everything is in view coordinates, so the handle keeps its distance of 28 from
  // the box at any zoom.
  for (int i = 0; i < 4; ++i) v[i] = to_view((*box)[i]);
  const ShapePoint mid = scale(add(v[0], v[1]), 0.5f);
  const ShapePoint centre = scale(add(add(v[0], v[1]), add(v[2], v[3])), 0.25f);
  const ShapePoint edge = sub(v[1], v[0]);
  const float len = length(edge);
  // A box edge that shrinks to a point has no normal, so one towards negative y is used.
  ShapePoint normal = len > 0 ? ShapePoint{-edge.y / len, edge.x / len} : ShapePoint{0, -1};
  const ShapePoint to_centre = sub(centre, mid);
  // The normal must point away from the centre. Which side that is depends on the view, as a
  // mirrored one swaps them.
  if (normal.x * to_centre.x + normal.y * to_centre.y > 0) normal = scale(normal, -1);
  return add(mid, scale(normal, 28.0f));
}

SnapPress snap_session_press(SnapShapeSession& s, ShapePoint press_view, ShapePoint press_canvas,
                             const SnapToView& to_view, float hit_radius) {
  const auto within = [&](ShapePoint p) { return length(sub(p, press_view)); };
  // The rotate handle is tested first, so it wins where it overlaps a control point. Hits are
  // measured in view coordinates, while the drag itself works in canvas coordinates.
  if (const auto knob = snap_rotate_handle(s, to_view); knob && within(*knob) <= hit_radius) {
    const auto box = snap_shape_box(s.shape, s.width, s.box_rotation);
    // The handle exists only if this same box does, so the box can be read without another check.
    const ShapePoint pivot = scale(add(add((*box)[0], (*box)[1]), add((*box)[2], (*box)[3])), 0.25f);
    // Keeps a copy of the shape and tilt at the press. Each move rotates that copy, so rounding
    // errors do not build up.
    s.drag = snapdrag::Rotate{s.shape, pivot, std::atan2(press_canvas.y - pivot.y, press_canvas.x - pivot.x),
                              s.box_rotation};
    return SnapPress::Rotate;
  }
  const std::vector<ShapePoint> handles = snap_shape_control_points(s.shape);
  std::optional<std::size_t> best;
  float best_distance = 0;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const float d = within(to_view(handles[i]));
    // The nearest handle within reach wins, and the first one on a tie.
    if (d <= hit_radius && (!best || d < best_distance)) best = i, best_distance = d;
  }
  // A miss leaves the session as it was.
  if (!best) return SnapPress::Outside;
  const std::size_t i = *best;
  if (std::holds_alternative<snap::Line>(s.shape)) {
    s.drag = snapdrag::LineEnd{int(i)};
  } else if (std::holds_alternative<snap::Ellipse>(s.shape) || std::holds_alternative<snap::Rectangle>(s.shape)) {
    // The opposite corner stays put during the drag: pressing corner 1 fixes corner 3.
    s.drag = snapdrag::BoxCorner{handles[(i + 2) % 4]};
  } else if (const auto* e = std::get_if<snap::RotatedEllipse>(&s.shape)) {
    s.drag = snapdrag::RotatedCorner{handles[(i + 2) % 4], e->angle};
  } else {
    s.drag = snapdrag::Point{i};
  }
  return SnapPress::Handle;
}

// Applies the current drag to the shape for the pointer at p in canvas coordinates. The kind of
// drag must still match the kind of shape chosen at the press, because std::get throws on a
// mismatch.
void snap_session_move(SnapShapeSession& s, ShapePoint p, bool shift) {
  std::visit(
      Overloaded{
          [](const snapdrag::Idle&) {},
          [&](const snapdrag::LineEnd& d) {
            auto& l = std::get<snap::Line>(s.shape);
            ShapePoint& end = d.end == 0 ? l.a : l.b;
            end = shift ? snap_to_15_degrees(d.end == 0 ? l.b : l.a, p) : p;
          },
          [&](const snapdrag::BoxCorner& d) {
            ShapePoint q = p;
            if (shift) {
              // Shift makes a square from the longer side, on the pointer's side of the fixed
              // corner: fixed at (10, 10) with the pointer at (40, -10) gives side 30 and the
              // corner (40, -20).
              const float side = std::max(std::abs(p.x - d.fixed.x), std::abs(p.y - d.fixed.y));
              q = {d.fixed.x + (p.x >= d.fixed.x ? side : -side), d.fixed.y + (p.y >= d.fixed.y ? side : -side)};
            }
            if (std::holds_alternative<snap::Ellipse>(s.shape)) {
              s.shape = ellipse_in_box(d.fixed, q);
            } else {
              // Sorting the corners keeps min below max when the pointer crosses the fixed corner.
              const auto c = box_corners(d.fixed, q);
              s.shape = snap::Rectangle{c[0], c[2]};
            }
          },
          [&](const snapdrag::RotatedCorner& d) {
            // The vector from the fixed corner, turned into the ellipse's frame, where its two
            // parts are the full width and height.
            ShapePoint local = turn(sub(p, d.fixed), -d.angle);
            if (shift) {
              const float m = std::max(std::abs(local.x), std::abs(local.y));
              local = {std::copysign(m, local.x), std::copysign(m, local.y)};
            }
            auto& e = std::get<snap::RotatedEllipse>(s.shape);
            // Radii stay at 1 or more, so the ellipse cannot collapse when the pointer meets the
            // fixed corner.
            e.rx = std::max(std::abs(local.x) * 0.5f, 1.0f);
            e.ry = std::max(std::abs(local.y) * 0.5f, 1.0f);
            const ShapePoint c = add(d.fixed, scale(turn(local, d.angle), 0.5f));
            e.cx = c.x, e.cy = c.y, e.angle = d.angle;
          },
          [&](const snapdrag::Point& d) {
            std::vector<ShapePoint>* pts = nullptr;
            if (auto* poly = std::get_if<snap::Polygon>(&s.shape)) pts = &poly->vertices;
            if (auto* curve = std::get_if<snap::Curve>(&s.shape)) {
              pts = &curve->points;
              // Only the two ends of a curve snap, each about the other: 3 - index turns 0 into 3
              // and 3 into 0. Inner points follow the pointer even with shift.
              if (shift && pts->size() == 4 && (d.index == 0 || d.index == 3)) {
                (*pts)[d.index] = snap_to_15_degrees((*pts)[3 - d.index], p);
                return;
              }
            }
            if (auto* arc = std::get_if<snap::Arc>(&s.shape)) {
              ShapePoint* at[3] = {&arc->start, &arc->middle, &arc->end};
              if (d.index < 3) *at[d.index] = p;
              return;
            }
            if (pts && d.index < pts->size()) (*pts)[d.index] = p;
          },
          [&](const snapdrag::Rotate& d) {
            // Not wrapped, as a jump of a full turn gives the same rotation.
            float delta = std::atan2(p.y - d.pivot.y, p.x - d.pivot.x) - d.start_angle;
            if (shift) delta = round_to_15(delta);
            const auto about = [&](ShapePoint q) { return turn_about(q, d.pivot, delta); };
            s.shape = std::visit(
                Overloaded{
                    [&](const snap::Line& l) -> SnapShape { return snap::Line{about(l.a), about(l.b)}; },
                    [&](const snap::Ellipse& e) -> SnapShape {
                      const ShapePoint c = about({e.cx, e.cy});
                      // An upright ellipse cannot hold an angle, so it changes kind once rotated,
                      // as a rectangle becomes a polygon below. Later presses then see the new
                      // kind and its handles.
                      return snap::RotatedEllipse{c.x, c.y, e.rx, e.ry, delta};
                    },
                    [&](const snap::Rectangle& r) -> SnapShape {
                      snap::Polygon poly;
                      for (const ShapePoint& c : box_corners(r.min, r.max)) poly.vertices.push_back(about(c));
                      return poly;
                    },
                    [&](const snap::Polygon& poly) -> SnapShape {
                      snap::Polygon out;
                      for (const ShapePoint& v : poly.vertices) out.vertices.push_back(about(v));
                      return out;
                    },
                    [&](const snap::RotatedEllipse& e) -> SnapShape {
                      const ShapePoint c = about({e.cx, e.cy});
                      return snap::RotatedEllipse{c.x, c.y, e.rx, e.ry, e.angle + delta};
                    },
                    [&](const snap::Arc& a) -> SnapShape { return snap::Arc{about(a.start), about(a.middle), about(a.end)}; },
                    [&](const snap::Curve& c) -> SnapShape {
                      snap::Curve out;
                      for (const ShapePoint& q : c.points) out.points.push_back(about(q));
                      return out;
                    },
                },
                d.start);
            s.box_rotation = d.start_box_rotation + delta;
          },
      },
      s.drag);
  // Set on each move of an active drag, even if the shape came out the same.
  if (!std::holds_alternative<snapdrag::Idle>(s.drag)) s.needs_render = true;
}

void snap_session_release(SnapShapeSession& s) { s.drag = snapdrag::Idle{}; }

// Starts a new recording. A set anchor_time means the hold is armed; the other two functions do
// nothing without it.
void arm_hold(HoldRecorder& h, ShapePoint press, HoldRecorder::Clock::time_point now) {
  h.points.assign(1, press);
  h.pressure_sum = 0;
  h.pressure_count = 0;
  h.anchor = press;
  h.anchor_time = now;
}

void track_hold_point(HoldRecorder& h, ShapePoint p, float pressure, float view_scale,
                      HoldRecorder::Clock::time_point now) {
  if (!h.anchor_time) return;
  // A scale that is zero, negative or not finite counts as 1.
  const float s = std::isfinite(view_scale) && view_scale > 0 ? view_scale : 1.0f;
  // Points within 2 of the last stored one are skipped, so a pointer at rest does not fill the
  // list.
  if (h.points.empty() || length(sub(p, h.points.back())) > 2.0f) {
    if (h.points.size() >= kHoldMaxPoints) {
      h.anchor_time.reset();  // too long a stroke to be one shape
      return;
    }
    h.points.push_back(p);
    // A pressure that is not finite is left out of both sum and count, but its point is kept.
    if (std::isfinite(pressure)) h.pressure_sum += pressure, ++h.pressure_count;
  }
  // Moving more than 6 view pixels restarts the wait, so at scale 2 that is 3 canvas pixels.
  // Smaller tremors still count as holding still.
  if (length(sub(p, h.anchor)) > 6.0f / std::max(s, 0.01f)) {
    h.anchor = p;
    h.anchor_time = now;
  }
}

// Gives a shape once the pointer has rested for kHoldStill. On success the recorder is left as it
// is, so asking again finds the same shape.
std::optional<SnapShape> held_stroke_shape(HoldRecorder& h, float view_scale, HoldRecorder::Clock::time_point now) {
  if (!h.anchor_time || now < *h.anchor_time || now - *h.anchor_time < kHoldStill) return std::nullopt;
  const float s = std::isfinite(view_scale) && view_scale > 0 ? view_scale : 1.0f;
  std::optional<SnapShape> shape;
  if (!h.points.empty()) {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const ShapePoint& p : h.points)
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    // Strokes whose bounding box has a diagonal below 48 view pixels are not tried: at scale 2 the
    // stroke must span at least 24 canvas pixels.
    if (std::hypot(x1 - x0, y1 - y0) * s >= 48.0f) shape = fit_shape(h.points);
  }
  if (!shape) h.anchor_time = now;  // still held: look again after another wait
  return shape;
}

}  // namespace quoril
