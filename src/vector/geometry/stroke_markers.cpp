/*
 * Builds stroke end markers as small sub-paths placed around a tip. For each open sub-path the end
 * points and nearby handles are mapped to canvas coordinates first, and the outward direction at
 * each end is worked out from the mapped points. Marker sizes are multiples of the stroke width,
 * which the transform does not scale.
 */
#include "vector/geometry/stroke_markers.h"

#include <cmath>
#include <initializer_list>

namespace quoril {

namespace {

struct Vec {
  double x, y;
};

constexpr double kFarCoordinate = 1.0e7;

bool drawable(Vec p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < kFarCoordinate && std::fabs(p.y) < kFarCoordinate; }

VectorPoint point(Vec p) { return {float(p.x), float(p.y)}; }

SubPath polyline(std::initializer_list<Vec> pts, bool closed) {
  SubPath sp;
  sp.closed = closed;
  // Both handles sit on the anchor, which makes the sides straight.
  for (Vec p : pts) sp.anchors.push_back({point(p), point(p), point(p)});
  return sp;
}

// A circle as four quarter arcs (the usual 0.5523 handle length).
SubPath circle(Vec c, double r) {
  constexpr double k = 0.5522847498;
  SubPath sp;
  sp.closed = true;
  const Vec dirs[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (int i = 0; i < 4; ++i) {
    const Vec d = dirs[i], n{-d.y, d.x};  // n: the way the circle turns on from here
    const Vec p{c.x + r * d.x, c.y + r * d.y};
    // The handles lie along the tangent n at k times the radius: for radius 1 around the origin,
    // the first anchor (1, 0) gets handles at about (1, -0.5523) and (1, 0.5523).
    sp.anchors.push_back({point(p), point({p.x - k * r * n.x, p.y - k * r * n.y}), point({p.x + k * r * n.x, p.y + k * r * n.y}),
                          AnchorKind::Smooth});
  }
  return sp;
}

// Unit direction from the first candidate that is clearly apart from the tip, pointing towards the
// tip and so out of the path. Retracted handles coincide with the tip and are passed over.
std::optional<Vec> direction_from(Vec tip, std::initializer_list<Vec> others) {
  for (Vec o : others) {
    const double d = std::hypot(tip.x - o.x, tip.y - o.y);
    if (d > 0.0001 && std::isfinite(d)) return Vec{(tip.x - o.x) / d, (tip.y - o.y) / d};
  }
  return std::nullopt;
}

}  // namespace

std::optional<StrokeMarker> stroke_marker(std::optional<std::uint64_t> code, double tip_x, double tip_y, double dx,
                                          double dy, double width) {
  if (!code || *code < 1 || *code > 5) return std::nullopt;
  const double w = std::isfinite(width) ? std::max(width, 1.0) : 1.0;
  const Vec t{tip_x, tip_y}, d{dx, dy}, n{-dy, dx};
  // Marker-local coordinates: along runs out of the path, across is perpendicular. With the tip at
  // (100, 50), direction (1, 0) and w = 2, the arrow's arms end at (92, 47) and (92, 53).
  auto at = [&](double along, double across) { return Vec{t.x + along * d.x + across * n.x, t.y + along * d.y + across * n.y}; };
  StrokeMarker m;
  m.line_width = float(w);
  switch (*code) {
    case 1:
      m.shape.push_back(polyline({at(-4 * w, -1.5 * w), t, at(-4 * w, 1.5 * w)}, false));
      m.stroked = true;
      break;
    case 2: m.shape.push_back(polyline({t, at(-4 * w, -1.5 * w), at(-4 * w, 1.5 * w)}, true)); break;
    case 3: m.shape.push_back(circle(t, 1.5 * w)); break;
    case 4:
      m.shape.push_back(polyline({at(-1.5 * w, -1.5 * w), at(1.5 * w, -1.5 * w), at(1.5 * w, 1.5 * w), at(-1.5 * w, 1.5 * w)},
                                 true));
      break;
    default:
      m.shape.push_back(polyline({at(0, -2 * w), at(0, 2 * w)}, false));
      m.stroked = true;
      break;
  }
  return m;
}

std::vector<StrokeMarker> stroke_row_markers(const std::vector<SubPath>& paths, const VectorTransform& transform,
                                             const AppearanceItem& row) {
  std::vector<StrokeMarker> out;
  // The position and direction here are placeholders; the calls only ask whether either code draws
  // something, which saves mapping the paths when neither does.
  if (!stroke_marker(row.start_marker, 0, 0, 1, 0, 1) && !stroke_marker(row.end_marker, 0, 0, 1, 0, 1)) return out;
  auto map = [&](VectorPoint p) {
    const VectorPoint q = apply_transform(transform, p);
    return Vec{q[0], q[1]};
  };
  for (const SubPath& sp : paths) {
    if (sp.closed || sp.anchors.size() < 2) continue;
    const Anchor& a0 = sp.anchors[0];
    const Anchor& a1 = sp.anchors[1];
    const Anchor& zn = sp.anchors[sp.anchors.size() - 1];
    const Anchor& zp = sp.anchors[sp.anchors.size() - 2];
    const Vec s = map(a0.pos), e = map(zn.pos);
    // Candidates run from nearest to furthest along the end segment, so a curve's own handle sets
    // the direction and the far anchor is the last resort.
    const auto ds = direction_from(s, {map(a0.out_handle), map(a1.in_handle), map(a1.pos)});
    const auto de = direction_from(e, {map(zn.in_handle), map(zp.out_handle), map(zp.pos)});
    // Both ends must be usable: a failure at one end leaves out the marker at the other too.
    if (!ds || !de || !drawable(s) || !drawable(e)) continue;
    if (auto m = stroke_marker(row.start_marker, s.x, s.y, ds->x, ds->y, row.width)) out.push_back(std::move(*m));
    if (auto m = stroke_marker(row.end_marker, e.x, e.y, de->x, de->y, row.width)) out.push_back(std::move(*m));
  }
  return out;
}

}  // namespace quoril
