#include "vector/geometry/outline_stroke.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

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

// The arc of a round join around `p` from offset n0 to offset n1, the short way round.
void round_join_points(std::vector<Vec2d>& out, Vec2d p, Vec2d n0, Vec2d n1, double hw, double tolerance) {
  const double a0 = std::atan2(n0.y, n0.x);
  double sweep = std::atan2(n1.y, n1.x) - a0;
  while (sweep > std::numbers::pi) sweep -= 2 * std::numbers::pi;
  while (sweep < -std::numbers::pi) sweep += 2 * std::numbers::pi;
  arc_points(out, p, hw, a0, sweep, tolerance);
}

// The two corners of a miter clipped where it passes the limit: on the outer offset lines
// from a (along d0) and back from b (against d1), at the limit's distance from the vertex
// along the bisector. False while the whole miter lies within the limit.
bool clipped_miter(Vec2d a, Vec2d b, Vec2d d0, Vec2d d1, double cos_half, double hw, const StrokeStyle& style,
                   Vec2d& from, Vec2d& to) {
  if (cos_half > 1e-9 && 1 / cos_half <= style.miter_limit) return false;
  const double sin_half = std::sqrt(std::max(0.0, 1 - cos_half * cos_half));
  if (sin_half < 1e-9) return false;
  const double reach = (style.miter_limit * hw - hw * cos_half) / sin_half;
  from = a + d0 * reach, to = b - d1 * reach;
  return true;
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
      round_join_points(out, p, n0, n1, hw, tolerance);
      out.push_back(b);
      return;
    }
    case StrokeJoin::Miter:
    case StrokeJoin::MiterClip:
      if (cos_half > 1e-9 && 1 / cos_half <= style.miter_limit) {
        out.push_back(crossing);  // the offset points lie on the lines into and out of the tip
        return;
      }
      if (Vec2d from, to; style.join == StrokeJoin::MiterClip && clipped_miter(a, b, d0, d1, cos_half, hw, style, from, to)) {
        out.push_back(a);
        out.push_back(from);
        out.push_back(to);
        out.push_back(b);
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

// ---- closed sub-paths with their curves kept ---------------------------------------------

// One segment of a closed sub-path: a line, or a cubic (quads are raised to cubics).
struct StrokeSegment {
  CubicBez c;
  bool line = false;
};

Vec2d start_tangent(const CubicBez& c) {
  if (length(c.p1 - c.p0) > 1e-9) return unit(c.p1 - c.p0);
  if (length(c.p2 - c.p0) > 1e-9) return unit(c.p2 - c.p0);
  return unit(c.p3 - c.p0);
}
Vec2d end_tangent(const CubicBez& c) {
  if (length(c.p3 - c.p2) > 1e-9) return unit(c.p3 - c.p2);
  if (length(c.p3 - c.p1) > 1e-9) return unit(c.p3 - c.p1);
  return unit(c.p3 - c.p0);
}

// Where the lines through a (direction da) and b (direction db) meet; none when parallel.
std::optional<Vec2d> line_crossing(Vec2d a, Vec2d da, Vec2d b, Vec2d db) {
  const double den = cross(da, db);
  if (std::fabs(den) < 1e-9) return std::nullopt;
  return a + da * (cross(b - a, db) / den);
}

// A cubic near the offset of `c` by `s` along the left normal: ends offset along their normals,
// handles kept parallel and scaled so the control polygon's offset edges meet (Tiller and
// Hanson's construction).
CubicBez offset_cubic(const CubicBez& c, double s) {
  const Vec2d t0 = start_tangent(c), t1 = end_tangent(c);
  const Vec2d q0 = c.p0 + left_normal(t0) * s, q3 = c.p3 + left_normal(t1) * s;
  const Vec2d mid = c.p2 - c.p1;
  Vec2d q1 = c.p1 + left_normal(t0) * s, q2 = c.p2 + left_normal(t1) * s;
  if (length(mid) > 1e-9) {
    const Vec2d m = unit(mid), shift = left_normal(m) * s;
    if (auto x = line_crossing(q0, t0, c.p1 + shift, m)) q1 = *x;
    if (auto x = line_crossing(q3, t1, c.p2 + shift, m)) q2 = *x;
  }
  return {q0, q1, q2, q3};
}

std::pair<CubicBez, CubicBez> split_half(const CubicBez& c) {
  const Vec2d a = (c.p0 + c.p1) * 0.5, b = (c.p1 + c.p2) * 0.5, d = (c.p2 + c.p3) * 0.5;
  const Vec2d ab = (a + b) * 0.5, bd = (b + d) * 0.5, m = (ab + bd) * 0.5;
  return {{c.p0, a, ab, m}, {m, bd, d, c.p3}};
}

// Offset pieces of `c` whose points lie within `tolerance` of the true offset.
void offset_curve(std::vector<CubicBez>& out, const CubicBez& c, double s, double tolerance, int depth) {
  const CubicBez q = offset_cubic(c, s);
  double error = 0;
  for (double t : {0.25, 0.5, 0.75}) {
    const Vec2d d = c.deriv(t);
    if (length(d) <= 1e-9) {
      error = 1e300;
      break;
    }
    error = std::max(error, length(q.eval(t) - (c.eval(t) + left_normal(unit(d)) * s)));
  }
  if (error <= tolerance || depth >= 10) {
    out.push_back(q);
    return;
  }
  const auto [a, b] = split_half(c);
  offset_curve(out, a, s, tolerance, depth + 1);
  offset_curve(out, b, s, tolerance, depth + 1);
}

// The points a curved side takes at a corner, after arriving at p + n0 and ending at p + n1.
void corner_join(std::vector<Vec2d>& out, Vec2d p, Vec2d d0, Vec2d d1, double hw, double side,
                 const StrokeStyle& style, double tolerance) {
  const Vec2d n0 = left_normal(d0) * (hw * side), n1 = left_normal(d1) * (hw * side);
  const Vec2d a = p + n0, b = p + n1;
  if (length(a - b) < 1e-9) return;
  if (-cross(d0, d1) * side > 0) {
    // Inner side: through the vertex; the fill covers the overlap.
    out.push_back(p);
    out.push_back(b);
    return;
  }
  const double cos_half = std::sqrt(std::max(0.0, (1 + dot(d0, d1)) / 2));
  const bool mitered = style.join == StrokeJoin::Miter || style.join == StrokeJoin::MiterClip;
  if (style.join == StrokeJoin::Round) {
    round_join_points(out, p, n0, n1, hw, tolerance);
  } else if (mitered && cos_half > 1e-9 && 1 / cos_half <= style.miter_limit) {
    out.push_back(p + unit(n0 + n1) * (hw / cos_half));
  } else if (Vec2d from, to; style.join == StrokeJoin::MiterClip && clipped_miter(a, b, d0, d1, cos_half, hw, style, from, to)) {
    out.push_back(from);
    out.push_back(to);
  }
  out.push_back(b);
}

// One side of a closed run of segments as a ring: offset curves stay curves, lines stay lines.
void stroke_closed_side(BezPath& out, const std::vector<StrokeSegment>& segments, double hw, double side,
                        const StrokeStyle& style, double tolerance) {
  const double s = hw * side;
  struct Piece {
    CubicBez c;
    bool line;
  };
  std::vector<Piece> ring;
  std::optional<Vec2d> trim_next;  // where the next line piece starts, moved to an inner crossing
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const StrokeSegment& seg = segments[i];
    if (seg.line) {
      const Vec2d n = left_normal(unit(seg.c.p3 - seg.c.p0)) * s;
      ring.push_back({{trim_next.value_or(seg.c.p0 + n), {}, {}, seg.c.p3 + n}, true});
      trim_next.reset();
    } else {
      std::vector<CubicBez> pieces;
      offset_curve(pieces, seg.c, s, tolerance, 0);
      for (const CubicBez& p : pieces) ring.push_back({p, false});
    }
    const StrokeSegment& next = segments[(i + 1) % segments.size()];
    if (seg.line && next.line) {
      // Between two lines the offset lines meet at their crossing: on the inner side when it
      // lies on both, on the outer side for a miter within its limit. Straight outlines stay
      // exact, with one anchor per corner.
      const Vec2d d0 = unit(seg.c.p3 - seg.c.p0), d1 = unit(next.c.p3 - next.c.p0);
      const double cos_half = std::sqrt(std::max(0.0, (1 + dot(d0, d1)) / 2));
      const double turn = -cross(d0, d1) * side;
      if (std::fabs(turn) > 1e-12 && cos_half > 1e-9) {
        const double back = hw * std::sqrt(std::max(0.0, 1 - cos_half * cos_half)) / cos_half;
        const bool meets = turn > 0 ? back <= length(seg.c.p3 - seg.c.p0) && back <= length(next.c.p3 - next.c.p0)
                                    : (style.join == StrokeJoin::Miter || style.join == StrokeJoin::MiterClip) &&
                                          1 / cos_half <= style.miter_limit;
        if (meets) {
          const Vec2d crossing = seg.c.p3 + unit(left_normal(d0) + left_normal(d1)) * (s / cos_half);
          ring.back().c.p3 = crossing;
          trim_next = crossing;
          continue;
        }
      }
    }
    std::vector<Vec2d> join;
    corner_join(join, seg.c.p3, end_tangent(seg.c), start_tangent(next.c), hw, side, style, tolerance);
    Vec2d from = ring.back().c.p3;
    for (Vec2d p : join) {
      ring.push_back({{from, {}, {}, p}, true});
      from = p;
    }
  }
  if (trim_next) ring.front().c.p0 = *trim_next;
  if (side < 0) {
    // The inner side runs backwards so the rings wind oppositely and the hole stays open.
    std::reverse(ring.begin(), ring.end());
    for (Piece& p : ring) p.c = {p.c.p3, p.c.p2, p.c.p1, p.c.p0};
  }
  out.move_to(ring.front().c.p0);
  for (const Piece& p : ring) {
    if (p.line) out.line_to(p.c.p3);
    else out.curve_to(p.c.p1, p.c.p2, p.c.p3);
  }
  out.close_path();
}

// The stroke of a path whose sub-paths are all closed, keeping curves as curves. Sub-paths of
// fewer than two segments with length go through the flattening stroker.
BezPath stroke_closed_keeping_curves(const BezPath& path, const StrokeStyle& style, double tolerance) {
  BezPath out;
  const double hw = style.width / 2;
  if (!(hw > 0) || !std::isfinite(hw)) return out;
  std::vector<StrokeSegment> segments;
  BezPath own;  // the sub-path's own elements, for the fallback
  Vec2d start{}, current{};
  auto finish = [&] {
    bool finite = true;
    for (const StrokeSegment& seg : segments) {
      for (Vec2d p : {seg.c.p0, seg.c.p1, seg.c.p2, seg.c.p3}) finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
    }
    if (finite && segments.size() >= 2) {
      for (double side : {1.0, -1.0}) stroke_closed_side(out, segments, hw, side, style, tolerance);
    } else if (!own.empty()) {
      const BezPath fallback = stroke_bezpath(own, style, tolerance);
      out.elements.insert(out.elements.end(), fallback.elements.begin(), fallback.elements.end());
    }
    segments.clear();
    own.elements.clear();
  };
  auto add = [&](CubicBez c, bool line) {
    // A cubic whose handles lie on its chord draws a straight line.
    const Vec2d chord = c.p3 - c.p0;
    const double len = length(chord);
    auto on_chord = [&](Vec2d h) {
      return len > 1e-9 && std::fabs(cross(h - c.p0, chord)) <= 1e-9 * len * len &&
             dot(h - c.p0, chord) >= 0 && dot(h - c.p0, chord) <= len * len;
    };
    line = line || (on_chord(c.p1) && on_chord(c.p2));
    if (length(c.p3 - c.p0) <= 1e-9 && (line || (length(c.p1 - c.p0) <= 1e-9 && length(c.p2 - c.p0) <= 1e-9))) return;
    segments.push_back({c, line});
  };
  for (const PathElement& e : path.elements) {
    switch (e.kind) {
      case PathElementKind::Move:
        finish();
        start = current = e.p[0];
        break;
      case PathElementKind::Line:
        add({current, {}, {}, e.p[0]}, true);
        current = e.p[0];
        break;
      case PathElementKind::Quad:
        add({current, current + (e.p[0] - current) * (2.0 / 3), e.p[1] + (e.p[0] - e.p[1]) * (2.0 / 3), e.p[1]}, false);
        current = e.p[1];
        break;
      case PathElementKind::Cubic:
        add({current, e.p[0], e.p[1], e.p[2]}, false);
        current = e.p[2];
        break;
      case PathElementKind::Close:
        add({current, {}, {}, start}, true);
        current = start;
        break;
    }
    own.elements.push_back(e);
  }
  finish();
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
  style.join = join == 1 ? StrokeJoin::Round : join == 2 ? StrokeJoin::Bevel : join == 3 ? StrokeJoin::MiterClip : StrokeJoin::Miter;
  const bool all_closed =
      std::all_of(object.subpaths.begin(), object.subpaths.end(), [](const SubPath& s) { return s.closed; });
  if (all_closed) return bezpath_to_subpaths(stroke_closed_keeping_curves(path, style, kStrokeTolerance));

  const BezPath stroked = stroke_bezpath(path, style, kStrokeTolerance);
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
