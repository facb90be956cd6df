#include "vector/geometry/outline_stroke.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/path_boolean.h"
#include "vector/geometry/simplify.h"

namespace quoril {

namespace {

struct Polyline {
  std::vector<Vec2d> points;
  bool closed = false;
};

// The flattened sub-paths, consecutive duplicates removed.
std::vector<Polyline> flatten_for_stroke(const BezPath& path, double tolerance) {
  std::vector<Polyline> out;
  auto add = [&](Vec2d p) {
    if (out.empty()) out.push_back({});
    auto& pts = out.back().points;
    if (pts.empty() || length(p - pts.back()) > 1e-9) pts.push_back(p);
  };
  Vec2d current{};
  for (const PathElement& e : path.elements) {
    switch (e.kind) {
      case PathElementKind::Move:
        out.push_back({{e.p[0]}, false});
        current = e.p[0];
        break;
      case PathElementKind::Line:
        add(e.p[0]);
        current = e.p[0];
        break;
      case PathElementKind::Quad: {
        const QuadBez q{current, e.p[0], e.p[1]};
        const int n = quad_flatten_pieces(q, tolerance);
        for (int i = 1; i <= n; ++i) add(i == n ? q.p2 : q.eval(double(i) / n));
        current = e.p[1];
        break;
      }
      case PathElementKind::Cubic: {
        const CubicBez c{current, e.p[0], e.p[1], e.p[2]};
        const int n = cubic_flatten_pieces(c, tolerance);
        for (int i = 1; i <= n; ++i) add(i == n ? c.p3 : c.eval(double(i) / n));
        current = e.p[2];
        break;
      }
      case PathElementKind::Close:
        if (!out.empty()) {
          Polyline& p = out.back();
          if (p.points.size() > 1 && length(p.points.back() - p.points.front()) <= 1e-9) p.points.pop_back();
          p.closed = true;
          current = p.points.empty() ? current : p.points.front();
        }
        break;
    }
  }
  return out;
}

Vec2d unit(Vec2d v) {
  const double l = length(v);
  return l > 0 ? v * (1.0 / l) : Vec2d{1, 0};
}
Vec2d left_normal(Vec2d d) { return {d.y, -d.x}; }  // y down: the left of travel on screen

// Points of an arc around `c` from angle a0 sweeping `sweep` radians, end points excluded.
void arc_points(std::vector<Vec2d>& out, Vec2d c, double r, double a0, double sweep, double tolerance) {
  const double step = 2 * std::acos(std::clamp(1 - tolerance / std::max(r, 1e-9), -1.0, 1.0));
  const int n = std::clamp(int(std::ceil(std::fabs(sweep) / std::max(step, 1e-3))), 1, 1024);
  for (int i = 1; i < n; ++i) {
    const double a = a0 + sweep * i / n;
    out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
}

// The join at vertex `p` between incoming direction d0 and outgoing d1 (segments of lengths
// len0 and len1), on the side given by `side` (+1 left, -1 right), from the incoming offset
// point to the outgoing one.
void add_join(std::vector<Vec2d>& out, Vec2d p, Vec2d d0, Vec2d d1, double len0, double len1, double hw, double side,
              const StrokeStyle& style, double tolerance) {
  const Vec2d n0 = left_normal(d0) * (hw * side), n1 = left_normal(d1) * (hw * side);
  const Vec2d a = p + n0, b = p + n1;
  if (length(a - b) < 1e-12) {
    out.push_back(a);
    return;
  }
  const double cos_half = std::sqrt(std::max(0.0, (1 + dot(d0, d1)) / 2));
  // The two offset lines cross at p + bisector · hw / cos(turn / 2).
  const Vec2d crossing = cos_half > 1e-9 ? p + unit(n0 + n1) * (hw / cos_half) : a;
  // With y down a left turn has a negative cross product; this side is then the inner one
  // when it is the left side.
  const double turn = -cross(d0, d1) * side;
  if (turn > 1e-12) {
    // Inner side: the crossing when it lies on both segments, else through the vertex (the
    // fill covers the overlap).
    const double back = cos_half > 1e-9 ? hw * std::sqrt(std::max(0.0, 1 - cos_half * cos_half)) / cos_half : 1e300;
    if (back <= len0 && back <= len1) {
      out.push_back(crossing);
    } else {
      out.push_back(a);
      out.push_back(p);
      out.push_back(b);
    }
    return;
  }
  switch (style.join) {
    case StrokeJoin::Round: {
      out.push_back(a);
      const double a0 = std::atan2(n0.y, n0.x);
      double sweep = std::atan2(n1.y, n1.x) - a0;
      while (sweep > std::numbers::pi) sweep -= 2 * std::numbers::pi;
      while (sweep < -std::numbers::pi) sweep += 2 * std::numbers::pi;
      arc_points(out, p, hw, a0, sweep, tolerance);
      out.push_back(b);
      return;
    }
    case StrokeJoin::Miter:
      if (cos_half > 1e-9 && 1 / cos_half <= style.miter_limit) {
        out.push_back(crossing);  // the offset points lie on the lines into and out of the tip
        return;
      }
      break;
    case StrokeJoin::Bevel:
      break;
  }
  out.push_back(a);
  out.push_back(b);
}

void add_cap(std::vector<Vec2d>& out, Vec2d p, Vec2d d, double hw, const StrokeStyle& style, double tolerance) {
  // From the left side of the end (travelling along d) round to its right side.
  const Vec2d n = left_normal(d) * hw;
  switch (style.cap) {
    case StrokeCap::Butt:
      break;
    case StrokeCap::Square:
      out.push_back(p + n + d * hw);
      out.push_back(p - n + d * hw);
      break;
    case StrokeCap::Round: {
      // A half turn from the left normal through the direction of travel.
      arc_points(out, p, hw, std::atan2(n.y, n.x), std::numbers::pi, tolerance);
      break;
    }
  }
}

// The offset side of `pts` at `side`, joins included, from its first to its last point.
std::vector<Vec2d> offset_side(const std::vector<Vec2d>& pts, bool closed, double hw, double side,
                               const StrokeStyle& style, double tolerance) {
  std::vector<Vec2d> out;
  const std::size_t n = pts.size();
  const std::size_t segments = closed ? n : n - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const Vec2d a = pts[i], b = pts[(i + 1) % n];
    const Vec2d d = unit(b - a);
    const Vec2d off = left_normal(d) * (hw * side);
    if (i == 0 && !closed) out.push_back(a + off);
    const bool has_next = closed || i + 1 < segments;
    if (has_next) {
      const Vec2d c = pts[(i + 2) % n];
      add_join(out, b, d, unit(c - b), length(b - a), length(c - b), hw, side, style, tolerance);
    } else {
      out.push_back(b + off);
    }
  }
  return out;
}

}  // namespace

BezPath stroke_bezpath(const BezPath& path, const StrokeStyle& style, double tolerance) {
  BezPath out;
  const double hw = style.width / 2;
  if (!(hw > 0) || !std::isfinite(hw)) return out;
  for (Polyline& line : flatten_for_stroke(path, tolerance)) {
    std::vector<Vec2d>& pts = line.points;
    bool finite = true;
    for (Vec2d p : pts) finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
    if (!finite || pts.empty()) continue;
    if (line.closed && pts.size() >= 3) {
      for (double side : {1.0, -1.0}) {
        std::vector<Vec2d> ring = offset_side(pts, true, hw, side, style, tolerance);
        // The inner side runs backwards so the rings wind oppositely and the hole stays open.
        if (side < 0) std::reverse(ring.begin(), ring.end());
        // Start after the join of the last vertex so the ring closes at a join end.
        out.move_to(ring.back());
        for (Vec2d p : ring) out.line_to(p);
        out.close_path();
      }
      continue;
    }
    if (pts.size() == 1) {
      // A lone point: only round and square caps paint it.
      if (style.cap == StrokeCap::Butt) continue;
      pts.push_back(pts[0] + Vec2d{1e-6, 0});
    }
    const std::vector<Vec2d> left = offset_side(pts, false, hw, 1.0, style, tolerance);
    std::vector<Vec2d> reversed(pts.rbegin(), pts.rend());
    const std::vector<Vec2d> right = offset_side(reversed, false, hw, 1.0, style, tolerance);
    std::vector<Vec2d> ring = left;
    add_cap(ring, pts.back(), unit(pts.back() - pts[pts.size() - 2]), hw, style, tolerance);
    ring.insert(ring.end(), right.begin(), right.end());
    add_cap(ring, pts.front(), unit(pts.front() - pts[1]), hw, style, tolerance);
    out.move_to(ring.front());
    for (std::size_t i = 1; i < ring.size(); ++i) out.line_to(ring[i]);
    out.close_path();
  }
  return out;
}

namespace {

VectorPoint narrow(Vec2d p) { return {float(p.x), float(p.y)}; }
Anchor plain_anchor(Vec2d p) {
  const VectorPoint q = narrow(p);
  return Anchor{q, q, q, AnchorKind::Corner, 0.0f, CornerStyle::Round};
}

// The stroker's output as sub-paths, curves kept (MoveTo/LineTo/QuadTo/CurveTo/ClosePath).
std::vector<SubPath> bezpath_to_subpaths(const BezPath& path) {
  std::vector<SubPath> out;
  std::vector<Anchor> building;
  auto emit_open = [&] {
    if (building.size() >= 2) out.push_back({std::move(building), false});
    building.clear();
  };
  for (const PathElement& e : path.elements) {
    switch (e.kind) {
      case PathElementKind::Move:
        emit_open();
        building.push_back(plain_anchor(e.p[0]));
        break;
      case PathElementKind::Line:
        building.push_back(plain_anchor(e.p[0]));
        break;
      case PathElementKind::Quad: {
        if (building.empty()) break;
        Anchor& last = building.back();
        const VectorPoint c = narrow(e.p[0]), end = narrow(e.p[1]);
        last.out_handle = {last.pos[0] + 2.0f / 3 * (c[0] - last.pos[0]), last.pos[1] + 2.0f / 3 * (c[1] - last.pos[1])};
        Anchor a = plain_anchor(e.p[1]);
        a.in_handle = {end[0] + 2.0f / 3 * (c[0] - end[0]), end[1] + 2.0f / 3 * (c[1] - end[1])};
        building.push_back(a);
        break;
      }
      case PathElementKind::Cubic: {
        if (!building.empty()) building.back().out_handle = narrow(e.p[0]);
        Anchor a = plain_anchor(e.p[2]);
        a.in_handle = narrow(e.p[1]);
        building.push_back(a);
        break;
      }
      case PathElementKind::Close: {
        if (building.size() < 2) {
          building.clear();
          break;
        }
        const Anchor& first = building.front();
        const Anchor& last = building.back();
        if (std::fabs(last.pos[0] - first.pos[0]) <= 0.001f && std::fabs(last.pos[1] - first.pos[1]) <= 0.001f) {
          if (building.size() == 2) {
            building.clear();
            break;
          }
          building.front().in_handle = last.in_handle;
          building.pop_back();
        }
        out.push_back({std::move(building), true});
        building.clear();
        break;
      }
    }
  }
  emit_open();
  return out;
}

}  // namespace

std::vector<SubPath> outline_stroke_geometry(const VectorObject& object, std::uint8_t cap, std::uint8_t join,
                                             float width, float miter_limit) {
  if (!(width > 0)) return {};
  const std::vector<SubPath>& drawn = object_drawn_subpaths(object);
  if (drawn.empty()) return {};
  BezPath path;
  for (const SubPath& s : drawn) append_subpath_to_bezpath(s, object.transform, path);
  if (path.empty()) return {};
  StrokeStyle style;
  style.width = width;
  style.miter_limit = miter_limit == miter_limit ? std::max(double(miter_limit), 1.0) : 1.0;
  style.cap = cap == 1 ? StrokeCap::Round : cap == 2 ? StrokeCap::Square : StrokeCap::Butt;
  style.join = join == 1 ? StrokeJoin::Round : join == 2 ? StrokeJoin::Bevel : StrokeJoin::Miter;
  const BezPath stroked = stroke_bezpath(path, style, kStrokeTolerance);

  const bool all_closed =
      std::all_of(object.subpaths.begin(), object.subpaths.end(), [](const SubPath& s) { return s.closed; });
  if (all_closed) return bezpath_to_subpaths(stroked);

  ContourList polylines;
  flatten_path(
      stroked, kStrokeTolerance, [&](Vec2d p) { polylines.push_back({p}); },
      [&](Vec2d p) {
        if (!polylines.empty()) polylines.back().push_back(p);
      });
  std::erase_if(polylines, [](const Contour& c) { return c.size() < 3; });
  if (polylines.empty()) return {};
  const ContourList area = flatten_shapes(overlay_contours(polylines, {}, OverlayRule::SubjectOnly, FillRule::NonZero));
  return polylines_to_subpaths(area);
}

}  // namespace quoril
